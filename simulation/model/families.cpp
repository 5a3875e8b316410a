#include "simulation/model/families.h"

#include <cmath>
#include <algorithm>
#include <numbers>
#include <numeric>
#include <vector>

#include "numerics/elementary.h"
#include "simulation/model/census.h"
#include "simulation/model/phase_checks.h"

namespace ecosim {
namespace {

Family SplitOff(Family& family, RandomSource& random, const ModelParameters::Families& parameters) {
  const double splitSpeedBoost = parameters.splitSpeedBoost;
  const double offsetRange = parameters.splitOffset;
  const int64_t splitNewSize = family.Size - family.Size / 2;
  family.Size = family.Size / 2;
  const double angle = 2 * std::numbers::pi * random.Real();
  const SineAndCosine push = SineCosine(angle);
  const double pushVx = push.cosine * splitSpeedBoost;
  const double pushVy = push.sine * splitSpeedBoost;
  family.MovementSpeed = {family.MovementSpeed.x + pushVx, family.MovementSpeed.y + pushVy};
  Family newFamily = family;
  newFamily.Size = splitNewSize;
  newFamily.MovementSpeed = {family.MovementSpeed.x - 2 * pushVx, family.MovementSpeed.y - 2 * pushVy};
  const double u1 = random.Real();
  const double u2 = random.Real();
  newFamily.Position = {family.Position.x + 2 * offsetRange * u1 - offsetRange,
                        family.Position.y + 2 * offsetRange * u2 - offsetRange};
  newFamily.PropulsionDirection = {0, 0};
  return newFamily;
}

// The partner search of merging. Merging moves families about, so the grid
// keeps the indices of the list as merging began ("origins"), and two maps
// translate between them and the current slots of the list. Merging moves
// no family, so a family's position is read from its slot. Indices fit 32
// bits, as the grid's do.
struct MergeSearch {
  PointGrid grid;
  DistanceLimit reach;
  std::vector<uint32_t> speciesOfOrigin;
  std::vector<uint32_t> slotOfOrigin;  // kMergedAway once merged away
  std::vector<uint32_t> originOfSlot;
};

constexpr uint32_t kMergedAway = UINT32_MAX;

MergeSearch StartMergeSearch(const Ecosystem& ecosystem, PairSearch search) {
  MergeSearch m;
  const double mergeDistance = ecosystem.parameters->families.mergeDistance;
  m.grid = BuildPointGrid(ecosystem.Families, mergeDistance, ecosystem.width, search);
  m.reach = MakeDistanceLimit(mergeDistance, false);
  m.speciesOfOrigin = TallySpecies(ecosystem.Families).idOfFamily;
  m.slotOfOrigin.resize(ecosystem.Families.size());
  std::iota(m.slotOfOrigin.begin(), m.slotOfOrigin.end(), uint32_t{0});
  m.originOfSlot = m.slotOfOrigin;
  return m;
}

// The first partner in list order of the family in slot i, that is the one
// in the lowest slot, or -1.
int64_t FirstPartner(const std::vector<Family>& f, const MergeSearch& m, size_t i, WorkMeter& meter) {
  const uint32_t self = m.originOfSlot[i];
  const OrderedPair position = f[i].Position;
  int64_t partner = -1;
  meter.Add(ForEachPointNear(m.grid, position, [&](uint32_t origin, OrderedPair where) {
    const uint32_t slot = m.slotOfOrigin[origin];
    if (slot == kMergedAway || origin == self || (partner >= 0 && slot >= partner)) return;
    if (m.speciesOfOrigin[origin] != m.speciesOfOrigin[self]) return;
    if (IsWithin(m.reach, position, where)) partner = slot;
  }));
  return partner;
}

// Drops the family in slot i; the last family of the list takes its slot.
void RemoveSlot(std::vector<Family>& f, MergeSearch& m, size_t i) {
  const size_t last = f.size() - 1;
  m.slotOfOrigin[m.originOfSlot[i]] = kMergedAway;
  if (i != last) {
    const uint32_t moved = m.originOfSlot[last];
    f[i] = f[last];
    m.slotOfOrigin[moved] = static_cast<uint32_t>(i);
    m.originOfSlot[i] = moved;
  }
  f.pop_back();
  m.originOfSlot.pop_back();
}

}  // namespace

void SplitLargeFamilies(Ecosystem& ecosystem, RandomSource& random, StepObserver* observer) {
  NotePhase(Phase::Splitting);
  auto& families = ecosystem.Families;
  const ModelParameters::Families& parameters = ecosystem.parameters->families;
  const int64_t Max_Family_Size = parameters.Max_Family_Size;
  const size_t n = families.size();
  const size_t splits = static_cast<size_t>(std::count_if(
      families.begin(), families.end(), [&](const Family& f) { return f.Size > Max_Family_Size; }));
  // Reserving exactly the new size would copy the whole list at every step
  // with a split, which in an exploding world is every step; doubling would
  // hold up to three lists' worth while it copies. Growing by an eighth at
  // least copies it once in some eight steps for a quarter more memory.
  // With the room made first, the new families go straight to the end of
  // the list, in the order of the families they split from: a list of them
  // on the side would be new memory at every step, which the system hands
  // out a page fault at a time.
  const size_t needed = n + splits;
  if (needed > families.capacity()) families.reserve(std::max(needed, n + n / 8));
  for (size_t i = 0; i < n && splits > 0; ++i) {
    if (families[i].Size <= Max_Family_Size) continue;
    Family newFamily = SplitOff(families[i], random, parameters);
    GiveNextId(ecosystem, newFamily, families[i].id);
    families.push_back(std::move(newFamily));  // within the capacity: families[i] stays where it is
    if (observer) observer->Split(families[i], families.back());
  }
}

void MergeFamilies(Ecosystem& ecosystem, const StepWatch& watch, PairSearch search, StepObserver* observer) {
  NotePhase(Phase::Merging);
  auto& f = ecosystem.Families;
  const int64_t Smallest_Family_Size = ecosystem.parameters->families.Smallest_Family_Size;
  MergeSearch m = StartMergeSearch(ecosystem, search);
  WorkMeter meter(watch);
  size_t i = 0;
  while (i < f.size()) {
    meter.Add(1);
    const int64_t partner = f[i].Size < Smallest_Family_Size ? FirstPartner(f, m, i, meter) : -1;
    if (partner < 0) {
      ++i;
      continue;
    }
    // Both belong to one species, whose total fits 64 bits (the population
    // change checked it), so this sum does too.
    if (observer) observer->Merged(f[i], f[partner]);
    f[partner].Size += f[i].Size;
    RemoveSlot(f, m, i);  // slot i now holds the next family to examine
  }
}

}  // namespace ecosim
