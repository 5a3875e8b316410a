// The census of one generation and its two printed forms: the console line
// and the row of the log. Both show the same numbers in the same text.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "simulation/model/world.h"

namespace ecosim {


struct CensusRow {
  int64_t generation = 0;
  std::array<int64_t, kSpeciesCount> heads{};  // by SpeciesId; a species with no family counts 0
  double plantMass = 0;
};

CensusRow TakeCensus(int64_t generation, const Ecosystem& ecosystem);

// "t=%d, rabbit=%d, sheep=%d, deer=%d, wolf=%d, human=%d, plants=%.2f\n"
std::string ConsoleLine(const CensusRow& row);
// "g,rabbit,sheep,deer,wolf,human,plant_mass\n"
std::string LogRow(const CensusRow& row);

}  // namespace ecosim
