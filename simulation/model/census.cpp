#include "simulation/model/census.h"

#include <stdexcept>

namespace ecosim {
namespace {

// Few species exist, and neighbouring families mostly share one, so a
// linear search starting from the last match beats hashing every name.
uint32_t IdOf(SpeciesTally& tally, const std::string& name, uint32_t lastId) {
  if (lastId < tally.names.size() && tally.names[lastId] == name) return lastId;
  for (uint32_t id = 0; id < tally.names.size(); ++id) {
    if (tally.names[id] == name) return id;
  }
  tally.names.push_back(name);
  tally.totals.push_back(0);
  return static_cast<uint32_t>(tally.names.size() - 1);
}

}  // namespace

SpeciesTally TallySpecies(const std::vector<Family>& families) {
  SpeciesTally tally;
  tally.idOfFamily.reserve(families.size());
  uint32_t lastId = 0;
  for (const Family& family : families) {
    lastId = IdOf(tally, family.species->Name, lastId);
    tally.idOfFamily.push_back(lastId);
    int64_t& total = tally.totals[lastId];
    if (__builtin_add_overflow(total, family.Size, &total) && !tally.overflowed) {
      tally.overflowed = lastId;
    }
  }
  return tally;
}

std::optional<std::string> SpeciesBeyondRange(const Ecosystem& ecosystem) {
  const SpeciesTally tally = TallySpecies(ecosystem.Families);
  if (!tally.overflowed) return std::nullopt;
  return tally.names[*tally.overflowed];
}

std::unordered_map<std::string, int64_t> CountSpecies(const Ecosystem& ecosystem) {
  const SpeciesTally tally = TallySpecies(ecosystem.Families);
  if (tally.overflowed) {
    throw std::overflow_error("the " + tally.names[*tally.overflowed] +
                              " head count does not fit in 64 bits");
  }
  std::unordered_map<std::string, int64_t> counts;
  for (size_t id = 0; id < tally.names.size(); ++id) counts[tally.names[id]] = tally.totals[id];
  return counts;
}

double CountPlantMass(const Ecosystem& ecosystem) {
  double mass = 0;
  for (const Plant& plant : ecosystem.Plants) mass += plant.size;
  return mass;
}

}  // namespace ecosim
