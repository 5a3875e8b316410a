#include "simulation/families.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "simulation/census.h"
#include "simulation/random.h"

namespace ecosim {
namespace {

constexpr double kOffsetRange = 1.0;

Family SplitOff(Family& family) {
  const int64_t splitNewSize = family.Size - family.Size / 2;
  family.Size = family.Size / 2;
  const double angle = 2 * std::numbers::pi * RandomReal();
  const double pushVx = std::cos(angle) * splitSpeedBoost;
  const double pushVy = std::sin(angle) * splitSpeedBoost;
  family.MovementSpeed = {family.MovementSpeed.x + pushVx, family.MovementSpeed.y + pushVy};
  Family newFamily = family;
  newFamily.Size = splitNewSize;
  newFamily.MovementSpeed = {family.MovementSpeed.x - 2 * pushVx, family.MovementSpeed.y - 2 * pushVy};
  const double u1 = RandomReal();
  const double u2 = RandomReal();
  newFamily.Position = {family.Position.x + 2 * kOffsetRange * u1 - kOffsetRange,
                        family.Position.y + 2 * kOffsetRange * u2 - kOffsetRange};
  newFamily.PropulsionDirection = {0, 0};
  return newFamily;
}

// Where each family of the list stands while merging moves families about:
// the grid keeps the indices of the list as merging began ("origins"), and
// these two maps translate between them and the current slots.
struct Slots {
  std::vector<int64_t> slotOfOrigin;  // -1 once merged away
  std::vector<size_t> originOfSlot;
};

}  // namespace

void SplitLargeFamilies(Ecosystem& ecosystem) {
  auto& families = ecosystem.Families;
  std::vector<Family> nextGenerationFamilies;
  const size_t n = families.size();
  for (size_t i = 0; i < n; ++i) {
    if (families[i].Size <= Max_Family_Size) continue;
    nextGenerationFamilies.push_back(SplitOff(families[i]));
  }
  families.reserve(families.size() + nextGenerationFamilies.size());
  for (Family& f : nextGenerationFamilies) families.push_back(std::move(f));
}

void MergeFamilies(Ecosystem& ecosystem, PairSearch search) {
  auto& f = ecosystem.Families;
  const std::vector<OrderedPair> positions = PositionsOf(f);
  const PointGrid grid = BuildPointGrid(positions, kMergeDistance, ecosystem.width, search);
  const DistanceLimit reach = MakeDistanceLimit(kMergeDistance, false);
  const std::vector<uint32_t> speciesOfOrigin = TallySpecies(f).idOfFamily;
  Slots slots;
  for (size_t k = 0; k < f.size(); ++k) {
    slots.slotOfOrigin.push_back(static_cast<int64_t>(k));
    slots.originOfSlot.push_back(k);
  }

  size_t i = 0;
  while (i < f.size()) {
    if (f[i].Size >= Smallest_Family_Size) {
      ++i;
      continue;
    }
    const size_t self = slots.originOfSlot[i];
    // The first partner in list order is the one in the lowest slot.
    int64_t partner = -1;
    ForEachPointNear(grid, positions[self], [&](uint32_t origin, OrderedPair where) {
      const int64_t j = slots.slotOfOrigin[origin];
      if (j < 0 || origin == self || (partner >= 0 && j >= partner)) return;
      if (speciesOfOrigin[origin] != speciesOfOrigin[self]) return;
      if (IsWithin(reach, positions[self], where)) partner = j;
    });
    if (partner < 0) {
      ++i;
      continue;
    }
    // Both belong to one species, whose total fits 64 bits, so this sum does too.
    f[partner].Size += f[i].Size;
    const size_t last = f.size() - 1;
    slots.slotOfOrigin[self] = -1;
    if (i != last) {
      const size_t moved = slots.originOfSlot[last];
      f[i] = std::move(f[last]);
      slots.slotOfOrigin[moved] = static_cast<int64_t>(i);
      slots.originOfSlot[i] = moved;
    }
    f.pop_back();
    slots.originOfSlot.pop_back();
  }
}

}  // namespace ecosim
