#include "simulation/program/frame_pipeline.h"

#include <atomic>
#include <chrono>
#include <utility>

#include "gifhelper/gif_animation.h"
#include "simulation/model/random.h"

namespace ecosim {

struct FramePipeline::Coder {
  Config config;
  FrameStyle style;
  std::function<bool()> givingUp;
  std::vector<FrameWorkspace> workspaces;  // one for each thread of the pool, by its number
  // Set once no frame will be written: coding stops at the next band.
  std::atomic<bool> stopping = false;

  bool GoesOn() const { return !stopping.load(std::memory_order_relaxed) && !(givingUp && givingUp()); }

  // Codes `state` on pool thread `thread`, drawing nothing at random, as
  // a part of a job would not. A worker short of memory frees its
  // workspace and hands the state back; on the owner's thread memory
  // running out is thrown.
  CodedFrame Code(FrameState& state, int thread) {
    const NoRandomDraws likeAPart;
    CodedFrame frame;
    gifhelper::GifSink sink{frame.bytes, [this, &frame] {
                              if (GoesOn()) return true;
                              frame.cutShort = true;
                              return false;
                            }};
    FrameWorkspace& workspace = workspaces[static_cast<size_t>(thread)];
    try {
      CodeFrame(state, config, style, workspace, sink, &frame.problem);
    } catch (const std::bad_alloc&) {
      if (thread == 0) throw;
      workspace = {};
      return {.bytes = {}, .problem = {}, .handedBack = std::move(state)};
    }
    return frame;
  }
};

namespace {

size_t StateBytes(const FrameState& state) { return state.families.capacity() * sizeof(FamilyGlyph); }

// A future that holds `frame` already.
std::future<CodedFrame> Ready(CodedFrame frame) {
  std::promise<CodedFrame> promise;
  promise.set_value(std::move(frame));
  return promise.get_future();
}

bool IsReady(const std::future<CodedFrame>& frame) {
  return frame.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace

FramePipeline::FramePipeline(files::OutputFile& gif, Config config, FrameStyle style, uint16_t loopCount,
                             WorkerPool& pool, std::function<bool()> givingUp)
    : gif_(gif), width_(config.CanvasWidth), loopCount_(loopCount), pool_(pool), coder_(std::make_shared<Coder>()) {
  coder_->config = config;
  coder_->style = std::move(style);
  coder_->givingUp = std::move(givingUp);
  coder_->workspaces.resize(static_cast<size_t>(pool.threads()));
}

FramePipeline::~FramePipeline() { coder_->stopping = true; }

int64_t FramePipeline::FramesAheadAllowed() const {
  const int64_t perThread = heldBytes_ < kHeldBytesForMoreFramesAhead ? kMostFramesAheadPerThread
                                                                      : kFramesAheadPerThread;
  return perThread * pool_.threads();
}

// Memory running out here fails the animation (rethrown by Finish), not the
// run.
void FramePipeline::Submit(FrameState state, const std::function<void(int64_t written)>& whileWaiting) {
  if (Failed()) return;
  try {
    if (const int64_t allowed = FramesAheadAllowed(); static_cast<int64_t>(pending_.size()) >= allowed) {
      CatchUp(allowed / 2, allowed, whileWaiting);
      if (Failed()) return;
    }
    const size_t stateBytes = StateBytes(state);
    std::future<CodedFrame> coded =
        submitted_ == 0 ? Ready(coder_->Code(state, 0))
                        : pool_.Post([coder = coder_, state = std::move(state)](int thread) mutable {
                            return coder->Code(state, thread);
                          });
    pending_.push_back({std::move(coded), stateBytes});
    heldBytes_ += stateBytes;
    ++submitted_;
    while (NextFrameWritable() && IsReady(pending_.front().coded)) WriteNext();
  } catch (const std::bad_alloc&) {
    Fail(std::current_exception());
  }
}

// A frame is pending and the file can take it: the first frame waits until
// the header can say whether the animation loops.
bool FramePipeline::NextFrameWritable() const {
  return !Failed() && !pending_.empty() && (written_ > 0 || submitted_ >= 2 || finishing_);
}

// Writes the next frame, waiting for it to be coded; a state handed back
// is coded here first.
void FramePipeline::WriteNext() {
  CodedFrame frame = pending_.front().coded.get();
  if (frame.handedBack) frame = coder_->Code(*frame.handedBack, 0);
  heldBytes_ -= pending_.front().stateBytes;
  pending_.pop_front();
  if (!frame.problem.empty() || frame.cutShort) {
    problem_ = frame.cutShort ? "interrupted" : "frame " + std::to_string(written_) + " " + frame.problem;
    return Fail(nullptr);
  }
  if (written_ == 0) gifhelper::BeginAnimation(gif_, width_, width_, submitted_, loopCount_);
  if (!gifhelper::AppendFrame(gif_, frame.bytes)) {
    fileFailed_ = true;
    return Fail(nullptr);
  }
  ++written_;
}

// Writes frames until `left` are pending. While the next frame is still
// being coded, this thread codes a frame no worker has taken yet; with none
// left, it waits for the next frame while `waitFrom` or more are pending,
// else it leaves the rest to the workers. `whileWaiting` is told every
// tenth of a second, or after a frame coded here that took longer.
void FramePipeline::CatchUp(int64_t left, int64_t waitFrom, const std::function<void(int64_t written)>& whileWaiting) {
  constexpr std::chrono::milliseconds kLookUpInterval{100};
  auto nextLook = std::chrono::steady_clock::now() + kLookUpInterval;
  while (NextFrameWritable() && static_cast<int64_t>(pending_.size()) > left) {
    const std::future<CodedFrame>& next = pending_.front().coded;
    if (IsReady(next)) {
      WriteNext();
    } else if (!pool_.RunQueuedTask()) {
      if (static_cast<int64_t>(pending_.size()) < waitFrom) return;
      next.wait_until(nextLook);
    }
    if (whileWaiting && std::chrono::steady_clock::now() >= nextLook) {
      whileWaiting(written_);
      nextLook = std::chrono::steady_clock::now() + kLookUpInterval;
    }
  }
}

// Keeps the first exception for Finish to rethrow; the frames still being
// coded stop, and those waiting are dropped.
void FramePipeline::Fail(std::exception_ptr thrown) {
  if (!thrown_) thrown_ = std::move(thrown);
  coder_->stopping = true;
  pending_.clear();
  heldBytes_ = 0;
}

bool FramePipeline::Finish(std::string* err, const std::function<void(int64_t written)>& whileWaiting) {
  finishing_ = true;
  try {
    CatchUp(0, 1, whileWaiting);
  } catch (const std::bad_alloc&) {
    Fail(std::current_exception());
  }
  if (thrown_) std::rethrow_exception(thrown_);
  if (!problem_.empty() || !gif_.error.empty()) {
    *err = problem_.empty() ? gif_.error : problem_;
    return false;
  }
  if (submitted_ > 0) gifhelper::EndAnimation(gif_);
  return true;
}

}  // namespace ecosim
