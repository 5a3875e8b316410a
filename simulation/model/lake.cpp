/*
 * Derives the lake's radius from the weather and sets families caught inside it just past the rim;
 * the push reads the stored radius, so the update has to run first.
 */
#include "simulation/model/lake.h"

#include <cmath>

#include "numerics/elementary.h"
#include "simulation/model/neighbours.h"
#include "simulation/model/phase_checks.h"
#include "simulation/model/weather.h"

namespace ecosim {
// Both lake tests decide most positions from the squared offset, with the
// answer the distance would give (see IsWithin).
bool IsInLake(OrderedPair position, const Lake& lake) {
  return IsWithin(MakeDistanceLimit(lake.Radius, false), position, lake.Position);
}

OrderedPair PushOutOfLake(OrderedPair position, const Lake& lake) {
  if (!IsWithin(MakeDistanceLimit(lake.Radius, true), position, lake.Position)) return position;
  const double dx = position.x - lake.Position.x;
  const double dy = position.y - lake.Position.y;
  const double dist = Hypotenuse(dx, dy);
  // The very centre gives no direction to push along, and dividing by its distance of 0 would
  // yield NaN.
  if (!(dist < lake.Radius && dist > 0)) return position;
  // With centre (0, 0) and radius 10, (3, 4) is 5 away and moves to (6.6, 8.8), 11 from the
  // centre.
  return {lake.Position.x + (dx / dist) * (lake.Radius + 1),
          lake.Position.y + (dy / dist) * (lake.Radius + 1)};
}

void UpdateLakeRadius(Ecosystem& ecosystem) {
  NotePhase(Phase::LakeRadius);
  const ModelParameters& p = *ecosystem.parameters;
  const double lakeRadiusCoeff = CoefficientOfLakeIncrease(ecosystem.weather, p);
  // Scaled from MaxRadius, not the current radius, so changes do not compound over steps.
  ecosystem.Lake.Radius = (p.lake.baseRatio + lakeRadiusCoeff) * ecosystem.Lake.MaxRadius;
}

void PushFamiliesOutOfLake(Ecosystem& ecosystem) {
  NotePhase(Phase::PushOut);
  for (Family& family : ecosystem.Families) {
    family.Position = PushOutOfLake(family.Position, ecosystem.Lake);
  }
}

}  // namespace ecosim
