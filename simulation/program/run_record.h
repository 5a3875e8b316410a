// --run-record FILE: what a run did, for a program that runs ecosim rather
// than for a person. ecosim-sweep reads it to learn how each of its runs
// ended; the messages on standard error are for people and may change.
//
// The record is TOML, which any TOML library reads. Its file is created
// before the run starts, so that a name that cannot be written is refused
// before anything runs, and it is written at the end whatever the end was
// (completed, diverged, out of memory, interrupted), replacing the previous
// record only when complete. A run refused before it started (exit status
// 2) writes none.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "files/output_file.h"
#include "simulation/model/step.h"

namespace ecosim {

enum class RunEnding { NotStarted, Completed, Diverged, OutOfMemory, Interrupted };

struct RunRecord {
  uint64_t seed = 0;
  std::string replay;  // the command line that makes every output again
  uint32_t parametersCrc32 = 0;
  RunEnding ending = RunEnding::NotStarted;
  std::optional<Divergence> divergence;
  int64_t generationsWritten = 0;  // census lines printed
  uint64_t peakFamilies = 0;       // the most families of any state reported
  int exitStatus = 0;
  double wallSeconds = 0;
};

// The record as TOML: `version`, `seed` (a string: TOML's integers stop at
// 2^63 - 1), `replay`, `parameters_crc32` (eight hex digits), `ended`,
// `diverged_species` and `diverged_generation` when it diverged,
// `generations_written`, `exit_status`, `peak_families`, `wall_seconds`.
std::string RunRecordText(const RunRecord& record);

// zlib's CRC-32 of the parameters' text as --print-params prints them.
uint32_t ParametersCrc32(const std::string& parameterFileText);

// The record of one run as it goes, and its file. Without a name it records
// nothing and writes nothing.
class RunRecorder {
 public:
  // Creates the record's file. False, with the system's reason in `*err`,
  // when it cannot be created.
  bool Create(const std::string& path, std::string* err);
  void Start(uint64_t seed, std::string replay, const std::string& parameterFileText);
  void OnGeneration(int64_t generation, uint64_t families);
  void OnEnd(RunEnding ending, const std::optional<Divergence>& divergence);

  // Writes the record with the run's exit status and moves it into place.
  // True when there is nothing to write; false, with `*err` set to one
  // line, when it could not be written.
  bool Finish(int exitStatus, std::string* err);

  bool Wanted() const { return !name_.empty(); }

 private:
  std::string name_;
  files::OutputFile file_;
  RunRecord record_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace ecosim
