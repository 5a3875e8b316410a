#include "simulation/model/phase_checks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "simulation/model/census.h"

namespace ecosim {
namespace {

#ifdef ECOSIM_CHECK_PHASES
constexpr bool kCheckPhases = true;
#else
constexpr bool kCheckPhases = false;
#endif

constexpr const char* kPhaseNames[] = {"weather",   "lake radius",          "push-out",  "motion", "plant growth",
                                       "feeding",   "population change",    "splitting", "merging"};
constexpr size_t kPhaseCount = std::size(kPhaseNames);

// The step being checked, if any, and the phases it has run so far. Kept
// per thread, not per run: phases note themselves on the thread that runs
// the step, and the record lives only from the step's start to its end, so
// two runs on two threads each keep their own.
struct StepRecord {
  const Ecosystem* state = nullptr;
  std::vector<Phase> phases;
};

StepRecord& Current() {
  thread_local StepRecord record;
  return record;
}

const char* NameOf(Phase phase) { return kPhaseNames[static_cast<size_t>(phase)]; }

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "ecosim: %s\n", what.c_str());
  std::abort();
}

bool Wrapped(double v, double width) { return std::isnan(v) || (v >= 0 && v <= width); }

void CheckPositionsWrapped(const Ecosystem& ecosystem) {
  // Only a finite, positive width wraps; any other leaves positions alone.
  if (!(ecosystem.width > 0 && std::isfinite(ecosystem.width))) return;
  for (size_t i = 0; i < ecosystem.Families.size(); ++i) {
    const OrderedPair p = ecosystem.Families[i].Position;
    if (!Wrapped(p.x, ecosystem.width) || !Wrapped(p.y, ecosystem.width)) {
      Broken("after motion, family " + std::to_string(i) + " stands outside the world at (" + std::to_string(p.x) +
             ", " + std::to_string(p.y) + ")");
    }
  }
}

void CheckHeadCounts(const Ecosystem& ecosystem, Phase phase) {
  for (size_t i = 0; i < ecosystem.Families.size(); ++i) {
    const int64_t size = ecosystem.Families[i].Size;
    if (size <= 0) {
      Broken(std::string("after ") + NameOf(phase) + ", family " + std::to_string(i) + " has " +
             std::to_string(size) + " heads");
    }
  }
  const SpeciesTally tally = TallySpecies(ecosystem.Families);
  if (tally.overflowed) {
    Broken(std::string("after ") + NameOf(phase) + ", the " + std::string(TraitsOf(*tally.overflowed).name) +
           " head count passes 64 bits");
  }
}

void CheckAfter(Phase phase, const Ecosystem& ecosystem) {
  switch (phase) {
    case Phase::Motion: CheckPositionsWrapped(ecosystem); break;
    case Phase::PopulationChange:
    case Phase::Splitting:
    case Phase::Merging: CheckHeadCounts(ecosystem, phase); break;
    default: break;
  }
}

}  // namespace

void NotePhase(Phase phase) {
  if constexpr (!kCheckPhases) return;
  StepRecord& step = Current();
  if (step.state == nullptr) return;  // a phase run on its own, outside a step
  if (!step.phases.empty()) CheckAfter(step.phases.back(), *step.state);
  step.phases.push_back(phase);
}

CheckedStep::CheckedStep(const Ecosystem& ecosystem) {
  if constexpr (!kCheckPhases) return;
  Current() = {&ecosystem, {}};
}

CheckedStep::~CheckedStep() {
  if constexpr (!kCheckPhases) return;
  Current() = {};
}

void CheckedStep::Finish() {
  if constexpr (!kCheckPhases) return;
  StepRecord& step = Current();
  if (!step.phases.empty()) CheckAfter(step.phases.back(), *step.state);
  bool inOrder = step.phases.size() == kPhaseCount;
  std::string ran;
  for (size_t k = 0; k < step.phases.size(); ++k) {
    inOrder = inOrder && step.phases[k] == static_cast<Phase>(k);
    ran += std::string(k > 0 ? ", " : "") + NameOf(step.phases[k]);
  }
  if (!inOrder) Broken("the time step ran its phases out of order: " + ran);
}

}  // namespace ecosim
