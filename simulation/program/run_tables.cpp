/*
 * Writes up to three CSV tables while a run steps, into files the caller owns. Begin puts the
 * headers; OnState puts a generation's rows and then marks the bytes put so far; Grew, Split and
 * Merged add what happens in the step that follows, under the generation number OnState set. Text
 * goes out through Put, whose counts DropUnfinishedGeneration needs to cut the files back to the
 * last mark.
 */
#include "simulation/program/run_tables.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <string>

#include "simulation/program/family_tables.h"

namespace ecosim {

bool CreateTable(files::OutputFile& table, const std::string& path) {
  table.afterFailure = files::AfterFailure::KeepWritten;
  return files::CreateOutputFile(table, path);
}

RunTables::RunTables(const TableFiles& files, double timeStep) : files_(files) {
  if (files_.ledger) ledger_.emplace(timeStep);
}

void RunTables::Begin() {
  if (files_.ledger) Put(kLedger, kLedgerHeader);
  if (files_.events) Put(kEvents, kEventTableHeader);
  if (files_.families) Put(kFamilies, kFamilyTableHeader);
}

bool RunTables::IdsFit(const Ecosystem& state, std::string* why) {
  if (state.lastFamilyId <= std::numeric_limits<FamilyId>::max()) return true;
  *why = "more than " + std::to_string(std::numeric_limits<FamilyId>::max()) +
         " families have appeared, more than the tables' family ids tell apart";
  return false;
}

void RunTables::OnState(int64_t generation, const Ecosystem& state) {
  // With idsSeen_ at 5 and lastFamilyId at 8 in generation 3, the entry is (6, 3): ids 6 to 8
  // appeared then. It must be added before the family rows below, whose BornIn looks it up.
  if (state.lastFamilyId > idsSeen_) {
    firstIdOfGeneration_.emplace_back(idsSeen_ + 1, generation);
    idsSeen_ = state.lastFamilyId;
  }
  if (ledger_) {
    Put(kLedger, ledger_->TurnTo(generation, state));
  }
  if (files_.families && generation % files_.familiesEvery == 0) {
    for (const Family& family : state.Families) {
      Put(kFamilies, FamilyRow(generation, state, family, BornIn(family.id)));
    }
  }
  // Marked after the last row is put, so that an exception from a Put above leaves the mark at the
  // generation before.
  bytesOfWholeGenerations_ = bytesPut_;
  state_ = &state;
  stepping_ = generation + 1;
}

void RunTables::DropUnfinishedGeneration() {
  for (size_t t = 0; t < kTables; ++t) {
    files::OutputFile* table = TableFile(t);
    if (table && table->error.empty()) files::CutBackTo(*table, bytesOfWholeGenerations_[t]);
  }
}

files::OutputFile* RunTables::TableFile(size_t t) const {
  const std::array<files::OutputFile*, kTables> tables = {files_.ledger, files_.events, files_.families};
  return tables[t];
}

int64_t RunTables::BornIn(FamilyId id) const {
  // Finds the first entry that starts above the id and steps back one. With entries (1, 0) and (6,
  // 3), id 5 gives generation 0 and id 7 gives 3. An id below the first entry has nothing to step
  // back to, so OnState must have recorded it.
  const auto after = std::upper_bound(firstIdOfGeneration_.begin(), firstIdOfGeneration_.end(), uint64_t{id},
                                      [](uint64_t value, const auto& entry) { return value < entry.first; });
  return std::prev(after)->second;
}

void RunTables::Put(size_t t, std::string_view text) {
  files::PutText(*TableFile(t), text);
  bytesPut_[t] += text.size();
}

void RunTables::PutEvent(const std::string& row) { Put(kEvents, row); }

void RunTables::Grew(const Family& family, const GrowthParts& parts, const HeadChange& change) {
  if (ledger_) ledger_->Grew(IndexOf(family.species->Id), parts, change);
  if (files_.events && change.after == 0) PutEvent(DeathRow(stepping_, family, change.loneDeath));
}

void RunTables::Split(const Family& parent, const Family& child) {
  if (ledger_) ledger_->Split(IndexOf(child.species->Id), child.Size);
  if (files_.events) PutEvent(SplitRow(stepping_, parent, child));
}

void RunTables::Merged(const Family& absorbed, const Family& into) {
  if (ledger_) ledger_->Merged(IndexOf(absorbed.species->Id), absorbed.Size);
  if (files_.events) PutEvent(MergeRow(stepping_, absorbed, into));
}

}  // namespace ecosim
