// The lake: where it lies, how families are kept out of it, and the two
// phases of the time step that it takes part in. Its radius follows the
// weather (phase 2), and the families a grown lake has caught are set on
// its rim (phase 3).
#pragma once

#include "simulation/model/world.h"

namespace ecosim {

// Whether the position is at most the radius from the lake's centre.
bool IsInLake(OrderedPair position, const Lake& lake);

// A position strictly inside the lake, but not at its very centre, moved
// along the ray from the centre to 1 beyond the rim; any other unchanged.
OrderedPair PushOutOfLake(OrderedPair position, const Lake& lake);

// Phase 2: the lake radius follows the weather at once.
void UpdateLakeRadius(Ecosystem& ecosystem);

// Phase 3: every family strictly inside the lake moves to just outside its
// rim.
void PushFamiliesOutOfLake(Ecosystem& ecosystem);

}  // namespace ecosim
