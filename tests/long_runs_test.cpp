// Long and extreme runs of the built program, in the optimised build only:
// each must end in a complete run or a reported divergence, never in a crash,
// a hang or outputs that disagree.
#include <gtest/gtest.h>

#include "tests/program_checks.h"

namespace ecosim_test {
namespace {

struct ExtremeRun {
  std::vector<std::string> args;
  int64_t frameSide;
};

TEST(LongRuns, EndCompleteOrDivergedWithAgreeingOutputs) {
  const ExtremeRun cases[] = {
      {{"100000", "0.5", "20", "1000"}, 20},
      {{"100000", "0", "20", "1000"}, 20},  // nothing moves; plants grow past the range of a double
      {{"300", "1e300", "40", "1"}, 40},
      {{"300", "-5", "40", "1"}, 40},
      {{"200", "0.5", "0", "1"}, 0},
      {{"200", "0.5", "1", "1"}, 1},
      {{"1999", "0.01", "1000", "1"}, 1000},  // 2,000 frames of 1000 x 1000 pixels
  };
  for (const ExtremeRun& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2] + " " + c.args[3]);
    TempFolder folder;
    Outcome outcome = RunEcosim(c.args, folder.path());
    int64_t frequency = std::stoll(c.args[3]);
    if (outcome.exitStatus == 3) {
      std::smatch m;
      static const std::regex diverged(
          R"(ecosim: the \w+ head count passed the 64-bit range in generation (\d+); the run ends at generation (\d+) of (\d+) \(seed (\d+); add --seed \4 to replay it\)\n)");
      ASSERT_TRUE(std::regex_match(outcome.err, m, diverged)) << outcome.err;
      int64_t last = std::stoll(m[2]);
      EXPECT_EQ(std::stoll(m[1]), last + 1);
      EXPECT_EQ(m[3], c.args[0]);
      ExpectAgreeingOutputs(outcome, folder, last, frequency, {kSaved, kDrawn});
    } else {
      ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
      EXPECT_EQ(outcome.err, "");
      ExpectAgreeingOutputs(outcome, folder, std::stoll(c.args[0]), frequency, {kSaved, kDrawn, kCompleted});
    }
    GifSummary gif = ReadGifBlocks(ReadFile(folder.path() / kGif));
    EXPECT_EQ(gif.width, c.frameSide);
  }
}

}  // namespace
}  // namespace ecosim_test
