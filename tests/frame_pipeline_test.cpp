// Frames coded on the run's worker pool while the run goes on: the GIF's
// bytes are those of the frames drawn and written one after another, for
// any number of threads and frames, a failing file stops the coding
// cleanly, a worker short of memory hands its frame back, and a run
// waiting for frames still looks up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "canvas/recording.h"
#include "gifhelper/reference_gif.h"
#include "files/output_file.h"
#include "simulation/frames/reference_frames.h"
#include "simulation/model/run_context.h"
#include "simulation/model/step.h"
#include "simulation/model/worker_pool.h"
#include "simulation/program/frame_pipeline.h"
#include "tests/program_runner.h"
#include "tests/failing_new.h"

// Memory running out, made to order: this program's allocations of
// `failingSize` bytes, or of `failingFrom` bytes or more, fail while
// `failuresLeft` counts down (a thread's band of pixels, taken as it codes
// its first frame, has a size nothing else here asks for; the GIF's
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

std::string ThroughThePipeline(const std::vector<FrameState>& states, Config config, int threads) {
  files::OutputFile memory;  // no descriptor: keeps every byte
  {
    WorkerPool pool(threads);
    FramePipeline frames(memory, config, {}, gifhelper::GifTiming{}.loopCount, pool);
    for (const FrameState& state : states) frames.Submit(state);
    std::string error;
    EXPECT_TRUE(frames.Finish(&error)) << error;
  }
  return std::string(memory.pending.begin(), memory.pending.end());
}

std::string Bytes(const files::OutputFile& memory) { return std::string(memory.pending.begin(), memory.pending.end()); }

// A state whose frame takes long to code: `glyphs` glyphs against a run's
// few dozen.
FrameState Crowded(int64_t glyphs) {
  FrameState crowded = RunStates(1).front();
  crowded.families.clear();
  for (int64_t i = 0; i < glyphs; ++i) {
    FamilyGlyph glyph;
    glyph.Size = 1 + i % 400;
    glyph.Position = {static_cast<double>(i * 37 % 500), static_cast<double>(i * 91 % 500)};
    glyph.look = static_cast<Look>(i % 6);
    crowded.families.push_back(glyph);
  }
  return crowded;
}

// Of zero, one, two and more frames (the header's loop flag depends on
// whether there are two or more), on one thread and on several.
TEST(FramePipeline, WritesTheBytesOfFramesCodedOneAfterAnother) {
  const std::vector<FrameState> run = RunStates(12);
  for (int frames : {0, 1, 2, 12}) {
    const std::vector<FrameState> states(run.begin(), run.begin() + frames);
    for (int64_t width : {0, 1, 37}) {
      const std::string reference = WrittenOneAfterAnother(states, WithWidth(width));
      for (int threads : {1, 2, 4}) {
        EXPECT_EQ(ThroughThePipeline(states, WithWidth(width), threads), reference)
            << frames << " frames of " << width << " pixels on " << threads << " threads";
      }
    }
  }
}

// A frame far slower to code than the ones after it (a crowded state:
// 40,000 glyphs against a few dozen), so that the other threads code the
// later frames while it is still coded, and they wait for it: the file
// takes every frame in order all the same.
TEST(FramePipeline, FramesCodedBeforeAnEarlierOneWaitForIt) {
  std::vector<FrameState> states = RunStates(8);
  states[1] = Crowded(40000);
  const std::string reference = WrittenOneAfterAnother(states, WithWidth(120));
  EXPECT_EQ(ThroughThePipeline(states, WithWidth(120), 3), reference);
}

// A run of one frame codes it on the run's thread and starts no worker;
// more frames do start the pool's workers.
TEST(FramePipeline, ARunOfOneFrameStartsNoThread) {
  const std::vector<FrameState> run = RunStates(6);
  for (int frames : {0, 1, 2, 6}) {
    WorkerPool pool(2);
    files::OutputFile memory;
    FramePipeline pipeline(memory, WithWidth(40), {}, gifhelper::GifTiming{}.loopCount, pool);
    for (int i = 0; i < frames; ++i) pipeline.Submit(run[static_cast<size_t>(i)]);
    std::string error;
    EXPECT_TRUE(pipeline.Finish(&error)) << error;
    EXPECT_EQ(pool.started(), frames >= 2) << frames << " frames";
  }
}

// Workers still coding when the file fails: no frame after the failure is
// written, Finish reports the file's error and returns, and the pool ends
// with no task left running (the test would hang in its destructor).
TEST(FramePipeline, AFailingFileStopsTheCodingAndIsReported) {
  const std::vector<FrameState> run = RunStates(40);
  for (int threads : {1, 2, 4}) {
    ecosim_test::TempFolder folder;
    const std::string path = (folder.path() / "full.gif").string();
    ecosim_test::fs::create_symlink("/dev/full", path);
    files::OutputFile gif;
    ASSERT_TRUE(files::CreateOutputFile(gif, path));
    WorkerPool pool(threads);
    FramePipeline frames(gif, WithWidth(300), {}, gifhelper::GifTiming{}.loopCount, pool);
    for (const FrameState& state : run) frames.Submit(state);
    std::string error;
    EXPECT_FALSE(frames.Finish(&error));
    EXPECT_EQ(error, "No space left on device") << threads << " threads";
  }
}

// A thread's band of pixels made to fail: on a worker, which frees its
// workspace and hands its frame back to be coded on the run's thread, with
// the same bytes, as often as it happens; on the run's thread, which codes
// the first frame, the animation fails (Finish rethrows) and every thread
// still ends.
TEST(FramePipeline, AWorkerShortOfMemoryHandsItsFrameBack) {
  const std::vector<FrameState> run = RunStates(12);
  constexpr int64_t kWidth = 200;
  const std::string reference = WrittenOneAfterAnother(run, WithWidth(kWidth));
  const size_t band = static_cast<size_t>(kWidth * std::min(canvas::BandRows(kWidth), kWidth) * 4);
  struct Case {
    int threads;
    int failures;
    bool onTheRunsThread;  // armed before the first frame, which the run's thread codes
  };
  for (const Case c : {Case{2, 1, false}, Case{3, 2, false}, Case{2, 4, false}, Case{1, 1, true}, Case{3, 1, true}}) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.failures) + " failures" +
                 (c.onTheRunsThread ? " on the run's thread" : ""));
    files::OutputFile memory;
    WorkerPool pool(c.threads);
    FramePipeline frames(memory, WithWidth(kWidth), {}, gifhelper::GifTiming{}.loopCount, pool);
    failingSize = band;
    if (c.onTheRunsThread) failuresLeft = c.failures;
    for (size_t i = 0; i < run.size(); ++i) {
      frames.Submit(run[i]);
      if (i == 0 && !c.onTheRunsThread) failuresLeft = c.failures;
    }
    std::string error;
    if (c.onTheRunsThread) {
      EXPECT_THROW(frames.Finish(&error), std::bad_alloc);
    } else {
      // The workers, not the run's thread, come to the failures: it takes
      // no frame before Finish.
      for (int i = 0; i < 1000 && failuresLeft > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_EQ(failuresLeft, 0);
      EXPECT_TRUE(frames.Finish(&error)) << error;
      EXPECT_TRUE(Bytes(memory) == reference);
    }
    failuresLeft = 0;
    failingSize = 0;
  }
}

// The GIF's buffer short of memory for the next frame, on the run's thread,
// which writes the file: the animation fails (Finish rethrows) rather than
// the program, and every thread still ends.
TEST(FramePipeline, TheFileShortOfMemoryFailsTheAnimation) {
  const std::vector<FrameState> run = RunStates(200);
  constexpr int64_t kWidth = 64;
  // Far above the threads' band and anything else but the buffer, which
  // passes it before the last frame.
  constexpr size_t kBufferGrown = 64 << 10;
  ASSERT_GT(WrittenOneAfterAnother(run, WithWidth(kWidth)).size(), 2 * kBufferGrown);
  ASSERT_LT(static_cast<size_t>(kWidth * std::min(canvas::BandRows(kWidth), kWidth) * 4), kBufferGrown / 2);
  for (int threads : {1, 2, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    files::OutputFile memory;  // no descriptor: its buffer grows with every frame
    WorkerPool pool(threads);
    FramePipeline frames(memory, WithWidth(kWidth), {}, gifhelper::GifTiming{}.loopCount, pool);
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

// At most so many frames are ahead of the file: the run's thread waits
// for the frames before them (coding those no worker has taken) before it
// takes more, so that memory does not grow with the length of the run.
TEST(FramePipeline, FramesAheadAreBounded) {
  const std::vector<FrameState> run = RunStates(12);
  for (int threads : {1, 2, 3}) {
    files::OutputFile memory;
    WorkerPool pool(threads);
    FramePipeline frames(memory, WithWidth(60), {}, gifhelper::GifTiming{}.loopCount, pool);
    for (int64_t submitted = 0; submitted < 200; ++submitted) {
      frames.Submit(run[static_cast<size_t>(submitted) % run.size()]);
      ASSERT_LE(submitted + 1 - frames.Written(), FramePipeline::kMostFramesAheadPerThread * threads)
          << threads << " threads";
    }
    std::string error;
    EXPECT_TRUE(frames.Finish(&error)) << error;
    EXPECT_EQ(frames.Written(), 200);
  }
}

// While the run's thread waits for a frame a worker codes (a crowded one,
// which takes far more than a tenth of a second), it tells its caller
// every tenth of a second (where the run looks for an interruption); what
// the caller throws leaves Finish, and the coding stops (the test would
// hang in the pool's destructor otherwise).
TEST(FramePipeline, WaitingForAFrameLooksUpAndCanBeLeft) {
  const std::vector<FrameState> run = RunStates(2);
  struct Interruption {};
  WorkerPool pool(2);
  files::OutputFile memory;
  int looks = 0;
  int64_t writtenWhileWaiting = -1;
  {
    FramePipeline frames(memory, WithWidth(400), {}, gifhelper::GifTiming{}.loopCount, pool);
    frames.Submit(run[0]);
    frames.Submit(Crowded(40000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // for the worker to take it
    std::string error;
    EXPECT_THROW(frames.Finish(&error,
                               [&](int64_t written) {
                                 writtenWhileWaiting = written;
                                 ++looks;
                                 throw Interruption{};
                               }),
                 Interruption);
    EXPECT_EQ(looks, 1);
    EXPECT_EQ(writtenWhileWaiting, frames.Written());
    EXPECT_EQ(frames.Written(), 1);
  }
}

// A frame being coded once the pipeline is told to give up (the run is
// interrupted) stops at its next band, on whichever thread: the animation
// fails, "interrupted", rather than the run waiting for a crowded frame.
TEST(FramePipeline, CodingGivesUpWhenAsked) {
  const std::vector<FrameState> run = RunStates(2);
  static std::atomic<bool> givingUp = false;
  for (int threads : {1, 2}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    givingUp = false;
    WorkerPool pool(threads);
    files::OutputFile memory;
    FramePipeline frames(memory, WithWidth(400), {}, gifhelper::GifTiming{}.loopCount, pool,
                         [] { return givingUp.load(); });
    frames.Submit(run[0]);  // coded as it comes
    givingUp = true;
    frames.Submit(Crowded(100000));
    std::string error;
    EXPECT_FALSE(frames.Finish(&error));
    EXPECT_EQ(error, "interrupted");
    EXPECT_EQ(frames.Written(), 1);
  }
}

// A GIF that no one reads (a FIFO whose reader reads nothing): the run's
// thread, which writes it, waits in the write until the process gives up
// waiting, as an interrupted run's does; the animation then fails, the
// later frames are dropped, and Finish says why.
TEST(FramePipeline, AWriteThatWaitsForAReaderCanBeGivenUp) {
  static std::atomic<bool> givingUp = false;
  files::GiveUpWaitingWhen([] { return givingUp.load(); });
  const std::vector<FrameState> run = RunStates(12);
  for (int threads : {1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    givingUp = false;
    ecosim_test::TempFolder folder;
    const std::string path = (folder.path() / "unread.gif").string();
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);  // there, but never reads
    ASSERT_GE(reader, 0);
    files::OutputFile gif;
    ASSERT_TRUE(files::CreateOutputFile(gif, path)) << gif.error;
    constexpr int64_t kSubmitted = 2000;  // far more than the FIFO holds
    std::thread interruption([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      givingUp = true;
    });
    {
      WorkerPool pool(threads);
      FramePipeline frames(gif, WithWidth(400), {}, gifhelper::GifTiming{}.loopCount, pool);
      for (int64_t submitted = 0; submitted < kSubmitted; ++submitted) {
        frames.Submit(run[static_cast<size_t>(submitted) % run.size()]);
      }
      std::string error;
      EXPECT_FALSE(frames.Finish(&error));
      EXPECT_EQ(error, "interrupted");
      EXPECT_LT(frames.Written(), kSubmitted);
    }
    interruption.join();
    close(reader);
  }
  files::GiveUpWaitingWhen(nullptr);
}

}  // namespace
}  // namespace ecosim
