/*
 * Sums up what happens to each species during a time step and turns the sums into table rows.
 * Grew, Split and Merged add to sums_ while the step runs; TurnTo then writes the rows and starts
 * the next step's sums from the same state. TurnTo must therefore also be called on the starting
 * state, or the first rows would begin from zero heads and families.
 */
#include "simulation/program/demography_ledger.h"

#include "simulation/model/weather.h"
#include "simulation/program/table_fields.h"

namespace ecosim {
namespace {

struct SpeciesCount {
  uint64_t heads = 0;
  uint64_t families = 0;
};

std::array<SpeciesCount, kSpeciesCount> CountBySpecies(const Ecosystem& state) {
  std::array<SpeciesCount, kSpeciesCount> counts{};
  for (const Family& family : state.Families) {
    SpeciesCount& count = counts[IndexOf(family.species->Id)];
    count.heads += static_cast<uint64_t>(family.Size);
    ++count.families;
  }
  return counts;
}

std::string_view WeatherField(Weather weather) {
  // None gets its own word here and is not looked up in WeatherNames.
  return weather == Weather::None ? "None" : WeatherNames[static_cast<size_t>(weather)];
}

int64_t Whole(uint64_t count) { return static_cast<int64_t>(count); }

}  // namespace

void DemographyLedger::Grew(size_t species, const GrowthParts& parts, const HeadChange& change) {
  SpeciesSums& sums = sums_[species];
  // The expected change uses the heads before growth: 10 heads with a base part of 0.2 and a time
  // step of 0.5 add 1.0 to base.
  const double heads = static_cast<double>(change.before);
  sums.base += heads * parts.base * timeStep_;
  sums.food += heads * parts.food * timeStep_;
  sums.lake += heads * parts.lake * timeStep_;
  sums.contact += heads * parts.contact * timeStep_;
  const uint64_t before = static_cast<uint64_t>(change.before);
  const uint64_t after = static_cast<uint64_t>(change.after);
  // The branches exclude each other, so no head is counted twice. A lone death from 1 to 0 adds 1
  // to loneDeaths and nothing to lost.
  if (change.loneDeath) {
    sums.loneDeaths += before - after;
  } else if (after > before) {
    sums.gained += after - before;
  } else {
    sums.lost += before - after;
  }
  // Counts families, not heads, and applies however the family reached zero.
  if (change.after == 0) ++sums.died;
}

void DemographyLedger::Split(size_t species, int64_t heads) {
  sums_[species].splitOff += static_cast<uint64_t>(heads);
  ++sums_[species].appeared;
}

void DemographyLedger::Merged(size_t species, int64_t heads) {
  sums_[species].merged += static_cast<uint64_t>(heads);
  ++sums_[species].mergedAway;
}

std::string DemographyLedger::TurnTo(int64_t generation, const Ecosystem& state) {
  const std::array<SpeciesCount, kSpeciesCount> counts = CountBySpecies(state);
  std::string rows;
  // Generation 0 ends no step, so the loop is skipped, but the reset below still runs.
  for (size_t id = 0; id < kSpeciesCount && generation > 0; ++id) {
    const SpeciesSums& sums = sums_[id];
    std::string row;
    AppendField(row, generation);
    AppendField(row, kSpecies[id].name);
    AppendField(row, WeatherField(state.weather));
    for (const uint64_t count : {sums.headsStart, sums.familiesStart, counts[id].heads, counts[id].families,
                                 sums.gained, sums.lost, sums.loneDeaths, sums.splitOff, sums.merged, sums.appeared,
                                 sums.mergedAway, sums.died}) {
      AppendField(row, Whole(count));
    }
    for (const double expected : {sums.base, sums.food, sums.lake, sums.contact}) AppendField(row, expected);
    EndRow(row);
    rows += row;
  }
  for (size_t id = 0; id < kSpeciesCount; ++id) {
    // Clearing has to wait until the rows above have read the sums. The end counts of this step
    // become the start counts of the next, which makes consecutive rows of a species join up.
    sums_[id] = SpeciesSums{};
    sums_[id].headsStart = counts[id].heads;
    sums_[id].familiesStart = counts[id].families;
  }
  return rows;
}

}  // namespace ecosim
