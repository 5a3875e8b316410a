// What collection reads of one run's folder: its exit status, its census
// log, checked row by row, and the divergence ecosim reported. The whole log
// of one run is held, so collection's memory is that of one log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simulation/sweep/job_list.h"

namespace ecosim::sweep {

inline constexpr const char* kCensusLogHeader = "Generation,rabbit,sheep,deer,wolf,human,plant_mass";

// ecosim's last line on standard error when a head count left the 64-bit
// range: "ecosim: the wolf head count passed the 64-bit range in generation
// 216; the run ends at generation 215 of 300 ...".
struct Divergence {
  std::string species;
  int64_t generation = 0;  // the first generation that did not fit
};

std::optional<Divergence> ParseDivergenceLine(std::string_view line);

enum class RunState {
  Missing,  // no exit status: not run yet, or killed midway
  Failed,   // ecosim ended with a status that gives no result
  Broken,   // a result was reported but the outputs do not hold it
  Done,     // complete or diverged, with a sound log
};

struct RunRecord {
  RunState state = RunState::Missing;
  std::optional<int> exitStatus;
  std::optional<Divergence> divergence;
  // The log's rows without the header: "Generation,rabbit,...,plant_mass".
  std::vector<std::string> census;
  // For any state but Done, what is wrong, for the list of runs left out.
  std::string problem;
};

RunRecord ReadRun(const std::filesystem::path& runFolder, const Job& job);

}  // namespace ecosim::sweep
