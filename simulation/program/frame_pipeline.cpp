#include "simulation/program/frame_pipeline.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "gifhelper/gif_blocks.h"
#include "gifhelper/palette.h"

namespace ecosim {

FramePipeline::FramePipeline(gifhelper::OutputFile& gif, Config config, FrameStyle style, uint16_t loopCount,
                             int workers)
    : gif_(gif), config_(config), style_(std::move(style)), loopCount_(loopCount), maxWorkers_(std::max(workers, 0)) {}

FramePipeline::~FramePipeline() { StopWorkers(); }

void FramePipeline::StopWorkers() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  jobReady_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

bool FramePipeline::Failed() const { return !gif_.error.empty() || !problem_.empty() || thrown_; }

namespace {

size_t StateBytes(const FrameState& state) { return state.families.capacity() * sizeof(FamilyGlyph); }

}  // namespace

int64_t FramePipeline::FramesAheadAllowed() const {
  const int64_t workers = std::max(maxWorkers_, 1);
  return (heldBytes_ < kHeldBytesForMoreFramesAhead ? kMostFramesAheadPerWorker : kFramesAheadPerWorker) * workers;
}

// Once the frames ahead reach the limit, the submitting thread waits until
// half of them are written rather than for each one: it is woken once for
// several frames, and the workers still have frames queued meanwhile.
// It also goes on, to code the frames itself, once no worker is left.
bool FramePipeline::SubmitterMayGoOn() const {
  return Failed() || submitted_ - written_ <= FramesAheadAllowed() / 2 || CodedHere();
}

// Whether the frames queued are the calling thread's to code: no worker
// was started for them, or none is left.
bool FramePipeline::CodedHere() const { return !queue_.empty() && (workers_.empty() || maxWorkers_ == 0); }

// Memory running out here ends the animation (it is rethrown at Finish),
// not the run.
void FramePipeline::Submit(FrameState state) {
  std::unique_lock lock(mutex_);
  try {
    if (submitted_ - written_ >= FramesAheadAllowed()) frameWritten_.wait(lock, [&] { return SubmitterMayGoOn(); });
    if (Failed()) return;
    Job job{submitted_++, std::move(state)};
    heldBytes_ += StateBytes(job.state);
    WriteReady();  // a first frame coded already can go now that a second one comes
    queue_.push_back(std::move(job));
    StartWorkerIfFramesWait();
    if (maxWorkers_ == 0) return CodeQueuedHere(lock);
    jobReady_.notify_one();
  } catch (const std::bad_alloc&) {
    Fail(lock);
  }
}

// Codes the queued frames in order on the calling thread.
void FramePipeline::CodeQueuedHere(std::unique_lock<std::mutex>& lock) {
  while (!queue_.empty() && !Failed()) {
    Job job = std::move(queue_.front());
    queue_.pop_front();
    Code(job, inlineCoding_, lock, false);
  }
}

// Keeps the first failure, under the lock, and wakes whoever waits.
void FramePipeline::Fail(std::unique_lock<std::mutex>& lock) {
  if (!lock.owns_lock()) lock.lock();
  if (!thrown_) thrown_ = std::current_exception();
  frameWritten_.notify_all();
}

// Threads are started only as frames wait for them: a frame may wait for
// the next one to be handed over, so a run of one frame starts none (Finish
// codes it), and a run whose frames are coded as fast as they come no more
// than it needs.
void FramePipeline::StartWorkerIfFramesWait() {
  if (static_cast<size_t>(idle_) + 1 >= queue_.size() || static_cast<int>(workers_.size()) >= maxWorkers_) return;
  try {
    workers_.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // No more threads for this process: the frames go on with those that
    // started, or on the submitting thread when none did.
    maxWorkers_ = static_cast<int>(workers_.size()) - retired_;
  }
}

void FramePipeline::Work() {
  // Frames have room to lag behind: the run, whose time step is what every
  // later frame waits for, goes first where the two share a core. On Linux
  // a thread has a niceness of its own.
#ifdef __linux__
  const id_t self = static_cast<id_t>(gettid());
  const int niceness = getpriority(PRIO_PROCESS, self);  // the run's own, inherited
  (void)setpriority(PRIO_PROCESS, self, std::min(niceness + kWorkerNiceness, 19));
#endif
  FrameCoding work;
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    jobReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    if (!Failed() && !Code(job, work, lock, true)) return;
  }
}

// Codes one frame without the lock, then writes what is ready; what goes
// wrong fails the animation. A worker without the memory to code a frame
// (`handOver`) gives the frame back and ends, leaving the frames to those
// that have it, or to the submitting thread once none is left; returns
// false then.
bool FramePipeline::Code(Job& job, FrameCoding& work, std::unique_lock<std::mutex>& lock, bool handOver) try {
  lock.unlock();
  CodedFrame frame;
  frame.width = frame.height = config_.CanvasWidth;
  gifhelper::GifSink sink{frame.bytes, {}};  // the whole frame kept until its turn to be written
  std::string problem;
  std::exception_ptr thrown;
  try {
    problem = CodeFrame(job.state, config_, style_, work, gifhelper::mapOfColorIndices, sink);
  } catch (const std::bad_alloc&) {
    if (handOver) return HandOver(job, lock);
    thrown = std::current_exception();
  } catch (...) {
    thrown = std::current_exception();
  }
  const size_t stateBytes = StateBytes(job.state);
  job.state = {};  // the state is not needed once its frame is coded
  lock.lock();
  heldBytes_ -= stateBytes;
  if (thrown && !thrown_) thrown_ = thrown;
  if (!problem.empty() && problem_.empty()) problem_ = "frame " + std::to_string(job.index) + " " + problem;
  if (!Failed()) {
    heldBytes_ += frame.bytes.size();
    coded_.emplace(job.index, std::move(frame));
  }
  WriteReady();
  if (SubmitterMayGoOn()) frameWritten_.notify_all();  // which Finish's wait for the last frame implies
  return true;
} catch (const std::bad_alloc&) {
  Fail(lock);
  return true;
}

bool FramePipeline::HandOver(Job& job, std::unique_lock<std::mutex>& lock) {
  lock.lock();
  queue_.push_front(std::move(job));
  ++retired_;
  maxWorkers_ = static_cast<int>(workers_.size()) - retired_;
  jobReady_.notify_one();
  frameWritten_.notify_all();
  return false;
}

// Writes the coded frames that follow the last one written, in order.
// Called under the lock, so one thread at a time writes the file.
void FramePipeline::WriteReady() {
  while (!Failed()) {
    auto next = coded_.find(written_);
    if (next == coded_.end()) return;
    const CodedFrame& frame = next->second;
    if (written_ == 0) {
      if (submitted_ < 2 && !finishing_) return;  // whether it loops is not known yet
      gifhelper::WriteHeader(gif_.pending, static_cast<uint16_t>(frame.width), static_cast<uint16_t>(frame.height));
      if (submitted_ >= 2) gifhelper::WriteLoopingExtension(gif_.pending, loopCount_);
    }
    gif_.pending.insert(gif_.pending.end(), frame.bytes.begin(), frame.bytes.end());
    gifhelper::WriteOutWhenFull(gif_);
    heldBytes_ -= frame.bytes.size();
    coded_.erase(next);
    ++written_;
    writtenCount_.store(written_, std::memory_order_relaxed);
  }
}

std::string FramePipeline::Finish(const std::function<void(int64_t written)>& onWritten) {
  std::unique_lock lock(mutex_);
  finishing_ = true;
  WriteReady();
  // A frame that never had a worker started for it (a run of one frame) is
  // coded here. Once workers run, this thread leaves them the rest: as a
  // coder beside them it would only share their cores, with cold caches and
  // tables of its own to fill.
  const auto done = [this] { return Failed() || written_ == submitted_; };
  while (!done()) {
    if (CodedHere()) {
      CodeQueuedHere(lock);
      continue;
    }
    if (frameWritten_.wait_for(lock, std::chrono::milliseconds(100), [&] { return done() || CodedHere(); })) continue;
    if (!onWritten) continue;
    const int64_t written = written_;
    lock.unlock();
    onWritten(written);
    lock.lock();
  }
  lock.unlock();
  StopWorkers();
  if (thrown_) std::rethrow_exception(thrown_);
  if (!problem_.empty()) return problem_;
  if (!gif_.error.empty()) return gif_.error;
  if (submitted_ > 0) gifhelper::WriteTrailer(gif_.pending);
  return "";
}

}  // namespace ecosim
