#include "simulation/motion.h"

#include <cmath>
#include <numbers>

#include "simulation/random.h"
#include "simulation/weather.h"

namespace ecosim {
namespace {

constexpr double kSteeringSpeedThreshold = 0.1;
constexpr double turnStrength = 0.3;
constexpr double propulsionStrength = 3.0;
constexpr double kSeparationWeight = 2;
constexpr double kNeutralPropulsionFactor = 2;
constexpr double dthreshold = 20.0;

double SeparationCoefficientOf(const Family& family) {
  return family.species.Type == "predator" ? 1.5 : 1.0;
}

struct SeparationSum {
  double x = 0;
  double y = 0;
  int64_t n = 0;
};

// Adds the push of one neighbour at offset (dx, dy) from the family (own
// position minus the neighbour's).
void AddPush(SeparationSum& sum, double dx, double dy, double separationCoefficient) {
  const double d = std::sqrt(dx * dx + dy * dy);
  if (!(d < dthreshold && d > 0)) return;
  const double forceMagnitude = separationCoefficient / (d * d);
  sum.x += dx * forceMagnitude;
  sum.y += dy * forceMagnitude;
  sum.n += 1;
}

OrderedPair MeanPush(const SeparationSum& sum) {
  if (sum.n == 0) return {0, 0};
  return {sum.x / static_cast<double>(sum.n), sum.y / static_cast<double>(sum.n)};
}

// The steering rule: below the speed threshold a fresh random unit
// direction, otherwise the old direction turned by up to turnStrength.
OrderedPair Steer(OrderedPair velocity, OrderedPair direction) {
  const double currentSpeedMag = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y);
  if (currentSpeedMag < kSteeringSpeedThreshold) {
    const double newAngle = 2 * std::numbers::pi * RandomReal();
    return {std::cos(newAngle), std::sin(newAngle)};
  }
  const double angleChange = (2 * RandomReal() - 1) * turnStrength;
  const double c = std::cos(angleChange);
  const double s = std::sin(angleChange);
  return {direction.x * c - direction.y * s, direction.x * s + direction.y * c};
}

double Advance(double position, double velocity, double acceleration, double timeStep) {
  return position + velocity * timeStep + 0.5 * acceleration * (timeStep * timeStep);
}

}  // namespace

OrderedPair CalculateSeparationForce(const Ecosystem& ecosystem, int64_t i) {
  const auto& families = ecosystem.Families;
  const Family& self = families[i];
  const double separationCoefficient = SeparationCoefficientOf(self);
  SeparationSum sum;
  for (size_t j = 0; j < families.size(); ++j) {
    if (static_cast<int64_t>(j) == i) continue;
    const OrderedPair other = families[j].Position;
    AddPush(sum, self.Position.x - other.x, self.Position.y - other.y, separationCoefficient);
  }
  return MeanPush(sum);
}

std::vector<OrderedPair> CalculateSeparationForces(const Ecosystem& ecosystem, PairSearch search) {
  const auto& families = ecosystem.Families;
  const std::vector<OrderedPair> positions = PositionsOf(families);
  const PointGrid grid = BuildPointGrid(positions, dthreshold, ecosystem.width, search);

  // Each family must sum its pushes in ascending neighbour index: walking
  // the pushers j in ascending order and handing j's push to every family
  // near it gives each family its terms in exactly that order, whatever
  // order the grid holds them in. The sums are kept by grid slot.
  const size_t slots = grid.pointOfSlot.size();
  std::vector<double> coefficient(slots);
  std::vector<SeparationSum> sums(slots);
  for (size_t k = 0; k < slots; ++k) coefficient[k] = SeparationCoefficientOf(families[grid.pointOfSlot[k]]);
  std::vector<uint32_t> near(slots);
  for (const OrderedPair pusher : positions) {
    // First a cheap filter without branches to mispredict: a squared
    // distance of 400 or more can only give d >= 20, the root being monotone.
    size_t nearCount = 0;
    ForEachRunNear(grid, pusher, [&](uint32_t begin, uint32_t end) {
      for (uint32_t k = begin; k < end; ++k) {
        const double dx = grid.xOfSlot[k] - pusher.x;
        const double dy = grid.yOfSlot[k] - pusher.y;
        near[nearCount] = k;
        nearCount += dx * dx + dy * dy < dthreshold * dthreshold;
      }
    });
    for (size_t c = 0; c < nearCount; ++c) {
      const uint32_t k = near[c];
      // The pusher itself is at distance 0 and does not push.
      AddPush(sums[k], grid.xOfSlot[k] - pusher.x, grid.yOfSlot[k] - pusher.y, coefficient[k]);
    }
  }
  std::vector<OrderedPair> forces(families.size(), OrderedPair{0, 0});
  for (size_t k = 0; k < slots; ++k) forces[grid.pointOfSlot[k]] = MeanPush(sums[k]);
  return forces;
}

OrderedPair UpdateAcceleration(Ecosystem& ecosystem, int64_t i) {
  return UpdateAcceleration(ecosystem, i, CalculateSeparationForce(ecosystem, i));
}

OrderedPair UpdateAcceleration(Ecosystem& ecosystem, int64_t i, OrderedPair separationForce) {
  Family& family = ecosystem.Families[i];
  const OrderedPair propulsionDir = Steer(family.MovementSpeed, family.PropulsionDirection);
  family.PropulsionDirection = propulsionDir;
  const double propulsionX = propulsionStrength * propulsionDir.x;
  const double propulsionY = propulsionStrength * propulsionDir.y;
  if (family.species.Type == "neutral") {
    return {kNeutralPropulsionFactor * propulsionX, kNeutralPropulsionFactor * propulsionY};
  }
  return {kSeparationWeight * separationForce.x + propulsionX,
          kSeparationWeight * separationForce.y + propulsionY};
}

OrderedPair UpdatePropulsionDirection(const Family& f) {
  return Steer(f.MovementSpeed, f.PropulsionDirection);
}

OrderedPair UpdateVelocity(const Family& f, OrderedPair oldAcceleration, OrderedPair newAcceleration,
                           double maxSpeed, double timeStep, std::string_view weather) {
  // Trapezoid rule over the old and new acceleration.
  double vx = f.MovementSpeed.x + (oldAcceleration.x + newAcceleration.x) * 0.5 * timeStep;
  double vy = f.MovementSpeed.y + (oldAcceleration.y + newAcceleration.y) * 0.5 * timeStep;
  const double s = std::sqrt(vx * vx + vy * vy);
  if (s > maxSpeed) {
    vx *= maxSpeed / s;
    vy *= maxSpeed / s;
  }
  const double weatherCoeff = CoefficientOfMovingSpeedIncrease(weather);
  return {vx * (1 + weatherCoeff), vy * (1 + weatherCoeff)};
}

OrderedPair UpdatePosition(const Family& f, OrderedPair oldAcceleration, OrderedPair oldVelocity,
                           double ecosystemWidth, double timeStep) {
  const double px = Advance(f.Position.x, oldVelocity.x, oldAcceleration.x, timeStep);
  const double py = Advance(f.Position.y, oldVelocity.y, oldAcceleration.y, timeStep);
  return {WrapCoordinate(px, ecosystemWidth), WrapCoordinate(py, ecosystemWidth)};
}

// Subtracting the width k times is exact as long as the width is a multiple
// of the coordinate's ulp (for width 500: every |v| below 2^55), so the loop
// ends at v - k·width with k the smallest count that reaches [0, width]:
// that is the remainder of fmod, itself always exact, or the width for an
// exact multiple. Below 0 the loop adds the width until it is reached; all
// additions but the last are exact, and the last one rounds like the loop's.
double WrapCoordinate(double v, double width) {
  if (v >= 0 && v <= width) return v;
  if (std::isinf(v)) return std::nan("");
  if (!(width > 0 && std::isfinite(width))) return v;  // also keeps NaN as it is
  const double remainder = std::fmod(v, width);
  if (v > width) return remainder == 0 ? width : remainder;
  return remainder == 0 ? 0.0 : remainder + width;
}

void MoveFamilies(Ecosystem& ecosystem, double timeStep, PairSearch search) {
  // Only the separation forces read other families, so once they are known
  // each family can be moved in place: family i is read and written in
  // iteration i alone.
  const std::vector<OrderedPair> forces = CalculateSeparationForces(ecosystem, search);
  for (size_t i = 0; i < ecosystem.Families.size(); ++i) {
    Family& f = ecosystem.Families[i];
    const OrderedPair oldAcceleration = f.Acceleration;
    const OrderedPair startPropulsion = f.PropulsionDirection;
    const OrderedPair newAcceleration = UpdateAcceleration(ecosystem, static_cast<int64_t>(i), forces[i]);
    // The direction UpdateAcceleration steered is not kept: the stored one
    // is steered afresh from the start values below.
    f.PropulsionDirection = startPropulsion;
    OrderedPair newVelocity =
        UpdateVelocity(f, oldAcceleration, newAcceleration, maxFamilySpeed, timeStep, ecosystem.weather);
    OrderedPair newPosition = UpdatePosition(f, newAcceleration, newVelocity, ecosystem.width, timeStep);
    if (IsInLake(newPosition, ecosystem.Lake)) {
      newVelocity = {-newVelocity.x, -newVelocity.y};
      newPosition = UpdatePosition(f, newAcceleration, newVelocity, ecosystem.width, timeStep);
    }
    const OrderedPair propulsion = UpdatePropulsionDirection(f);
    f.MovementSpeed = newVelocity;
    f.Position = newPosition;
    f.MovementDirection = newVelocity;
    f.Acceleration = newAcceleration;
    f.PropulsionDirection = propulsion;
  }
}

}  // namespace ecosim
