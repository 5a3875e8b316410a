// The census of one state: head count per species and plant mass. Head
// counts are summed with overflow detected: a total beyond the 64-bit range
// means the model has diverged, and no stored state ever holds one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simulation/model/world.h"

namespace ecosim {

// Families counted by species, each found by its record's Id.
struct SpeciesTally {
  std::array<int64_t, kSpeciesCount> totals{};    // by SpeciesId
  std::array<int64_t, kSpeciesCount> families{};  // by SpeciesId
  std::vector<uint32_t> idOfFamily;  // by family index: the index of its species
  std::optional<SpeciesId> overflowed;  // the first species whose total passed the 64-bit range
};

SpeciesTally TallySpecies(const std::vector<Family>& families);

// The name of a species whose head count does not fit 64 bits, if any.
std::optional<std::string> SpeciesBeyondRange(const Ecosystem& ecosystem);

// Head count by SpeciesId; a species without families has none.
using SpeciesCounts = std::array<std::optional<int64_t>, kSpeciesCount>;

// Throws std::overflow_error naming the species when a total does not fit.
SpeciesCounts CountSpecies(const Ecosystem& ecosystem);

double CountPlantMass(const Ecosystem& ecosystem);

}  // namespace ecosim
