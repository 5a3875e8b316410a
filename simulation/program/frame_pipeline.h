// The animation coded while the world moves on, on the run's worker pool.
//
// One frame's way from the run to the file:
//
//     Submit(state) --> pool.Post: CodeFrame on whichever  --> its future, in --> the run's thread appends
//                       thread is free (state in, GIF        pending_, in       it to the GIF file, in order
//                       bytes out; nothing shared)           frame order
//
// Every call is made on the run's thread, which owns the file as it owns the
// log: it takes the coded frames in order, as each one's turn comes, and
// writes them. Coding a frame is a function of its state and the frame
// options alone (frame_coding.h), so which thread codes which frame changes
// no byte; each thread codes with a workspace of its own. A state is dropped
// as soon as its frame is coded, and a coded frame as soon as it is written.
//
// At most kFramesAheadPerThread frames per thread of the pool are handed
// over and not yet written: at the limit, Submit writes the frames before
// it until half of them are left, coding those no worker has taken yet
// itself, so memory does not grow with the length of the run and every
// core stays busy when frames are the run's main work. It waits for a
// worker's frame only at the limit: below it, the run goes on. Frames are written in order, so
// a frame that takes long holds back the frames coded after it: while the
// states held are small, up to kMostFramesAheadPerThread frames are let
// ahead, so that the workers keep busy behind a slow one; large states,
// those of a world grown to many families, keep to kFramesAheadPerThread.
//
// The file's header says whether the animation loops, which it does from
// two frames on, and a run that diverges may end after its first frame: the
// first frame is coded on the run's thread as it comes (a run of one frame
// then starts no thread) and written once a second one is handed over or
// the run has ended.
//
// A worker short of memory for a frame frees its workspace and hands the
// state back with the frame's turn; the run's thread codes it then. Memory
// running out on the run's thread, while it codes or writes, fails the
// animation (Finish rethrows it), not the run.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/output_file.h"
#include "simulation/frames/draw_config.h"
#include "simulation/frames/frames.h"
#include "simulation/model/worker_pool.h"
#include "simulation/program/frame_coding.h"

namespace ecosim {

// A frame's GIF blocks, from its graphic control extension to the end of
// its image data, or why it has none.
struct CodedFrame {
  std::vector<uint8_t> bytes;
  std::string problem;  // the GIF cannot hold the frame: why
  bool cutShort = false;  // its coding stopped early: the pipeline was stopping, or gave up
  // A worker had no memory to code it: its state, to be coded on the run's
  // thread.
  std::optional<FrameState> handedBack;
};

class FramePipeline {
 public:
  static constexpr int64_t kFramesAheadPerThread = 2;
  static constexpr int64_t kMostFramesAheadPerThread = 8;
  // The bytes of states held below which frames are let ahead beyond
  // kFramesAheadPerThread.
  static constexpr size_t kHeldBytesForMoreFramesAhead = size_t{4} << 20;

  // Writes into `gif`, which must be open and outlive the pipeline, coding
  // on `pool`, whose owner's thread makes every call. Once `givingUp`
  // holds (the run is interrupted), which any thread may ask, the frames
  // being coded stop at their next band and the animation fails, as a
  // write to a reader that never reads gives up.
  FramePipeline(files::OutputFile& gif, Config config, FrameStyle style, uint16_t loopCount, WorkerPool& pool,
                std::function<bool()> givingUp = {});
  // Frames not yet written are dropped; those being coded stop at their
  // next band.
  ~FramePipeline();
  FramePipeline(const FramePipeline&) = delete;
  FramePipeline& operator=(const FramePipeline&) = delete;

  // Hands over the state of the next frame, and writes the frames whose
  // turn has come. Waits while too many frames are ahead, telling
  // `whileWaiting` the count of frames written at least every tenth of a
  // second it waits; what it throws leaves Submit with the frame dropped.
  // Once the animation has failed, the later frames are dropped.
  void Submit(FrameState state, const std::function<void(int64_t written)>& whileWaiting = {});

  // Writes every frame and ends the animation; the caller then finishes
  // the file. False, with `*err` set to why the GIF could not be written
  // (the file's error, or which frame the GIF cannot hold). Memory running
  // out (std::bad_alloc) is rethrown here. `whileWaiting` is told as
  // Submit's is.
  bool Finish(std::string* err, const std::function<void(int64_t written)>& whileWaiting = {});

  int64_t Written() const { return written_; }

  // What the frames' threads share: kept by each task, so that a task that
  // outlives the pipeline (the run interrupted) still has it.
  struct Coder;

 private:
  bool Failed() const { return fileFailed_ || !problem_.empty() || thrown_; }
  int64_t FramesAheadAllowed() const;
  bool NextFrameWritable() const;
  void WriteNext();
  void CatchUp(int64_t left, int64_t waitFrom, const std::function<void(int64_t written)>& whileWaiting);
  void Fail(std::exception_ptr thrown);

  files::OutputFile& gif_;
  const int64_t width_;
  const uint16_t loopCount_;
  WorkerPool& pool_;
  std::shared_ptr<Coder> coder_;
  // The frames handed over and not yet written, oldest first, with the
  // bytes of their states.
  struct Pending {
    std::future<CodedFrame> coded;
    size_t stateBytes;
  };
  std::deque<Pending> pending_;
  int64_t submitted_ = 0;
  int64_t written_ = 0;
  size_t heldBytes_ = 0;  // of the states of the pending frames
  bool finishing_ = false;
  bool fileFailed_ = false;
  // Why the animation fails, but for the file's error: the earliest frame
  // the GIF cannot hold, or "interrupted".
  std::string problem_;
  std::exception_ptr thrown_;
};

}  // namespace ecosim
