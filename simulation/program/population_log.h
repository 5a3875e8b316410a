// The census log: a header and one row per generation, written through a
// 4096-byte buffer into a checked output file, so that a full disk is
// reported and never passes for a complete log, and the previous log is
// replaced only by a complete one. A log written through a device or a
// FIFO keeps the rows that reached it after a failure.
#pragma once

#include <string>

#include "files/output_file.h"
#include "simulation/program/run_contract.h"  // kLogFileName

namespace ecosim {

// Opens the log that will become `path` (kLogFileName in the output
// folder). False, with the log's `error` set, when it cannot be created.
bool CreatePopulationLog(files::OutputFile& log, const std::string& path);

}  // namespace ecosim
