// The contact rule stated pair by pair, kept as the reference and for the
// tests; the time step does not call it. The step finds every predator's
// prey in reach at once through the grid (CountContacts in feeding.cpp)
// and adds each family's own contact rate once per contact, which is the
// sum these pair-by-pair terms give.
#pragma once

#include <utility>

#include "simulation/model/neighbours.h"
#include "simulation/model/world.h"

namespace ecosim {

inline bool AreEnemies(Role a, Role b) {
  return (a == Role::Predator && b == Role::Prey) || (a == Role::Prey && b == Role::Predator);
}

// The contact terms of A and of B: each side's own contact rate when one is
// a predator, the other prey, and they are closer than threshold
// (Eating_Threshold).
inline std::pair<double, double> Check(const Family& A, const Family& B, double threshold) {
  const bool inContact = AreEnemies(A.species->Type, B.species->Type) &&
                         IsWithin(MakeDistanceLimit(threshold, true), A.Position, B.Position);
  if (!inContact) return {0, 0};
  return {A.species->ContactGrowthRate, B.species->ContactGrowthRate};
}

}  // namespace ecosim
