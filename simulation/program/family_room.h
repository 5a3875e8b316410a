// Whether the next time step of a world fits in the memory the process may
// still take, so that an exploding world ends with its outputs whole
// before an allocation fails somewhere within a step.
#pragma once

#include <cstdint>
#include <string>

#include "simulation/model/world.h"

namespace ecosim {

// A time step splits each family in two at most, and holds at its peak
// about this much for each family it ends with: the family list (one
// Family, and the room of the list's growth) and the scratch of the phase
// that needs most (the grid of the pair search and its maps). Measured
// by bench/family_memory.sh (139 bytes), with a margin.
inline constexpr double kStepPeakBytesPerFamily = 200;

// The memory the next step may need beyond what the world holds now, when
// the run holds `besideBytesPerFamily` more for each family of a state
// (the frames' copies of the states waiting to be coded).
double NextStepNeedBytes(const Ecosystem& world, double besideBytesPerFamily = 0);

class FamilyRoom {
 public:
  explicit FamilyRoom(double besideBytesPerFamily = 0) : besideBytesPerFamily_(besideBytesPerFamily) {}

  // Whether the step that makes generation `nextGeneration` from `world`
  // fits. False, with `*why` set to a line naming the species with the most
  // families, their families and heads, and what the room is limited by,
  // when it does not. The room is read (a few files of /proc and /sys) only
  // when the need passes half the room read last, so a world far from any
  // limit costs a multiplication a generation.
  bool NextStepFits(const Ecosystem& world, int64_t nextGeneration, std::string* why);

 private:
  double besideBytesPerFamily_;
  double room_ = -1;  // below 0: not read yet
};

}  // namespace ecosim
