/*
 * Totals heads per species in one pass over the families; each query on a state repeats that pass
 * and reports an overflow its own way, as a name or as an exception.
 */
#include "simulation/model/census.h"

#include <stdexcept>

namespace ecosim {

SpeciesTally TallySpecies(const std::vector<Family>& families) {
  SpeciesTally tally;
  tally.idOfFamily.reserve(families.size());
  for (const Family& family : families) {
    const size_t id = IndexOf(family.species->Id);
    tally.idOfFamily.push_back(static_cast<uint32_t>(id));
    ++tally.families[id];
    int64_t& total = tally.totals[id];
    // The addition comes first in the condition, so it runs for every family even after an
    // overflow, while only the first overflowing species is recorded.
    if (__builtin_add_overflow(total, family.Size, &total) && !tally.overflowed) {
      tally.overflowed = family.species->Id;
    }
  }
  return tally;
}

std::optional<std::string> SpeciesBeyondRange(const Ecosystem& ecosystem) {
  const SpeciesTally tally = TallySpecies(ecosystem.Families);
  if (!tally.overflowed) return std::nullopt;
  return std::string(TraitsOf(*tally.overflowed).name);
}

SpeciesCounts CountSpecies(const Ecosystem& ecosystem) {
  const SpeciesTally tally = TallySpecies(ecosystem.Families);
  if (tally.overflowed) {
    throw std::overflow_error("the " + std::string(TraitsOf(*tally.overflowed).name) +
                              " head count does not fit in 64 bits");
  }
  SpeciesCounts counts;
  for (size_t id = 0; id < kSpeciesCount; ++id) {
    // Tests the number of families, not the total: families summing to 0 heads still yield 0, not
    // an empty entry.
    if (tally.families[id] > 0) counts[id] = tally.totals[id];
  }
  return counts;
}

double CountPlantMass(const Ecosystem& ecosystem) {
  double mass = 0;
  for (const Plant& plant : ecosystem.Plants) mass += plant.size;
  return mass;
}

}  // namespace ecosim
