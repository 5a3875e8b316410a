// Phase 4 of the time step: families steer by a wandering propulsion
// direction, keep apart from close neighbours, integrate their acceleration,
// feel the weather, wrap around the world's edges and bounce off the lake.
// The update is synchronous: every family reads the list as it stood when
// the phase began.
#pragma once

#include <cstdint>
#include <vector>

#include "simulation/model/neighbours.h"
#include "simulation/model/run_context.h"
#include "simulation/model/world.h"

namespace ecosim {

// The mean push of the neighbours closer than dthreshold (and not at the
// same spot) on family i, scanning the list in index order.
OrderedPair CalculateSeparationForce(const Ecosystem& ecosystem, int64_t i);

// The separation force of every family at once, bit for bit the values of
// CalculateSeparationForce, found through `search`.
std::vector<OrderedPair> CalculateSeparationForces(const Ecosystem& ecosystem, RunContext& run, PairSearch search);

// The steering rule on f's speed and propulsion direction. One uniform draw.
OrderedPair UpdatePropulsionDirection(const Family& f, RandomSource& random, const ModelParameters::Motion& motion);

// f's acceleration for this step: its separation force (ignored for
// neutral families) plus the propulsion along the direction steered for
// this step. Takes no draw and writes nothing.
OrderedPair UpdateAcceleration(const Family& f, OrderedPair separationForce, OrderedPair propulsionDir,
                               const ModelParameters::Motion& motion);

OrderedPair UpdateVelocity(const Family& f, OrderedPair oldAcceleration, OrderedPair newAcceleration,
                           double maxSpeed, double timeStep, Weather weather, const ModelParameters& parameters);

// f's position advanced by the velocity and acceleration, wrapped into
// [0, ecosystemWidth] on each axis.
OrderedPair UpdatePosition(const Family& f, OrderedPair oldAcceleration, OrderedPair oldVelocity,
                           double ecosystemWidth, double timeStep);

// One coordinate wrapped into [0, width] in constant time, with the result of
// subtracting (or adding) the width until it lies there: width stays width,
// a positive multiple of the width ends at width, a negative one at 0. A NaN
// stays NaN and an infinite coordinate, which no number of subtractions
// brings back, becomes NaN: a family there is lost to the world and, as NaN
// compares false with everything, is never near anything again.
double WrapCoordinate(double v, double width);

// The motion phase over the whole family list.
void MoveFamilies(Ecosystem& ecosystem, RunContext& run, double timeStep, PairSearch search = PairSearch::Grid);

}  // namespace ecosim
