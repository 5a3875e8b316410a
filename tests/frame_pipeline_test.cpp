// Frames coded on worker threads while the run goes on: the GIF's bytes are
// those of the frames drawn and written one after another, for any number
// of workers and frames, and a failing file stops the workers cleanly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gifhelper/gif.h"
#include "files/output_file.h"
#include "simulation/frames/frames.h"
#include "simulation/model/random.h"
#include "simulation/model/step.h"
#include "simulation/program/frame_pipeline.h"
#include "tests/program_runner.h"

namespace ecosim {
namespace {

Config WithWidth(int64_t width) { return {width, {255, 255, 255, 255}, {173, 216, 230, 0}}; }

// The states of a seeded run, each different from the one before.
std::vector<FrameState> RunStates(int count) {
  SeedRandom(21);
  std::vector<FrameState> states;
  RunEcosystem(InitializeEcosystem(), count - 1, 0.5,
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

}  // namespace
}  // namespace ecosim
