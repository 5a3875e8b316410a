// The program's run sequence: read the command line, create the outputs,
// run the world while printing and logging its census and coding its frames,
// then finish the outputs and move them into place together.
#pragma once

namespace ecosim {

// Exit statuses of the program.
inline constexpr int kExitComplete = 0;
inline constexpr int kExitFailure = 1;       // an output could not be created or written
inline constexpr int kExitBadArguments = 2;
inline constexpr int kExitDiverged = 3;      // a head count left the 64-bit range
inline constexpr int kExitOutOfMemory = 4;   // memory ran out, or the next step's families would not fit

// Runs the program for the command line and returns its exit status.
int RunProgram(int argc, const char* const* argv);

}  // namespace ecosim
