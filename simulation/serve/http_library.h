// cpp-httplib (third_party/cpp-httplib), with the one setting the server
// changes, for every file that includes it to see the same.
#pragma once

// Enough threads for the event streams of several pages and their other
// requests at once; the streams are capped below it (server.cpp).
#define CPPHTTPLIB_THREAD_POOL_COUNT 16
#include "httplib.h"
