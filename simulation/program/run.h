// The program's run sequence: read the command line, create the outputs,
// run the world while printing and logging its census and coding its frames,
// then finish the outputs and move them into place together.
#pragma once

#include "simulation/program/run_contract.h"  // the exit statuses

namespace ecosim {

// Runs the program for the command line and returns its exit status.
int RunProgram(int argc, const char* const* argv);

}  // namespace ecosim
