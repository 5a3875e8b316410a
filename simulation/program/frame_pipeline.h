// The animation coded while the world moves on.
//
// One frame's way from the run to the file:
//
//     Submit(state) --> queue_ --> a coder thread: CodeFrame --> coded_ --> the writer thread --> GIF file
//                                  (state in, GIF bytes out;     (by frame   (appends frames in
//                                  nothing shared)               index)      order, owns the file)
//
// Coders draw, reduce and code frames, several at once; coding a frame is a
// function of its state and the frame options alone (frame_coding.h), so
// which coder takes which frame changes no byte. The writer alone touches
// the file: it appends each coded frame as soon as every frame before it is
// written, with no lock held while it writes. A state is dropped as soon as
// its frame is coded, and a coded frame as soon as it is written.
//
// At most kFramesAheadPerWorker frames per worker are handed over and not
// yet written: when the coders fall behind, Submit waits, so memory does not
// grow with the length of the run. Frames are written in order, so a frame
// that takes long holds back the frames coded after it: while what is held
// is small, up to kMostFramesAheadPerWorker frames are let ahead, so that
// the other coders keep busy behind a slow one (one on a busier core, a
// frame of a crowded state); large states, those of a world grown to many
// families, keep to kFramesAheadPerWorker.
//
// The file's header says whether the animation loops, which it does from
// two frames on, and a run that diverges may end after its first frame: the
// file is begun once a second frame is handed over or the run has ended.
// The first frame is coded meanwhile like any other.
//
// Threads start only as frames wait for them (StartCoder), the writer with
// the first coder: a run of a single frame starts none, and Finish codes and
// writes its frame on the calling thread. With no workers, the submitting
// thread codes and writes every frame itself. Either way the file has one
// writer.
//
// A coder short of memory for a frame hands it back to the queue and ends,
// its working memory freed: the frames go on with the coders left, and with
// the submitting thread once none is. Memory running out there, or for the
// writer, fails the animation (Finish rethrows it), not the run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "files/output_file.h"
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
  // How much lower the coders' priority is than the run's.
  static constexpr int kWorkerNiceness = 5;

  // Writes into `gif`, which must be open and outlive the pipeline.
  // `workers` coder threads at most, 0 for none.
  FramePipeline(files::OutputFile& gif, Config config, FrameStyle style, uint16_t loopCount, int workers);
  // Stops the threads; frames not yet written are dropped.
  ~FramePipeline();
  FramePipeline(const FramePipeline&) = delete;
  FramePipeline& operator=(const FramePipeline&) = delete;

  // Hands over the state of the next frame. Waits while the coders are too
  // far behind, telling `whileWaiting` the count of frames written every
  // tenth of a second meanwhile, on the calling thread; what it throws
  // leaves Submit with the frame dropped. Once a frame has failed, the
  // later ones are dropped.
  void Submit(FrameState state, const std::function<void(int64_t written)>& whileWaiting = {});

  // Waits for every frame to be written and ends the animation; the caller
  // then finishes the file. False, with `*err` set to why the GIF could not
  // be written (the file's error, or which frame the GIF cannot hold). An
  // exception of the coding (std::bad_alloc) is rethrown here.
  // `whileWaiting` is told the count of frames written every tenth of a
  // second while it waits, on the calling thread.
  bool Finish(std::string* err, const std::function<void(int64_t written)>& whileWaiting = {});

  // Coder threads started so far.
  int WorkersStarted() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(coders_.size());
  }

  // The most coder threads at once: lowered when one could not be started,
  // or ended short of memory.
  int MostWorkers() {
    std::lock_guard lock(mutex_);
    return maxWorkers_;
  }

  // Frames written so far; any thread may ask.
  int64_t Written() const { return writtenCount_.load(std::memory_order_relaxed); }

 private:
  struct Job {
    int64_t index;
    FrameState state;
  };

  int64_t FramesAheadAllowed() const;
  bool SubmitterMayGoOn() const;
  bool Failed() const;
  bool NextFrameReady() const;
  bool NoCoderLeft() const;
  bool LeftToTheSubmitter() const;
  void StartCoder();
  void CoderLoop();
  bool CodeJob(Job& job, FrameWorkspace& workspace, std::unique_lock<std::mutex>& lock, bool handBack);
  void HandBack(Job& job);
  void Fail(std::exception_ptr thrown);
  void WriterLoop();
  void CodeQueuedHere(std::unique_lock<std::mutex>& lock);
  void WriteReady(std::unique_lock<std::mutex>& lock);
  void WriteNext(std::unique_lock<std::mutex>& lock);
  void WaitForWrites(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done,
                     const std::function<void(int64_t written)>& whileWaiting);
  void StopThreads();

  files::OutputFile& gif_;  // written by one thread: writer_ once started, else the submitting one
  const Config config_;
  const FrameStyle style_;
  const uint16_t loopCount_;
  int maxWorkers_;  // lowered when a thread cannot be started, or a coder ends short of memory
  std::vector<std::thread> coders_;
  int handedBack_ = 0;  // coders that ended short of memory
  std::thread writer_;
  FrameWorkspace inlineWorkspace_;  // the submitting thread's, while no coder runs

  std::mutex mutex_;
  std::condition_variable jobReady_;      // a job was queued, or the threads must stop
  std::condition_variable nextReady_;     // NextFrameReady(), or a failure, or the threads must stop
  std::condition_variable frameWritten_;  // SubmitterMayGoOn(), so also everything written
  std::deque<Job> queue_;
  std::map<int64_t, CodedFrame> coded_;  // coded and waiting for the frames before them
  int64_t submitted_ = 0;
  int64_t written_ = 0;
  size_t heldBytes_ = 0;  // of the states queued or being coded, and of the coded frames not written
  std::atomic<int64_t> writtenCount_ = 0;  // written_, for Written()
  int idle_ = 0;
  bool finishing_ = false;
  // Set under the lock; coders also read it between bands, without the
  // lock, to drop the frame they are coding.
  std::atomic<bool> stopping_ = false;
  bool fileFailed_ = false;  // the file's error is read once the writer has stopped
  std::string problem_;      // a frame the GIF cannot hold: the earliest,
  int64_t problemFrame_ = 0;  // which is this one
  std::exception_ptr thrown_;
};

}  // namespace ecosim
