// The demography ledger: for every step and species, what moved the head
// count. Heads gained and lost by the random rounding of growth and the
// lone deaths account for the whole change, so that in every row
//   heads_end = heads_start + heads_gained - heads_lost - lone_deaths;
// splits and mergers move heads between families of one species and are
// counted beside it. The expected change of each part of the growth rate
// (heads x part x time step, summed over the species' families) says which
// term drove it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "simulation/model/step_observer.h"
#include "simulation/model/world.h"

namespace ecosim {

inline constexpr const char* kLedgerHeader =
    "generation,species,weather,heads_start,families_start,heads_end,families_end,heads_gained,heads_lost,"
    "lone_deaths,heads_split_off,heads_merged,families_appeared,families_merged,families_died,expected_base,"
    "expected_food,expected_lake,expected_contact\n";

class DemographyLedger {
 public:
  explicit DemographyLedger(double timeStep) : timeStep_(timeStep) {}

  void Grew(size_t species, const GrowthParts& parts, const HeadChange& change);
  void Split(size_t species, int64_t heads);
  void Merged(size_t species, int64_t heads);

  // The rows of the step that ended in `state`, generation g, one per
  // species in SpeciesId order, none for generation 0; then takes `state`
  // as the start of the next step, with the sums cleared. The families are
  // counted once for both, since an exploding world's list is long.
  std::string TurnTo(int64_t generation, const Ecosystem& state);

 private:
  // Unsigned, so that a step that diverges halfway wraps rather than
  // overflows; its rows are never written. A step that completes keeps
  // every count within the 64-bit range of its species' heads.
  struct SpeciesSums {
    uint64_t headsStart = 0;
    uint64_t familiesStart = 0;
    uint64_t gained = 0;
    uint64_t lost = 0;
    uint64_t loneDeaths = 0;
    uint64_t splitOff = 0;
    uint64_t merged = 0;
    uint64_t appeared = 0;
    uint64_t mergedAway = 0;
    uint64_t died = 0;
    double base = 0;
    double food = 0;
    double lake = 0;
    double contact = 0;
  };

  double timeStep_;
  std::array<SpeciesSums, kSpeciesCount> sums_{};
};

}  // namespace ecosim
