/*
 * Builds the CSV lines of two tables, field by field in the column order of the header strings in
 * family_tables.h. Each function returns one finished row. Split, merger and death rows share one
 * builder and differ in the event name and in which family fills the id and other_id columns.
 */
#include "simulation/program/family_tables.h"

#include "simulation/model/lake.h"
#include "simulation/program/table_fields.h"

namespace ecosim {
namespace {

std::string EventRow(int64_t generation, std::string_view event, const Family& family, FamilyId other) {
  std::string row;
  AppendField(row, generation);
  AppendField(row, event);
  AppendField(row, TraitsOf(family.species->Id).name);
  AppendField(row, int64_t{family.id});
  AppendField(row, int64_t{other});
  AppendField(row, family.Size);
  AppendField(row, family.Position.x);
  AppendField(row, family.Position.y);
  EndRow(row);
  return row;
}

}  // namespace

std::string FamilyRow(int64_t generation, const Ecosystem& state, const Family& family, int64_t born) {
  std::string row;
  AppendField(row, generation);
  AppendField(row, int64_t{family.id});
  AppendField(row, int64_t{family.parent});
  AppendField(row, TraitsOf(family.species->Id).name);
  AppendField(row, family.Size);
  for (const double value : {family.Position.x, family.Position.y, family.MovementSpeed.x, family.MovementSpeed.y,
                             family.MovementDirection.x, family.MovementDirection.y}) {
    AppendField(row, value);
  }
  AppendField(row, int64_t{IsInLake(family.Position, state.Lake) ? 1 : 0});
  // Age is 0 in the generation the family appeared: born in 3, it is 7 in generation 10.
  AppendField(row, generation - born);
  EndRow(row);
  return row;
}

std::string SplitRow(int64_t generation, const Family& parent, const Family& child) {
  // The child is the row's subject, so heads and place are the child's.
  return EventRow(generation, "split", child, parent.id);
}

std::string MergeRow(int64_t generation, const Family& absorbed, const Family& into) {
  return EventRow(generation, "merge", absorbed, into.id);
}

std::string DeathRow(int64_t generation, const Family& family, bool loneDeath) {
  // A death has no second family, hence the 0 in other_id.
  return EventRow(generation, loneDeath ? "lone_death" : "death", family, 0);
}

}  // namespace ecosim
