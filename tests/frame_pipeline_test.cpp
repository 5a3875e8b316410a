// Frames coded on worker threads while the run goes on: the GIF's bytes are
// those of the frames drawn and written one after another, for any number
// of workers and frames, a failing file stops the workers cleanly, a coder
// short of memory hands its frame back, and a run waiting for frames still
// looks up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "canvas/recording.h"
#include "gifhelper/reference_gif.h"
#include "files/output_file.h"
#include "simulation/frames/reference_frames.h"
#include "simulation/model/run_context.h"
#include "simulation/model/step.h"
#include "simulation/program/frame_pipeline.h"
#include "tests/program_runner.h"
#include "tests/failing_new.h"

// Memory running out, made to order: this program's allocations of
// `failingSize` bytes, or of `failingFrom` bytes or more, fail while
// `failuresLeft` counts down (a frame coder's band of pixels, taken as it
// codes its first frame, has a size nothing else here asks for; the GIF's
// buffer, grown as frames are appended, comes to sizes nothing else here
// reaches). Unarmed, these are the usual malloc and free. Every form the
// sanitizers would otherwise pair differently is replaced.
namespace {
std::atomic<size_t> failingSize = 0;
std::atomic<size_t> failingFrom = SIZE_MAX;
std::atomic<int> failuresLeft = 0;

bool FailsNow(size_t size) {
  if (size != failingSize.load(std::memory_order_relaxed) && size < failingFrom.load(std::memory_order_relaxed)) {
    return false;
  }
  int left = failuresLeft.load();
  while (left > 0 && !failuresLeft.compare_exchange_weak(left, left - 1)) {
  }
  return left > 0;
}

}  // namespace

bool AllocationFails(size_t size) { return FailsNow(size); }

namespace ecosim {
namespace {

Config WithWidth(int64_t width) { return {width, {255, 255, 255, 255}, {173, 216, 230, 0}}; }

// The states of a seeded run, each different from the one before.
std::vector<FrameState> RunStates(int count) {
  RunContext run(21);
  std::vector<FrameState> states;
  RunEcosystem(InitializeEcosystem(run.random), run, count - 1, 0.5,
               [&](int64_t, const Ecosystem& state) { states.emplace_back(state); });
  return states;
}

// The reference: every frame drawn whole and written by the GIF writer.
std::string WrittenOneAfterAnother(const std::vector<FrameState>& states, Config config) {
  ecosim_test::TempFolder folder;
  const std::string name = (folder.path() / "reference").string();
  std::string error;
  EXPECT_TRUE(gifhelper::ImagesToGIF(AnimateSystem(states, config, 1), name, &error)) << error;
  return ecosim_test::ReadFile(name + ".out.gif");
}

std::string ThroughThePipeline(const std::vector<FrameState>& states, Config config, int workers) {
  files::OutputFile memory;  // no descriptor: keeps every byte
  {
    FramePipeline frames(memory, config, {}, gifhelper::GifTiming{}.loopCount, workers);
    for (const FrameState& state : states) frames.Submit(state);
    std::string error;
    EXPECT_TRUE(frames.Finish(&error)) << error;
  }
  return std::string(memory.pending.begin(), memory.pending.end());
}

TEST(FramePipeline, WritesTheBytesOfFramesCodedOneAfterAnother) {
  const std::vector<FrameState> run = RunStates(12);
  for (int frames : {0, 1, 2, 12}) {
    const std::vector<FrameState> states(run.begin(), run.begin() + frames);
    for (int64_t width : {0, 1, 37}) {
      const std::string reference = WrittenOneAfterAnother(states, WithWidth(width));
      for (int workers : {0, 1, 3}) {
        EXPECT_EQ(ThroughThePipeline(states, WithWidth(width), workers), reference)
            << frames << " frames of " << width << " pixels on " << workers << " workers";
      }
    }
  }
}

// A first frame far slower to code than the ones after it (a crowded
// state: 40,000 glyphs against a few dozen), so that the other coders code
// the later frames while the first is still coded, and they wait for it:
// the file takes every frame in order all the same.
TEST(FramePipeline, FramesCodedBeforeAnEarlierOneWaitForIt) {
  std::vector<FrameState> states = RunStates(8);
  FrameState& crowded = states.front();
  crowded.families.clear();
  for (int64_t i = 0; i < 40000; ++i) {
    FamilyGlyph glyph;
    glyph.Size = 1 + i % 400;
    glyph.Position = {static_cast<double>(i * 37 % 500), static_cast<double>(i * 91 % 500)};
    glyph.look = static_cast<Look>(i % 6);
    crowded.families.push_back(glyph);
  }
  const std::string reference = WrittenOneAfterAnother(states, WithWidth(120));
  EXPECT_EQ(ThroughThePipeline(states, WithWidth(120), 3), reference);
}

// A thread is started only for a frame that waits behind another one: a
// run of one frame codes it on the finishing thread, and more frames start
// no more workers than allowed.
TEST(FramePipeline, StartsWorkersOnlyForFramesThatWait) {
  const std::vector<FrameState> run = RunStates(6);
  for (int frames : {0, 1, 2, 6}) {
    const std::vector<FrameState> states(run.begin(), run.begin() + frames);
    const std::string reference = WrittenOneAfterAnother(states, WithWidth(40));
    files::OutputFile memory;
    FramePipeline pipeline(memory, WithWidth(40), {}, gifhelper::GifTiming{}.loopCount, 2);
    for (const FrameState& state : states) pipeline.Submit(state);
    std::string error;
    EXPECT_TRUE(pipeline.Finish(&error)) << error;
    EXPECT_EQ(std::string(memory.pending.begin(), memory.pending.end()), reference) << frames << " frames";
    const int started = pipeline.WorkersStarted();
    EXPECT_LE(started, frames <= 1 ? 0 : 2) << frames << " frames";
  }
}

// Workers still coding when the file fails: no frame after the failure is
// written, Finish reports the file's error and returns, and the pipeline
// ends with no thread left (the test would hang in the destructor).
TEST(FramePipeline, AFailingFileStopsTheWorkersAndIsReported) {
  const std::vector<FrameState> run = RunStates(40);
  for (int workers : {0, 2, 4}) {
    ecosim_test::TempFolder folder;
    const std::string path = (folder.path() / "full.gif").string();
    ecosim_test::fs::create_symlink("/dev/full", path);
    files::OutputFile gif;
    ASSERT_TRUE(files::CreateOutputFile(gif, path));
    FramePipeline frames(gif, WithWidth(300), {}, gifhelper::GifTiming{}.loopCount, workers);
    for (const FrameState& state : run) frames.Submit(state);
    std::string error;
    EXPECT_FALSE(frames.Finish(&error));
    EXPECT_EQ(error, "No space left on device") << workers << " workers";
  }
}

// Coders short of memory for their first frame's band: each hands its
// frame back and ends, and the frames go on with the coders left, then on
// the submitting thread, with the same bytes. Short on that thread too, the
// animation fails (Finish rethrows) and every thread still ends.
TEST(FramePipeline, ACoderShortOfMemoryHandsItsFrameBack) {
  const std::vector<FrameState> run = RunStates(12);
  constexpr int64_t kWidth = 200;
  const std::string reference = WrittenOneAfterAnother(run, WithWidth(kWidth));
  struct Case {
    int workers;
    int failures;
  };
  for (const Case c : {Case{3, 1}, Case{1, 1}, Case{2, 3}}) {
    SCOPED_TRACE(std::to_string(c.workers) + " workers, " + std::to_string(c.failures) + " failures");
    files::OutputFile memory;
    FramePipeline frames(memory, WithWidth(kWidth), {}, gifhelper::GifTiming{}.loopCount, c.workers);
    failuresLeft = c.failures;
    failingSize = static_cast<size_t>(kWidth * std::min(canvas::BandRows(kWidth), kWidth) * 4);
    for (const FrameState& state : run) frames.Submit(state);
    const int started = frames.WorkersStarted();  // no more start once a frame is handed back
    std::string error;
    if (c.failures > c.workers) {
      EXPECT_THROW(frames.Finish(&error), std::bad_alloc);
    } else {
      EXPECT_TRUE(frames.Finish(&error)) << error;
      EXPECT_TRUE(std::string(memory.pending.begin(), memory.pending.end()) == reference);
      EXPECT_EQ(frames.MostWorkers(), started - c.failures);
      EXPECT_EQ(failuresLeft, 0);
    }
    failingSize = 0;
  }
}

// The GIF's buffer short of memory for the next frame, on the writer thread
// or, with no workers, the submitting one: the animation fails (Finish
// rethrows) rather than the program, and every thread still ends.
TEST(FramePipeline, TheFileShortOfMemoryFailsTheAnimation) {
  const std::vector<FrameState> run = RunStates(200);
  constexpr int64_t kWidth = 64;
  // Far above the coders' band and anything else but the buffer, which
  // passes it before the last frame.
  constexpr size_t kBufferGrown = 64 << 10;
  ASSERT_GT(WrittenOneAfterAnother(run, WithWidth(kWidth)).size(), 2 * kBufferGrown);
  ASSERT_LT(static_cast<size_t>(kWidth * std::min(canvas::BandRows(kWidth), kWidth) * 4), kBufferGrown / 2);
  for (int workers : {0, 1, 3}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    files::OutputFile memory;  // no descriptor: its buffer grows with every frame
    FramePipeline frames(memory, WithWidth(kWidth), {}, gifhelper::GifTiming{}.loopCount, workers);
    failuresLeft = 1;
    failingFrom = kBufferGrown;
    std::string error;
    EXPECT_THROW(
        {
          for (const FrameState& state : run) frames.Submit(state);
          frames.Finish(&error);
        },
        std::bad_alloc);
    failingFrom = SIZE_MAX;
    EXPECT_EQ(failuresLeft, 0);
  }
}

// Writes that cannot go on: the GIF is a FIFO whose reader reads nothing.
// Once the frames ahead reach their limit, Submit waits, and tells its
// caller every tenth of a second meanwhile (where the run looks for an
// interruption); what the caller throws leaves Submit. The pipeline then
// stops its coders and its writer, which gives up waiting on the FIFO as
// an interrupted run's does (the test would hang in the destructor
// otherwise).
TEST(FramePipeline, WaitingForLaggingFramesLooksUpAndCanBeLeft) {
  static std::atomic<bool> givingUp = false;
  files::GiveUpWaitingWhen([] { return givingUp.load(); });
  const std::vector<FrameState> run = RunStates(12);
  struct Interruption {};
  for (int workers : {1, 3}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    givingUp = false;
    ecosim_test::TempFolder folder;
    const std::string path = (folder.path() / "unread.gif").string();
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);  // there, but never reads
    ASSERT_GE(reader, 0);
    files::OutputFile gif;
    ASSERT_TRUE(files::CreateOutputFile(gif, path)) << gif.error;
    constexpr int64_t kMostSubmitted = 100000;
    int64_t submitted = 0;
    int looks = 0;
    int64_t writtenWhileWaiting = -1;
    {
      FramePipeline frames(gif, WithWidth(400), {}, gifhelper::GifTiming{}.loopCount, workers);
      const auto whileWaiting = [&](int64_t written) {
        writtenWhileWaiting = written;
        if (++looks == 3) throw Interruption{};
      };
      try {
        for (; submitted < kMostSubmitted; ++submitted) frames.Submit(run[submitted % run.size()], whileWaiting);
      } catch (const Interruption&) {
        givingUp = true;
      }
      EXPECT_EQ(looks, 3);
      EXPECT_LT(submitted, kMostSubmitted);
      EXPECT_EQ(writtenWhileWaiting, frames.Written());
      EXPECT_GE(submitted - writtenWhileWaiting, FramePipeline::kFramesAheadPerWorker * workers);
    }
    close(reader);
  }
}

}  // namespace
}  // namespace ecosim
