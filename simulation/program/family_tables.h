// The rows of the family table (each family of a state: who, where, how
// fast, since when) and of the event table (each split, merger and death
// as it happens), as CSV text.
#pragma once

#include <cstdint>
#include <string>

#include "simulation/model/world.h"

namespace ecosim {

inline constexpr const char* kFamilyTableHeader =
    "generation,id,parent,species,heads,x,y,speed_x,speed_y,direction_x,direction_y,in_lake,age\n";

inline constexpr const char* kEventTableHeader = "generation,event,species,id,other_id,heads,x,y\n";

// `born` is the generation in which the family appeared.
std::string FamilyRow(int64_t generation, const Ecosystem& state, const Family& family, int64_t born);

// `child` split off `parent`, taking child.Size heads.
std::string SplitRow(int64_t generation, const Family& parent, const Family& child);

// `absorbed` folds its heads into `into`.
std::string MergeRow(int64_t generation, const Family& absorbed, const Family& into);

// `family`, with the heads it had, reached 0 heads: by the lone-death draw
// or by its growth.
std::string DeathRow(int64_t generation, const Family& family, bool loneDeath);

}  // namespace ecosim
