// The program's run sequence: read the arguments, run the whole simulation,
// print and log the census, draw the animation.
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
