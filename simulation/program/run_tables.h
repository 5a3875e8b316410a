// The tables a run writes beside its census when asked: the demography
// ledger (--demography), the events (--events) and the families of every
// K-th generation (--families K). They are written as the run goes, a
// generation at a time, and the step tells them what happens in it as the
// run's StepObserver. Whatever the step wrote of a generation that never
// completes (a divergence, memory running out) is taken back, so that each
// table holds whole generations, as the census log does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/output_file.h"
#include "simulation/model/step_observer.h"
#include "simulation/program/demography_ledger.h"

namespace ecosim {

inline constexpr const char* kLedgerFileName = "demography.csv";
inline constexpr const char* kEventTableFileName = "events.csv";
inline constexpr const char* kFamilyTableFileName = "families.csv";

// Opens the table that will become `path`. Written through a device or a
// FIFO, it keeps the rows that reached it after a failure, as the log does.
// False, with the file's `error` set, when it cannot be created.
bool CreateTable(files::OutputFile& table, const std::string& path);

// The files to write; null for a table not asked for. Each file is
// created and stays owned by the caller.
struct TableFiles {
  files::OutputFile* ledger = nullptr;
  files::OutputFile* events = nullptr;
  files::OutputFile* families = nullptr;
  int64_t familiesEvery = 0;  // with `families`: the K of --families K
};

class RunTables : public StepObserver {
 public:
  RunTables(const TableFiles& files, double timeStep);

  // Puts each table's header.
  void Begin();

  // False, with `*why` set, when the run's family ids no longer fit the
  // tables' 32 bits: the run must end before the state is reported.
  static bool IdsFit(const Ecosystem& state, std::string* why);

  // Puts the rows of generation g, whose state is `state`: the object
  // `state` is the one the run steps, which the step's calls refer to
  // until the next state. The tables are written out a buffer at a time,
  // not at every generation: a write a generation would cost a short
  // run's ledger more than its rows.
  void OnState(int64_t generation, const Ecosystem& state);

  // Takes back what was written of an unfinished generation.
  void DropUnfinishedGeneration();

  void Grew(const Family& family, const GrowthParts& parts, const HeadChange& change) override;
  void Split(const Family& parent, const Family& child) override;
  void Merged(const Family& absorbed, const Family& into) override;

 private:
  void Put(size_t t, std::string_view text);  // counted, so that no generation asks the file
  void PutEvent(const std::string& row);
  int64_t BornIn(FamilyId id) const;
  files::OutputFile* TableFile(size_t t) const;  // ledger, events, families; null when not asked for

  TableFiles files_;
  std::optional<DemographyLedger> ledger_;
  const Ecosystem* state_ = nullptr;
  int64_t stepping_ = 0;  // the generation the step under way makes
  // What each table held after the last whole generation: the events of
  // the step under way, or the rows of a generation that memory ran out
  // in, are taken back to it.
  static constexpr size_t kTables = 3;
  static constexpr size_t kLedger = 0, kEvents = 1, kFamilies = 2;  // TableFile's order
  std::array<uint64_t, kTables> bytesPut_{};
  std::array<uint64_t, kTables> bytesOfWholeGenerations_{};
  // The first id that appeared in each generation in which any did, for
  // the families' ages: ids are given in order of appearance.
  std::vector<std::pair<uint64_t, int64_t>> firstIdOfGeneration_;
  uint64_t idsSeen_ = 0;
};

}  // namespace ecosim
