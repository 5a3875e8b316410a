// What a program that runs ecosim may rely on, in the one place both ecosim
// and ecosim-sweep read it from: the exit statuses, the names of the files
// a run writes into its folder, the census log's header, and the words of
// the run record's `ended` (see run_record.h and docs/outputs.md).
#pragma once

namespace ecosim {

// Exit statuses of the program.
inline constexpr int kExitComplete = 0;
inline constexpr int kExitFailure = 1;       // an output could not be created or written
inline constexpr int kExitBadArguments = 2;
inline constexpr int kExitDiverged = 3;      // a head count left the 64-bit range
inline constexpr int kExitOutOfMemory = 4;   // memory ran out, or the next step's families would not fit

inline constexpr const char* kLogFileName = "population_log.csv";
inline constexpr const char* kGifFileName = "Animal_Sim.gif.out.gif";

// The census log's first line, without its newline.
inline constexpr const char* kCensusLogHeader = "Generation,rabbit,sheep,deer,wolf,human,plant_mass";

// How the run ended, as the run record's `ended` says it.
inline constexpr const char* kEndedCompleted = "completed";
inline constexpr const char* kEndedDiverged = "diverged";
inline constexpr const char* kEndedOutOfMemory = "out of memory";
inline constexpr const char* kEndedInterrupted = "interrupted";
inline constexpr const char* kEndedNotStarted = "not started";  // its outputs could not be created

}  // namespace ecosim
