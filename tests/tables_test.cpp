// The tables of whole runs (--demography, --events, --families K) held to
// each other and to the census log, which is written apart from them: the
// ledger's balance, the families' heads, their parents and the mergers.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "simulation/program/run_tables.h"
#include "tests/program_checks.h"

namespace ecosim_test {
namespace {

constexpr const char* kLedger = "demography.csv";
constexpr const char* kEvents = "events.csv";
constexpr const char* kFamilies = "families.csv";
const std::vector<std::string> kSpecies = {"rabbit", "sheep", "deer", "wolf", "human"};

// A CSV table whose fields hold no commas, read by column name.
struct Table {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;

  size_t Column(const std::string& name) const {
    for (size_t c = 0; c < columns.size(); ++c) {
      if (columns[c] == name) return c;
    }
    ADD_FAILURE() << "no column " << name;
    return 0;
  }
  int64_t Int(size_t row, const std::string& name) const { return std::stoll(rows[row][Column(name)]); }
  const std::string& Text(size_t row, const std::string& name) const { return rows[row][Column(name)]; }
};

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  if (!line.empty() && line.back() == ',') fields.emplace_back();
  return fields;
}

Table ReadTable(const fs::path& path) {
  Table table;
  const std::vector<std::string> lines = Lines(ReadFile(path));
  if (lines.empty()) return table;
  table.columns = Fields(lines[0]);
  for (size_t i = 1; i < lines.size(); ++i) {
    table.rows.push_back(Fields(lines[i]));
    EXPECT_EQ(table.rows.back().size(), table.columns.size()) << path << " line " << i + 1 << ": " << lines[i];
  }
  return table;
}

// Heads of each species by generation, from the census log.
std::map<int64_t, std::map<std::string, int64_t>> Census(const fs::path& log) {
  const Table table = ReadTable(log);
  std::map<int64_t, std::map<std::string, int64_t>> census;
  for (size_t r = 0; r < table.rows.size(); ++r) {
    for (const std::string& species : kSpecies) census[table.Int(r, "Generation")][species] = table.Int(r, species);
  }
  return census;
}

struct SeededRun {
  const char* what;
  std::vector<std::string> args;
  int exitStatus;
};

// Runs of every kind the tables must account for: a calm one, booms and
// crashes of wolves that explode or pass the 64-bit range, predation by
// heads eaten, and contact counted by heads.
const SeededRun kRuns[] = {
    {"calm", {"--seed", "42", "300", "0.1", "20", "100"}, 0},
    {"exploding", {"--seed", "1", "--set", "species.wolf.carrying_capacity=none", "--set",
                   "species.wolf.GrowthRate=2", "16", "0.5", "20", "5"}, 0},
    {"diverging", {"--seed", "1", "--set", "species.wolf.carrying_capacity=none", "--set",
                   "species.wolf.GrowthRate=50", "30", "0.5", "20", "5"}, 3},
    {"predation", {"--seed", "5", "--set", "feeding.predation=holling", "--set", "feeding.handling_time=0.5",
                   "300", "0.1", "20", "50"}, 0},
    {"contact by heads", {"--seed", "7", "--set", "feeding.contact=heads", "--set", "species.wolf.GrowthRate=0.2",
                          "200", "0.2", "20", "50"}, 0},
};

std::vector<std::string> WithTables(std::vector<std::string> args, const std::string& every) {
  args.insert(args.begin(), {"--demography", "--events", "--families", every});
  return args;
}

// Every row: heads at the end = at the start + gained - lost - lone deaths,
// and the start and the end are the census of the generation before and
// of its own. Every generation after 0 that the census has, the ledger has.
void ExpectLedgerBalances(const TempFolder& folder) {
  const auto census = Census(folder.path() / kLog);
  const Table ledger = ReadTable(folder.path() / kLedger);
  ASSERT_EQ(ledger.rows.size(), (census.size() - 1) * kSpecies.size());
  for (size_t r = 0; r < ledger.rows.size(); ++r) {
    SCOPED_TRACE(Lines(ReadFile(folder.path() / kLedger))[r + 1]);
    const int64_t generation = ledger.Int(r, "generation");
    const std::string& species = ledger.Text(r, "species");
    const int64_t start = ledger.Int(r, "heads_start");
    const int64_t end = ledger.Int(r, "heads_end");
    EXPECT_EQ(end, start + ledger.Int(r, "heads_gained") - ledger.Int(r, "heads_lost") - ledger.Int(r, "lone_deaths"));
    EXPECT_EQ(start, census.at(generation - 1).at(species));
    EXPECT_EQ(end, census.at(generation).at(species));
  }
}

// In every family table generation the heads of each species add up to
// the census; each family's parent is the one it split off from, in an
// earlier generation; a family merged away or dead is never seen again.
void ExpectFamiliesAgreeWithEvents(const TempFolder& folder) {
  const auto census = Census(folder.path() / kLog);
  const Table events = ReadTable(folder.path() / kEvents);
  std::map<int64_t, int64_t> parentOf;
  std::map<int64_t, int64_t> gone;  // id -> generation it merged away or died
  for (size_t r = 0; r < events.rows.size(); ++r) {
    const std::string& event = events.Text(r, "event");
    const int64_t id = events.Int(r, "id");
    if (event == "split") {
      EXPECT_TRUE(parentOf.emplace(id, events.Int(r, "other_id")).second) << "id " << id << " split off twice";
    } else {
      EXPECT_TRUE(gone.emplace(id, events.Int(r, "generation")).second) << "id " << id << " ended twice";
    }
  }
  const Table families = ReadTable(folder.path() / kFamilies);
  std::map<int64_t, std::map<std::string, int64_t>> heads;
  std::set<int64_t> seen;
  for (size_t r = 0; r < families.rows.size(); ++r) {
    const int64_t generation = families.Int(r, "generation");
    const int64_t id = families.Int(r, "id");
    heads[generation][families.Text(r, "species")] += families.Int(r, "heads");
    const int64_t parent = families.Int(r, "parent");
    const auto split = parentOf.find(id);
    EXPECT_EQ(split == parentOf.end() ? 0 : split->second, parent) << "family " << id;
    EXPECT_LE(families.Int(r, "age"), generation);
    const auto end = gone.find(id);
    EXPECT_LT(generation, end == gone.end() ? INT64_MAX : end->second) << "family " << id << " seen after its end";
  }
  ASSERT_FALSE(heads.empty());
  for (const auto& [generation, bySpecies] : heads) {
    for (const std::string& species : kSpecies) {
      const auto counted = bySpecies.find(species);
      EXPECT_EQ(counted == bySpecies.end() ? 0 : counted->second, census.at(generation).at(species))
          << species << " in generation " << generation;
    }
  }
}

TEST(Tables, AgreeWithTheCensusAndEachOther) {
  for (const SeededRun& run : kRuns) {
    SCOPED_TRACE(run.what);
    TempFolder folder;
    const Outcome outcome = RunEcosim(WithTables(run.args, "3"), folder.path());
    ASSERT_EQ(outcome.exitStatus, run.exitStatus) << outcome.err;
    ExpectLedgerBalances(folder);
    ExpectFamiliesAgreeWithEvents(folder);
  }
}

// The events of the step that diverged are taken back with it: the table
// ends with the census's last generation.
TEST(Tables, ADivergedRunKeepsWholeGenerations) {
  TempFolder folder;
  const Outcome outcome = RunEcosim(WithTables(kRuns[2].args, "1"), folder.path());
  ASSERT_EQ(outcome.exitStatus, 3) << outcome.err;
  const int64_t last = Census(folder.path() / kLog).rbegin()->first;
  const Table events = ReadTable(folder.path() / kEvents);
  ASSERT_FALSE(events.rows.empty());
  EXPECT_EQ(events.Int(events.rows.size() - 1, "generation"), last);
  const Table families = ReadTable(folder.path() / kFamilies);
  EXPECT_EQ(families.Int(families.rows.size() - 1, "generation"), last);
}

TEST(Tables, AreTheSameForAnyNumberOfThreads) {
  const std::vector<std::string> args = WithTables(kRuns[1].args, "1");
  TempFolder one;
  TempFolder two;
  std::vector<std::string> oneThread = args;
  oneThread.insert(oneThread.begin(), {"--jobs", "1"});
  std::vector<std::string> twoThreads = args;
  twoThreads.insert(twoThreads.begin(), {"--jobs", "2"});
  ASSERT_EQ(RunEcosim(oneThread, one.path()).exitStatus, 0);
  ASSERT_EQ(RunEcosim(twoThreads, two.path()).exitStatus, 0);
  for (const char* table : {kLedger, kEvents, kFamilies}) {
    SCOPED_TRACE(table);
    const std::string written = ReadFile(one.path() / table);
    EXPECT_GT(Lines(written).size(), 50u);
    EXPECT_TRUE(written == ReadFile(two.path() / table));
  }
}

// Generation 0, K, 2K, ... and the last only when it falls on them.
TEST(Tables, FamiliesAreWrittenEveryKthGeneration) {
  TempFolder folder;
  ASSERT_EQ(RunEcosim({"--seed", "42", "--families", "4", "10", "0.1", "20", "100"}, folder.path()).exitStatus, 0);
  const Table families = ReadTable(folder.path() / kFamilies);
  std::set<int64_t> generations;
  for (size_t r = 0; r < families.rows.size(); ++r) generations.insert(families.Int(r, "generation"));
  EXPECT_EQ(generations, (std::set<int64_t>{0, 4, 8}));
  // The starting families are 1, 2, 3, ... in the order they are placed.
  for (size_t r = 0; r < families.rows.size() && families.Int(r, "generation") == 0; ++r) {
    EXPECT_EQ(families.Int(r, "id"), static_cast<int64_t>(r) + 1);
  }
  EXPECT_EQ(folder.Files(), (std::set<std::string>{kLog, kGif, kFamilies}));
}

// A table that cannot be created stops the run before it starts, and
// takes the log's temporary file with it.
TEST(Tables, ATableThatCannotBeCreatedRunsNothing) {
  TempFolder folder;
  fs::create_directory(folder.path() / kEvents);
  const Outcome outcome = RunEcosim({"--events", "10", "0.1", "20", "5"}, folder.path());
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_NE(outcome.err.find("failed to create table file: open events.csv: "), std::string::npos) << outcome.err;
  EXPECT_EQ(folder.Files(), std::set<std::string>{kEvents});
}

}  // namespace
}  // namespace ecosim_test

namespace ecosim_test {
namespace {

// A table that cannot be written (a full disk) is reported like the log,
// costs no other output, and the run ends with status 1.
TEST(Tables, AFullDiskIsReportedAndCostsNoOtherOutput) {
  TempFolder folder;
  fs::create_symlink("/dev/full", folder.path() / kEvents);
  const Outcome outcome = RunEcosim({"--seed", "42", "--events", "--demography", "30", "0.1", "20", "5"}, folder.path());
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(outcome.err, "failed to write events.csv: No space left on device\n");
  EXPECT_EQ(Lines(ReadFile(folder.path() / kLedger)).size(), 1 + 30 * kSpecies.size());
  EXPECT_EQ(Lines(ReadFile(folder.path() / kLog)).size(), 32u);
}

// Ids are 32 bits in a family; the tables refuse to go on past them
// rather than show two families under one id.
TEST(Tables, IdsBeyond32BitsEndTheTables) {
  ecosim::Ecosystem state;
  std::string why;
  state.lastFamilyId = UINT32_MAX;
  EXPECT_TRUE(ecosim::RunTables::IdsFit(state, &why));
  state.lastFamilyId = uint64_t{UINT32_MAX} + 1;
  EXPECT_FALSE(ecosim::RunTables::IdsFit(state, &why));
  EXPECT_EQ(why, "more than 4294967295 families have appeared, more than the tables' family ids tell apart");
}

}  // namespace
}  // namespace ecosim_test
