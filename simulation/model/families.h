// Phases 7 and 8 of the time step: families above Max_Family_Size split in
// two that fly apart; families below Smallest_Family_Size fold into a nearby
// family of their species.
#pragma once

#include "simulation/model/neighbours.h"
#include "simulation/model/random.h"
#include "simulation/model/step_observer.h"
#include "simulation/model/step_watch.h"
#include "simulation/model/world.h"

namespace ecosim {

// Splits every family present at the start that is larger than
// Max_Family_Size; the new families go to the end of the list, in the order
// of their parents, each with the next id. Three uniform draws per split.
void SplitLargeFamilies(Ecosystem& ecosystem, RandomSource& random, StepObserver* observer = nullptr);

// Merges every family smaller than Smallest_Family_Size into the first
// family in list order of the same species name within kMergeDistance; the
// last family of the list takes the freed slot. No draws.
void MergeFamilies(Ecosystem& ecosystem, const StepWatch& watch, PairSearch search = PairSearch::Grid,
                   StepObserver* observer = nullptr);

}  // namespace ecosim
