// What the time step promises, checked in the sanitizer build
// (ECOSIM_CHECK_PHASES), so that every test that runs a time step there also
// holds it to these promises; elsewhere the checks compile to nothing.
//
// Each phase notes itself as it begins. While UpdateEcosystem checks a step,
// the state is checked after each phase, and the step must run every phase
// once, in order: a phase dropped, repeated or moved fails even where it
// would change no number (plant growth and motion, say, touch nothing of
// each other). A broken promise is reported on standard error and ends the
// process.
#pragma once

#include <cstdint>

#include "simulation/model/world.h"

namespace ecosim {

// The phases in their order; feeding and the population change are the two
// halves of phase 6.
enum class Phase : uint8_t {
  Weather,
  LakeRadius,
  PushOut,
  Motion,
  PlantGrowth,
  Feeding,
  PopulationChange,
  Splitting,
  Merging,
};

// Called by each phase as it begins.
void NotePhase(Phase phase);

// While alive, records the phases that note themselves and checks the state
// after each: after motion every coordinate lies in [0, width] or is NaN;
// after the population change, splitting and merging no family is empty and
// every species' head count fits 64 bits. Finish() checks the last phase and
// the order of them all; a step that diverges ends without it.
class CheckedStep {
 public:
  explicit CheckedStep(const Ecosystem& ecosystem);
  ~CheckedStep();
  CheckedStep(const CheckedStep&) = delete;
  CheckedStep& operator=(const CheckedStep&) = delete;

  void Finish();
};

}  // namespace ecosim
