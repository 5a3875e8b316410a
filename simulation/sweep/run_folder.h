// A run's folder, DIR/runs/<id>: ecosim's outputs, and beside them what the
// engine kept of the run — its standard output, standard error and exit
// status. The exit status is written last, so its presence marks a run that
// ended; a run killed midway has none and runs again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace ecosim::sweep {

inline constexpr const char* kRunsFolderName = "runs";
inline constexpr const char* kStdoutFileName = "stdout";
inline constexpr const char* kStderrFileName = "stderr";
inline constexpr const char* kExitStatusFileName = "exit_status";
inline constexpr const char* kLogFileName = "population_log.csv";
inline constexpr const char* kGifFileName = "Animal_Sim.gif.out.gif";

// ecosim's exit statuses that end a run with a result.
inline constexpr int kEcosimComplete = 0;
inline constexpr int kEcosimDiverged = 3;

std::filesystem::path RunFolder(const std::filesystem::path& sweepDir, uint64_t id);

// The status in the folder's exit_status file: digits and a newline, as the
// shell's `echo $?` writes them. Nothing when the file is missing or was
// cut short.
std::optional<int> ReadExitStatus(const std::filesystem::path& runFolder);

// Whether the run ended with a result (complete or diverged) and left both
// outputs. Anything else — not run, killed, failed — runs again.
bool IsRunDone(const std::filesystem::path& runFolder);

}  // namespace ecosim::sweep
