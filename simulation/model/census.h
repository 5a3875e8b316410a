// The census of one state: head count per species and plant mass. Head
// counts are summed with overflow detected: a total beyond the 64-bit range
// means the model has diverged, and no stored state ever holds one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "simulation/model/world.h"

namespace ecosim {

// Families grouped by species name: dense ids in order of first appearance.
struct SpeciesTally {
  std::vector<std::string> names;
  std::vector<int64_t> totals;          // by id
  std::vector<uint32_t> idOfFamily;     // by family index
  std::optional<uint32_t> overflowed;   // the first species whose total passed the 64-bit range
};

SpeciesTally TallySpecies(const std::vector<Family>& families);

// The name of a species whose head count does not fit 64 bits, if any.
std::optional<std::string> SpeciesBeyondRange(const Ecosystem& ecosystem);

// Head count per species name; a species without families has no entry.
// Throws std::overflow_error naming the species when a total does not fit.
std::unordered_map<std::string, int64_t> CountSpecies(const Ecosystem& ecosystem);

double CountPlantMass(const Ecosystem& ecosystem);

}  // namespace ecosim
