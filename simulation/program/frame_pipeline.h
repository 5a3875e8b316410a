// The animation coded while the world moves on.
//
// The run hands over each state that becomes a frame (Submit); worker
// threads draw, reduce and code the frames, several at once, and each
// coded frame is written to the GIF as soon as it and every frame before
// it are done, so the file grows in frame order while the run goes on. At
// most kFramesAheadPerWorker frames per worker are handed over and not yet
// written: when the workers fall behind, Submit waits, so memory does not
// grow with the length of the run. A state is dropped as soon as its frame
// is coded, and a coded frame as soon as it is written.
//
// Frames are written in order, so a frame that takes long holds back the
// frames coded after it: while what is held is small, up to
// kMostFramesAheadPerWorker frames are let ahead, so that the other workers
// keep busy behind a slow one (one on a busier core, a frame of a crowded
// state); large states, those of a world grown to many families, keep to
// kFramesAheadPerWorker.
//
// The first frame's header says whether the animation loops, which it does
// from two frames on: the first frame is written once a second one is
// handed over, or at Finish.
//
// With no workers every frame is coded on the submitting thread, at once.
// With workers, the first thread starts once a frame waits behind another
// one, and a frame that still waits for the first at Finish is coded on the
// calling thread: a run of a single frame starts none.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gifhelper/output_file.h"
#include "simulation/frames/draw_config.h"
#include "simulation/frames/frames.h"
#include "simulation/program/frame_coding.h"

namespace ecosim {

// A frame's GIF blocks, from its graphic control extension to the end of
// its image data, and the frame's size, which the file's header repeats.
struct CodedFrame {
  std::vector<uint8_t> bytes;
  int64_t width = 0;
  int64_t height = 0;
};

class FramePipeline {
 public:
  static constexpr int64_t kFramesAheadPerWorker = 2;
  static constexpr int64_t kMostFramesAheadPerWorker = 8;
  // The bytes of states and coded frames held below which frames are let
  // ahead beyond kFramesAheadPerWorker.
  static constexpr size_t kHeldBytesForMoreFramesAhead = size_t{4} << 20;
  // How much lower the frame workers' priority is than the run's.
  static constexpr int kWorkerNiceness = 5;

  // Writes into `gif`, which must be open and outlive the pipeline.
  FramePipeline(gifhelper::OutputFile& gif, Config config, FrameStyle style, uint16_t loopCount, int workers);
  // Stops the workers; frames not yet written are dropped.
  ~FramePipeline();
  FramePipeline(const FramePipeline&) = delete;
  FramePipeline& operator=(const FramePipeline&) = delete;

  // Hands over the state of the next frame. Waits while the workers are too
  // far behind. Once a frame has failed, the later ones are dropped.
  void Submit(FrameState state);

  // Waits for every frame to be written and ends the animation; the caller
  // then finishes the file. Returns "" or why the GIF could not be written
  // (the file's error, or which frame the GIF cannot hold). An exception of
  // the coding (std::bad_alloc) is rethrown here.
  // `onWritten` is told the count of frames written every tenth of a
  // second while it waits, on the calling thread.
  std::string Finish(const std::function<void(int64_t written)>& onWritten = {});

  // Worker threads started so far.
  int WorkersStarted() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(workers_.size());
  }

  // The most worker threads that code frames at once.
  int MostWorkers() const { return maxWorkers_; }

  // Frames written so far; any thread may ask.
  int64_t Written() const { return writtenCount_.load(std::memory_order_relaxed); }

 private:
  struct Job {
    int64_t index;
    FrameState state;
  };

  int64_t FramesAheadAllowed() const;
  bool SubmitterMayGoOn() const;
  void StartWorkerIfFramesWait();
  void CodeQueuedHere(std::unique_lock<std::mutex>& lock);
  bool CodedHere() const;
  void Fail(std::unique_lock<std::mutex>& lock);
  bool HandOver(Job& job, std::unique_lock<std::mutex>& lock);
  void Work();
  bool Code(Job& job, FrameCoding& work, std::unique_lock<std::mutex>& lock, bool handOver);
  void WriteReady();
  bool Failed() const;
  void StopWorkers();

  gifhelper::OutputFile& gif_;
  const Config config_;
  const FrameStyle style_;
  const uint16_t loopCount_;
  int maxWorkers_;  // lowered when a thread cannot be started, or ends for want of memory
  int retired_ = 0;  // workers ended for want of memory
  std::vector<std::thread> workers_;
  FrameCoding inlineCoding_;  // the submitting thread's, without workers

  std::mutex mutex_;
  std::condition_variable jobReady_;     // a job was queued, or the workers must stop
  std::condition_variable frameWritten_;  // SubmitterMayGoOn(), so also everything written
  std::deque<Job> queue_;
  std::map<int64_t, CodedFrame> coded_;   // coded and waiting for the frames before them
  int64_t submitted_ = 0;
  int64_t written_ = 0;
  size_t heldBytes_ = 0;  // of the states queued or being coded, and of the coded frames not written
  std::atomic<int64_t> writtenCount_ = 0;  // written_, for Written()
  int idle_ = 0;
  bool finishing_ = false;
  bool stopping_ = false;
  std::string problem_;  // a frame the GIF cannot hold
  std::exception_ptr thrown_;
};

}  // namespace ecosim
