// A run's folder, DIR/runs/<id>: ecosim's outputs, among them its run
// record of how the run ended, and beside them what the loop that ran it
// kept — its standard output, standard error, a record of what it ran with
// and its exit status. The record and the status are written once ecosim
// has ended, the status last, so its presence marks a run that ended; a
// run killed midway has none and runs again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

// ecosim's exit statuses and the names of its files: kLogFileName,
// kGifFileName.
#include "simulation/program/run_contract.h"

namespace ecosim::sweep {

inline constexpr const char* kRunsFolderName = "runs";
inline constexpr const char* kStdoutFileName = "stdout";
inline constexpr const char* kStderrFileName = "stderr";
// The run's own job list, one line long (see RunRecordText): a folder whose
// record is not its line of the plan holds another run, whatever it holds.
inline constexpr const char* kRecordFileName = "job.tsv";
inline constexpr const char* kExitStatusFileName = "exit_status";
// ecosim's --run-record: how the run ended, which the sweep reads rather
// than anything ecosim says to people.
inline constexpr const char* kRunRecordFileName = "run.toml";

std::filesystem::path RunFolder(const std::filesystem::path& sweepDir, uint64_t id);

// The status in the folder's exit_status file: digits and a newline, as the
// shell's `echo $?` writes them. Nothing when the file is missing or was
// cut short.
std::optional<int> ReadExitStatus(const std::filesystem::path& runFolder);

}  // namespace ecosim::sweep
