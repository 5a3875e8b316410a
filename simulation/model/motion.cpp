#include "simulation/model/motion.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "numerics/elementary.h"
#include "simulation/model/lake.h"
#include "simulation/model/phase_checks.h"
#include "simulation/model/random.h"
#include "simulation/model/step_watch.h"
#include "simulation/model/weather.h"
#include "simulation/model/worker_pool.h"

namespace ecosim {
namespace {

// Below this many families one thread computes the pushes sooner than
// several can be set to work on them (step_bench's Threads/separation).
constexpr size_t kMinSlotsToSplit = 2000;
// The same for moving the families once their pushes are known: the pool
// is awake from the pushes then, and at 2,000 families a whole step on two
// threads takes a quarter less of the calling thread's time than on one
// (step_bench's Threads/step).
constexpr size_t kMinFamiliesToSplitMoves = 2000;

double SeparationCoefficientOf(const Family& family, const ModelParameters::Motion& motion) {
  return motion.separationCoefficient[static_cast<size_t>(family.species->Type)];
}

// Whether a neighbour at distance d pushes: not beyond the threshold, nor
// from the family's very spot.
bool Pushes(double d, double dthreshold) { return d < dthreshold && d > 0; }

// The pushes summed so far on each family, by grid slot, and each
// family's own coefficient. Left uninitialized here: each part of the work
// starts its own slots' sums and coefficients, so that a large world's
// fresh memory is first touched, a page fault at a time, on every thread
// at once rather than on one before the work is split.
// (new double[] rather than std::make_unique_for_overwrite, which libc++ 14
// lacks: both leave the values uninitialized.)
struct SeparationSums {
  explicit SeparationSums(size_t slots)
      : x(new double[slots]), y(new double[slots]), n(new double[slots]), coefficient(new double[slots]) {}
  std::unique_ptr<double[]> x;
  std::unique_ptr<double[]> y;
  std::unique_ptr<double[]> n;  // a count, exact far beyond any number of families
  std::unique_ptr<double[]> coefficient;
};

OrderedPair MeanPush(double x, double y, double n) {
  if (n == 0) return {0, 0};
  return {x / n, y / n};
}

// Adds the pusher's push to every family in slots begin .. end - 1, all of
// them at finite positions. In the grid's runs most families are close
// enough to be pushed, so every slot's push is worked out without a branch,
// several at a time in vector registers, and a family that is not pushed
// adds a zero, with weight 0. That changes nothing: a sum starts at +0 and
// so never becomes -0 (an exact cancellation rounds to +0), and adding a
// zero to any other value leaves it as it was. The zero must not be 0 times
// infinity: its denominator gains 1, and its offset, which may overflow, is
// clamped to the threshold, which a pushed family's offset is inside.
//
// The sums share no memory with the positions; marked so, the loop needs no
// run-time checks for overlap, which would be too many to vectorize. It is
// built once for each instruction set below and picked as the program
// loads: wider registers work out four or eight pushes at a time. Nothing
// in this file fuses a multiplication into an addition (-ffp-contract=off),
// so every build rounds exactly alike.
// ThreadSanitizer instruments the function that picks the build, which the
// loader runs before the sanitizer has started; its builds keep the plain
// one.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
void AddPushes(const double* xs, const double* ys, const double* coefficients, OrderedPair pusher, double dthreshold,
               size_t begin, size_t end, double* __restrict sumX, double* __restrict sumY,
               double* __restrict count) {
  for (size_t k = begin; k < end; ++k) {
    const double dx = xs[k] - pusher.x;
    const double dy = ys[k] - pusher.y;
    const double d = std::sqrt(dx * dx + dy * dy);
    const double weight = Pushes(d, dthreshold) ? 1.0 : 0.0;
    const double forceMagnitude = coefficients[k] / (d * d + (1 - weight)) * weight;
    sumX[k] += std::clamp(dx, -dthreshold, dthreshold) * forceMagnitude;
    sumY[k] += std::clamp(dy, -dthreshold, dthreshold) * forceMagnitude;
    count[k] += weight;
  }
}

void AddPushesOnRun(const PointGrid& grid, OrderedPair pusher, double dthreshold, size_t begin, size_t end,
                    SeparationSums& sums) {
  AddPushes(grid.xOfSlot.data(), grid.yOfSlot.data(), sums.coefficient.get(), pusher, dthreshold, begin, end,
            sums.x.get(), sums.y.get(), sums.n.get());
}

// The same for a run of mostly distant families, as the plain scan's single
// run of every family: a cheap filter without branches to mispredict first
// (a squared distance a hair beyond dthreshold² can only give d >= dthreshold,
// the root being monotone; the hair covers the rounding of the square), then
// the pushes of the few near ones.
void AddPushesOnDistantRun(const PointGrid& grid, OrderedPair pusher, double dthreshold, uint32_t begin,
                           uint32_t end, std::vector<uint32_t>& near, SeparationSums& sums) {
  const double nearSquared = dthreshold * dthreshold * (1 + 1e-9);
  size_t nearCount = 0;
  for (uint32_t k = begin; k < end; ++k) {
    const double dx = grid.xOfSlot[k] - pusher.x;
    const double dy = grid.yOfSlot[k] - pusher.y;
    near[nearCount] = k;
    nearCount += dx * dx + dy * dy < nearSquared;
  }
  for (size_t c = 0; c < nearCount; ++c) AddPushesOnRun(grid, pusher, dthreshold, near[c], near[c] + 1, sums);
}

// The steering rule on the uniform draw u: below the speed threshold a
// fresh random unit direction, otherwise the old direction turned by up to
// turnStrength. Either way it takes exactly one draw.
OrderedPair Steer(OrderedPair velocity, OrderedPair direction, double u, const ModelParameters::Motion& motion) {
  const double currentSpeedMag = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y);
  if (currentSpeedMag < motion.speedThreshold) {
    const double newAngle = 2 * std::numbers::pi * u;
    const SineAndCosine fresh = SineCosine(newAngle);
    return {fresh.cosine, fresh.sine};
  }
  const SineAndCosine turn = SineCosine((2 * u - 1) * motion.turnStrength);
  const double c = turn.cosine;
  const double s = turn.sine;
  return {direction.x * c - direction.y * s, direction.x * s + direction.y * c};
}

double Advance(double position, double velocity, double acceleration, double timeStep) {
  return position + velocity * timeStep + 0.5 * acceleration * (timeStep * timeStep);
}

}  // namespace

OrderedPair CalculateSeparationForce(const Ecosystem& ecosystem, int64_t i) {
  const auto& families = ecosystem.Families;
  const Family& self = families[i];
  const ModelParameters::Motion& motion = ecosystem.parameters->motion;
  const double separationCoefficient = SeparationCoefficientOf(self, motion);
  double x = 0;
  double y = 0;
  double n = 0;
  for (size_t j = 0; j < families.size(); ++j) {
    if (static_cast<int64_t>(j) == i) continue;
    const OrderedPair other = families[j].Position;
    const double dx = self.Position.x - other.x;
    const double dy = self.Position.y - other.y;
    const double d = std::sqrt(dx * dx + dy * dy);
    if (!Pushes(d, motion.dthreshold)) continue;
    const double forceMagnitude = separationCoefficient / (d * d);
    x += dx * forceMagnitude;
    y += dy * forceMagnitude;
    n += 1;
  }
  return MeanPush(x, y, n);
}

std::vector<OrderedPair> CalculateSeparationForces(const Ecosystem& ecosystem, RunContext& run, PairSearch search) {
  const auto& families = ecosystem.Families;
  const ModelParameters::Motion& motion = ecosystem.parameters->motion;
  const double dthreshold = motion.dthreshold;
  const PointGrid grid = BuildPointGrid(families, dthreshold, ecosystem.width, search);

  // Each family must sum its pushes in ascending neighbour index: walking
  // the pushers j in ascending order and handing j's push to every family
  // near it gives each family its terms in exactly that order, whatever
  // order the grid holds them in.
  const size_t slots = grid.pointOfSlot.size();
  SeparationSums sums(slots);
  std::vector<OrderedPair> forces(families.size(), OrderedPair{0, 0});
  // Split across threads by the families that receive the pushes: each part
  // walks every pusher in ascending order but adds only to its own slots,
  // so each sum takes the same terms in the same order as on one thread.
  const int parts = run.pool.BalancedPartsFor(slots, kMinSlotsToSplit);
  run.pool.Run(parts, [&](int k) {
    const Slice own = SliceOf(slots, parts, k);
    for (size_t slot = own.begin; slot < own.end; ++slot) {
      sums.x[slot] = sums.y[slot] = sums.n[slot] = 0;
      sums.coefficient[slot] = SeparationCoefficientOf(families[grid.pointOfSlot[slot]], motion);
    }
    // A grid of one cell (the plain scan, or a reach as wide as the world)
    // holds every family, those at a position that is not a number too,
    // whose push the branch-free sum would turn into NaN: the filtered run
    // leaves them out, as distance comparisons do.
    const bool oneCell = grid.columns == 1;
    std::vector<uint32_t> near(oneCell ? slots : 0);
    WorkMeter meter(run.watch);
    for (const Family& pushing : families) {
      const OrderedPair pusher = pushing.Position;
      int64_t pushed = 0;  // slots looked at, told to the meter once a pusher
      ForEachRunNear(grid, pusher, [&](uint32_t runBegin, uint32_t runEnd) {
        const uint32_t begin = std::max(runBegin, static_cast<uint32_t>(own.begin));
        const uint32_t end = std::min(runEnd, static_cast<uint32_t>(own.end));
        if (begin >= end) return;
        pushed += end - begin;
        if (oneCell) {
          AddPushesOnDistantRun(grid, pusher, dthreshold, begin, end, near, sums);
        } else {
          AddPushesOnRun(grid, pusher, dthreshold, begin, end, sums);
        }
      });
      meter.Add(1 + pushed);
    }
    // Each slot holds a different family.
    for (size_t slot = own.begin; slot < own.end; ++slot) {
      forces[grid.pointOfSlot[slot]] = MeanPush(sums.x[slot], sums.y[slot], sums.n[slot]);
    }
  });
  return forces;
}

OrderedPair UpdateAcceleration(const Family& f, OrderedPair separationForce, OrderedPair propulsionDir,
                               const ModelParameters::Motion& motion) {
  const double propulsionX = motion.propulsionStrength * propulsionDir.x;
  const double propulsionY = motion.propulsionStrength * propulsionDir.y;
  if (f.species->Type == Role::Neutral) {
    return {motion.neutralPropulsionFactor * propulsionX, motion.neutralPropulsionFactor * propulsionY};
  }
  return {motion.separationWeight * separationForce.x + propulsionX,
          motion.separationWeight * separationForce.y + propulsionY};
}

OrderedPair UpdatePropulsionDirection(const Family& f, RandomSource& random, const ModelParameters::Motion& motion) {
  return Steer(f.MovementSpeed, f.PropulsionDirection, random.Real(), motion);
}

OrderedPair UpdateVelocity(const Family& f, OrderedPair oldAcceleration, OrderedPair newAcceleration,
                           double maxSpeed, double timeStep, Weather weather, const ModelParameters& parameters) {
  // Trapezoid rule over the old and new acceleration.
  double vx = f.MovementSpeed.x + (oldAcceleration.x + newAcceleration.x) * 0.5 * timeStep;
  double vy = f.MovementSpeed.y + (oldAcceleration.y + newAcceleration.y) * 0.5 * timeStep;
  const double s = std::sqrt(vx * vx + vy * vy);
  if (s > maxSpeed) {
    vx *= maxSpeed / s;
    vy *= maxSpeed / s;
  }
  const double weatherCoeff = CoefficientOfMovingSpeedIncrease(weather, parameters);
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

namespace {

// The two draws of one family's move, in the order it takes them.
struct SteeringDraws {
  double first;
  double second;
};

// Moves family f, whose separation force is `force`; reads and writes f
// alone.
void MoveFamily(Family& f, OrderedPair force, SteeringDraws draws, double timeStep, const Ecosystem& ecosystem) {
  const ModelParameters& p = *ecosystem.parameters;
  const OrderedPair oldAcceleration = f.Acceleration;
  // The family's start values are steered twice, independently: the
  // acceleration follows the first direction, the second is the one kept.
  const OrderedPair steered = Steer(f.MovementSpeed, f.PropulsionDirection, draws.first, p.motion);
  const OrderedPair newAcceleration = UpdateAcceleration(f, force, steered, p.motion);
  OrderedPair newVelocity = UpdateVelocity(f, oldAcceleration, newAcceleration, p.motion.maxFamilySpeed, timeStep,
                                           ecosystem.weather, p);
  OrderedPair newPosition = UpdatePosition(f, newAcceleration, newVelocity, ecosystem.width, timeStep);
  if (IsInLake(newPosition, ecosystem.Lake)) {
    newVelocity = {-newVelocity.x, -newVelocity.y};
    newPosition = UpdatePosition(f, newAcceleration, newVelocity, ecosystem.width, timeStep);
  }
  const OrderedPair propulsion = Steer(f.MovementSpeed, f.PropulsionDirection, draws.second, p.motion);
  f.MovementSpeed = newVelocity;
  f.Position = newPosition;
  f.MovementDirection = newVelocity;
  f.Acceleration = newAcceleration;
  f.PropulsionDirection = propulsion;
}

}  // namespace

void MoveFamilies(Ecosystem& ecosystem, RunContext& run, double timeStep, PairSearch search) {
  NotePhase(Phase::Motion);
  // Only the separation forces read other families, so once they are known
  // each family can be moved in place: family i is read and written in
  // iteration i alone.
  const std::vector<OrderedPair> forces = CalculateSeparationForces(ecosystem, run, search);
  auto& families = ecosystem.Families;
  // Every family takes two draws, family after family in list order: drawn
  // here in that order, they leave the moves themselves free to be split
  // across threads.
  std::vector<SteeringDraws> draws(families.size());
  for (SteeringDraws& d : draws) {
    d.first = run.random.Real();
    d.second = run.random.Real();
  }
  const int parts = run.pool.PartsFor(families.size(), kMinFamiliesToSplitMoves);
  run.pool.Run(parts, [&](int k) {
    const Slice own = SliceOf(families.size(), parts, k);
    WorkMeter meter(run.watch);
    for (size_t i = own.begin; i < own.end; ++i) {
      MoveFamily(families[i], forces[i], draws[i], timeStep, ecosystem);
      meter.Add(1);
    }
  });
}

}  // namespace ecosim
