// The spread of a census over its runs, read from seeded census files and
// checked against quantiles the test computes itself; census files that
// are not sound are refused with the line at fault.
#include "simulation/sweep/census_quantiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <fstream>
#include <iterator>

#include "simulation/sweep/divergence_table.h"
#include "tests/census_fixture.h"
#include "tests/temp_folder.h"

namespace ecosim::sweep {
namespace {

using ecosim_test::FixtureSet;
using ecosim_test::TempFolder;

// Gathers the sets in the order the reader hands them over. A refused file marks the test as
// failed but still returns whatever had arrived, so callers assert the number of sets before they
// index into the result.
std::vector<SetSpread> Read(const std::string& path, std::vector<std::string>& keys,
                            size_t exactValueLimit = kExactValueLimit) {
  std::vector<SetSpread> sets;
  std::string error;
  // A fatal ASSERT is not possible in a function that returns a value, hence EXPECT with the
  // reader's error as its message.
  EXPECT_TRUE(ReadCensusSpread(
      path, keys, [&](SetSpread&& set) { sets.push_back(std::move(set)); }, &error, exactValueLimit))
      << error;
  return sets;
}

// The reader's quantiles are compared generation by generation with ones computed from the values
// the fixture kept. Sets 0 and 1 differ only in their time step and sets 1 and 2 only in the swept
// value, so either difference must be enough to start a new set.
TEST(CensusSpread, ExactQuantilesOverTheRunsStillRunning) {
  TempFolder folder;
  const std::vector<std::string> keys = {"species.wolf.GrowthRate"};
  const std::vector<FixtureSet> fixture = {
      {40, "0.1", {"-0.02"}, 31, false}, {40, "0.5", {"-0.02"}, 24, true}, {40, "0.5", {"0"}, 1, false}};
  ecosim_test::CensusValues values = ecosim_test::WriteCensus(folder.Inside("census.csv"), keys, fixture, 11);
  std::vector<std::string> readKeys;
  std::vector<SetSpread> sets = Read(folder.Inside("census.csv"), readKeys);
  EXPECT_EQ(readKeys, keys);
  ASSERT_EQ(sets.size(), 3u);
  for (size_t s = 0; s < sets.size(); ++s) {
    SCOPED_TRACE("set " + std::to_string(s));
    // A set is identified by numGens, the time step, the constant 0 and 1000 the fixture writes in
    // each row, and then its swept values. The two leading columns vary from run to run and are no
    // part of it.
    EXPECT_EQ(sets[s].arguments,
              (std::vector<std::string>{"40", fixture[s].timeStep, "0", "1000", fixture[s].swept[0]}));
    EXPECT_EQ(sets[s].runs, static_cast<uint64_t>(fixture[s].runs));
    // The largest set here has 31 runs of 41 generations with 6 series, 7626 values, and must
    // still be held exactly under the default limit.
    EXPECT_FALSE(sets[s].sketched);
    // Every generation some run reached, and no other.
    size_t reached = 0;
    while (reached < values[s].size() && !values[s][reached][0].empty()) ++reached;
    ASSERT_EQ(sets[s].generations.size(), reached);
    for (const GenerationSpread& g : sets[s].generations) {
      const auto& expected = values[s][static_cast<size_t>(g.generation)];
      // Each row carries all six series, so the count of the first one is the number of runs that
      // reached this generation.
      ASSERT_EQ(g.running, expected[0].size()) << "generation " << g.generation;
      for (size_t series = 0; series < kQuantileSeries; ++series) {
        for (size_t q = 0; q < kQuantileLevels.size(); ++q) {
          double want = ecosim_test::Type7Quantile(expected[series], kQuantileLevels[q]);
          // The tolerance is relative, but never below 1e-9, since the fixture writes zeros, for
          // which a purely relative one would leave no room.
          ASSERT_NEAR(g.quantiles[series][q], want, 1e-9 * std::max(1.0, want))
              << "generation " << g.generation << " series " << series << " level " << kQuantileLevels[q];
        }
        // Both definitions of the median agree: with 24 values the rank is 0.5 * 23 = 11.5, which
        // weights the values at 11 and 12 equally, just as the textbook mean does.
        ASSERT_NEAR(g.quantiles[series][kMedian], ecosim_test::TextbookMedian(expected[series]),
                    1e-9 * (1 + g.quantiles[series][kMedian]));
      }
    }
  }
  // The diverging set thins out: fewer runs at its end than at its start.
  EXPECT_EQ(sets[1].generations.front().running, 24u);
  // Run r, counted from 0, ends at generation 40 - (r * 7919 % 41), so run 0 alone reaches
  // generation 40 while all 24 have a generation 0.
  EXPECT_LT(sets[1].generations.back().running, 24u);
}

// 1001 generations are more than the plotted 400: every third is kept.
TEST(CensusSpread, ALongRunKeepsEveryKthGeneration) {
  TempFolder folder;
  ecosim_test::CensusValues values =
      ecosim_test::WriteCensus(folder.Inside("census.csv"), {}, {{1000, "0.1", {}, 5, false}}, 3);
  std::vector<std::string> keys;
  std::vector<SetSpread> sets = Read(folder.Inside("census.csv"), keys);
  ASSERT_EQ(sets.size(), 1u);
  // Keeping every second generation would leave 501, still over 400. Every third gives 0, 3, ...,
  // 999, which is 334, and generation 1000 is dropped.
  ASSERT_EQ(sets[0].generations.size(), 334u);
  for (size_t i = 0; i < sets[0].generations.size(); ++i) {
    const GenerationSpread& g = sets[0].generations[i];
    ASSERT_EQ(g.generation, static_cast<int64_t>(3 * i));
    ASSERT_EQ(g.running, 5u);
    // With five runs the median is the third sorted value itself, with no interpolation, so
    // near-exact equality can be asked for.
    ASSERT_DOUBLE_EQ(g.quantiles[0][kMedian], ecosim_test::TextbookMedian(values[0][3 * i][0]));
  }
}

// Past its limit a set is sketched: every quantile lies within 0.5% of the
// order statistic of rank ⌊q·(n − 1)⌋, and 0 is exact. The next set, small,
// is exact again.
TEST(CensusSpread, ASetPastTheExactLimitIsSketchedWithinItsBound) {
  TempFolder folder;
  ecosim_test::CensusValues values = ecosim_test::WriteCensus(
      folder.Inside("census.csv"), {}, {{30, "0.1", {}, 301, true}, {30, "0.2", {}, 3, false}}, 5);
  std::vector<std::string> keys;
  // The first set writes 4826 rows of six values, 28956 in all, far past the limit of 5000. The
  // second holds 3 * 31 * 6 = 558.
  std::vector<SetSpread> sets = Read(folder.Inside("census.csv"), keys, 5000);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_TRUE(sets[0].sketched);
  EXPECT_FALSE(sets[1].sketched);
  for (const GenerationSpread& g : sets[0].generations) {
    for (size_t series = 0; series < kQuantileSeries; ++series) {
      std::vector<double> sorted = values[0][static_cast<size_t>(g.generation)][series];
      std::sort(sorted.begin(), sorted.end());
      for (size_t q = 0; q < kQuantileLevels.size(); ++q) {
        // No interpolation here: the sketch is held to a single order statistic. At generation 0,
        // with 301 values, the median is compared with the one at index 150.
        double want =
            sorted[static_cast<size_t>(std::floor(kQuantileLevels[q] * static_cast<double>(sorted.size() - 1)))];
        // The bound scales with the wanted value, so a wanted 0 must come out as exactly 0. The
        // factor just above 1 only absorbs rounding in the comparison.
        ASSERT_LE(std::fabs(g.quantiles[series][q] - want), kSketchAccuracy * want * (1 + 1e-12))
            << "generation " << g.generation << " series " << series << " level " << kQuantileLevels[q];
      }
    }
  }
}

TEST(CensusSpread, RefusesWhatIsNotACensusNamingTheLine) {
  const std::string header = std::string(kCensusHeader) + "\n";
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"", "\" is empty"},
      {"id,seed\n", "does not start with a census header"},
      {header + "1,1,9,0.1,0,1,0,1,2,3,4,5\n", "line 2: has 12 fields, not 13"},
      {header + "1,1,9,0.1,0,1,x,1,2,3,4,5,6\n", "line 2: its generation is not a whole number"},
      {header + "1,1,9,0.1,0,1,0,1,2,many,4,5,6\n", "line 2: its deer is not a number"},
      {header + "1,1,9,0.1,0,1,1,1,2,3,4,5,6\n", "line 2: run 1 has generation 1 where 0 belongs"},
      {header + "1,1,1,0.1,0,1,0,1,2,3,4,5,6\n1,1,1,0.1,0,1,1,1,2,3,4,5,6\n1,1,1,0.1,0,1,2,1,2,3,4,5,6\n",
       "line 4: generation 2 lies past numGens"},
      {header + "1,1,9,0.1,0,1,0,1,2,3,4,5,6\n1,1,9,0.2,0,1,1,1,2,3,4,5,6\n", "line 3: run 1 changes its arguments"},
      {header + "1,1,9,0.1,0,1,0,1,2,3,4,5,6\n2,1,9,0.2,0,1,0,1,2,3,4,5,6\n3,1,9,0.1,0,1,0,1,2,3,4,5,6\n",
       "line 4: the runs of an argument set do not stand together"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    // The stream is a temporary that closes at the end of this statement, so the text is in the
    // file before the reader opens it.
    std::ofstream(folder.Inside("census.csv"), std::ios::binary) << c.text;
    std::vector<std::string> keys;
    std::string error;
    EXPECT_FALSE(ReadCensusSpread(
        folder.Inside("census.csv"), keys, [](SetSpread&&) {}, &error))
        << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_NE(error.find("census.csv"), std::string::npos) << error;
  }
}

// gzip bytes of `text`, as zlib's own writer makes them.
std::string Gzipped(const std::string& text, const std::string& scratch) {
  gzFile file = gzopen(scratch.c_str(), "wb");
  gzwrite(file, text.data(), static_cast<unsigned>(text.size()));
  // Closing flushes the remaining data and writes the gzip trailer, so it has to come before the
  // file is read back.
  gzclose(file);
  std::ifstream in(scratch, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What no census is ends the reading with one line, at once and in little
// memory: a line longer than any row (here 64 MiB of zeros in a small
// gzip), bytes after the gzip stream that are not another member, a FIFO
// or a device. Two members one after the other are sound gzip and read as
// one census.
TEST(CensusSpread, RefusesWhatNoCensusIsAndReadsGzipMembersInTurn) {
  TempFolder folder;
  const std::string scratch = folder.Inside("scratch.gz");
  const std::string header = std::string(kCensusHeader) + "\n";
  const std::string rows = "1,1,9,0.1,0,1,0,1,2,3,4,5,6\n1,1,9,0.1,0,1,1,1,2,3,4,5,6\n";
  const std::string zipped = Gzipped(header + rows, scratch);
  struct Case {
    std::string bytes;
    std::string message;  // empty: read as a census of 1 set
  };
  // The long inputs contain no line break, one from the first byte and one after a sound header. A
  // lone 0x1f is the first byte of a gzip member but not a whole one. Cutting four bytes removes
  // only the length at the end of the trailer, so all the text can be unpacked and the stream is
  // still incomplete. The last case is plain text, which is read without gzip.
  const Case cases[] = {
      {Gzipped(std::string(64 << 20, '\0'), scratch), "holds a line longer than 1 MiB"},
      {Gzipped(header + std::string(64 << 20, '1'), scratch), "holds a line longer than 1 MiB"},
      {zipped + "junk", "bytes that are not gzip follow its gzip stream"},
      {zipped + "\x1f", "bytes that are not gzip follow its gzip stream"},
      {zipped + std::string(100, '\0'), "bytes that are not gzip follow its gzip stream"},
      {zipped.substr(0, zipped.size() - 4), "its gzip stream was cut short"},
      {Gzipped(header, scratch) + Gzipped(rows, scratch), ""},
      {header + rows, ""},
  };
  for (const Case& c : cases) {
    std::ofstream(folder.Inside("census.csv"), std::ios::binary | std::ios::trunc) << c.bytes;
    std::vector<std::string> keys;
    std::string error;
    int sets = 0;
    bool read = ReadCensusSpread(folder.Inside("census.csv"), keys, [&sets](SetSpread&&) { ++sets; }, &error);
    EXPECT_EQ(read, c.message.empty()) << c.message;
    // A refused file must hand over no set at all, even where sound rows come before the fault, as
    // with the bytes appended to a complete stream.
    EXPECT_EQ(sets, read ? 1 : 0);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  ASSERT_EQ(mkfifo(folder.Inside("fifo").c_str(), 0600), 0);
  // Neither source ever reports an end: the device yields zeros forever, and a plain open of a
  // FIFO for reading waits for a writer that never comes. The reader must therefore refuse them by
  // file type, or this test hangs.
  for (const std::string& notAFile : {std::string("/dev/zero"), folder.Inside("fifo")}) {
    std::vector<std::string> keys;
    std::string error;
    EXPECT_FALSE(ReadCensusSpread(notAFile, keys, [](SetSpread&&) {}, &error));
    EXPECT_NE(error.find("cannot be read: it is not a regular file"), std::string::npos) << error;
  }
}

// With no run counted a rate would be 0 / 0, so the rate and both interval bounds stay empty.
// Their commas remain, which keeps the tally's 3 under left_out, the last of 11 columns.
TEST(DivergenceCsv, ASetWithNoRunCountedHasNoRate) {
  SetTally tally{{"9", "0.1", "0", "1", {"none"}}, 3, 0, 0};
  EXPECT_EQ(DivergenceCsvRow(tally), "9,0.1,0,1,none,0,0,,,,3");
  EXPECT_EQ(DivergenceCsvHeader({"feeding.crowding_floor"}),
            "numGens,timeStep,canvasWidth,imageFrequency,feeding.crowding_floor,runs,diverged,rate,interval_low,"
            "interval_high,left_out");
}

}  // namespace
}  // namespace ecosim::sweep
