// A plan's design: the runs of a sensitivity study, one row of parameter
// values each, every row run with R replicate seeds. The design is made
// here (Latin hypercube, Sobol' in Saltelli's layout, Morris) or read from
// a file made elsewhere, checked against ecosim before anything is
// written, and recorded in the sweep's folder beside the job list:
// model_input.txt (SALib's layout, one line a row) and design.toml (the
// method, its settings and the ranges), which `analyze` reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "simulation/sweep/parameter_ranges.h"

namespace ecosim::sweep {

inline constexpr const char* kModelInputFileName = "model_input.txt";
inline constexpr const char* kDesignRecordFileName = "design.toml";
// The Latin hypercube's and the Morris trajectories' fixed seed: a plan
// made again is the same plan.
inline constexpr uint64_t kDesignSeed = 1;

enum class DesignMethod { None, Lhs, Sobol, Morris, File };

struct DesignRequest {
  DesignMethod method = DesignMethod::None;
  std::filesystem::path ranges;
  std::filesystem::path designFile;  // for DesignMethod::File
  uint64_t samples = 0;              // N; Morris: the trajectories
  uint64_t replicates = 1;           // seeds a row
  bool secondOrder = false;          // Sobol' only
  int levels = 4;                    // Morris only
};

struct PlannedDesign {
  DesignRequest request;
  std::vector<ParameterRange> ranges;
  std::vector<double> values;  // rows x ranges.size(), as the runs take them
  size_t rows() const { return ranges.empty() ? 0 : values.size() / ranges.size(); }
};

// "lhs", "sobol", "morris", "file"; DesignMethod::None for anything else.
DesignMethod DesignMethodNamed(std::string_view name);
const char* DesignMethodName(DesignMethod method);

// Reads the ranges, learns from `ecosim --print-params` which keys it has
// and which take whole values (refusing a key it lacks, and whole-valued
// keys with bounds that are not whole), has ecosim check the design's
// lowest and highest corners, and makes or reads the design. False, with
// one line in `err`, when any of it is refused.
bool MakeDesign(const DesignRequest& request, const std::string& ecosim, const std::filesystem::path& baseParameters,
                PlannedDesign* design, std::ostream& out, std::string* err);

// Writes DIR/model_input.txt and DIR/design.toml.
bool WriteDesignFiles(const std::filesystem::path& dir, const PlannedDesign& design, std::string* err);

// The replicate seed of a design's row (from 0) and replicate (from 0):
// every run of the plan has a seed of its own, row after row.
inline uint64_t ReplicateSeed(uint64_t row, uint64_t replicate, uint64_t replicates) {
  return row * replicates + replicate + 1;
}

}  // namespace ecosim::sweep
