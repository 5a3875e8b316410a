#include "simulation/program/frame_pipeline.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "gifhelper/gif_animation.h"

namespace ecosim {

namespace {

size_t StateBytes(const FrameState& state) { return state.families.capacity() * sizeof(FamilyGlyph); }

// Frames have room to lag behind: the run, whose time step is what every
// later frame waits for, goes first where the two share a core. On Linux a
// thread has a niceness of its own.
void LowerThisThreadsPriority(int by) {
#ifdef __linux__
  const id_t self = static_cast<id_t>(gettid());
  const int niceness = getpriority(PRIO_PROCESS, self);  // the run's own, inherited
  (void)setpriority(PRIO_PROCESS, self, std::min(niceness + by, 19));
#else
  (void)by;
#endif
}

}  // namespace

FramePipeline::FramePipeline(files::OutputFile& gif, Config config, FrameStyle style, uint16_t loopCount,
                             int workers)
    : gif_(gif), config_(config), style_(std::move(style)), loopCount_(loopCount), maxWorkers_(std::max(workers, 0)) {}

FramePipeline::~FramePipeline() { StopThreads(); }

void FramePipeline::StopThreads() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  jobReady_.notify_all();
  nextReady_.notify_all();
  for (std::thread& coder : coders_) coder.join();
  if (writer_.joinable()) writer_.join();
  coders_.clear();  // only now: the writer counts the coders as it writes
}

bool FramePipeline::Failed() const { return fileFailed_ || !problem_.empty() || thrown_; }

// The next frame in order is coded, and the file can take it: the first
// frame waits until the header can say whether the animation loops.
bool FramePipeline::NextFrameReady() const {
  return coded_.contains(written_) && (written_ > 0 || submitted_ >= 2 || finishing_);
}

int64_t FramePipeline::FramesAheadAllowed() const {
  const int64_t workers = std::max(maxWorkers_, 1);
  return (heldBytes_ < kHeldBytesForMoreFramesAhead ? kMostFramesAheadPerWorker : kFramesAheadPerWorker) * workers;
}

// Once the frames ahead reach the limit, the submitting thread waits until
// half of them are written rather than for each one: it is woken once for
// several frames, and the coders still have frames queued meanwhile.
// It also goes on, to code the frames itself, once no coder is left.
bool FramePipeline::SubmitterMayGoOn() const {
  return Failed() || submitted_ - written_ <= FramesAheadAllowed() / 2 || LeftToTheSubmitter();
}

// No coder takes frames: none was started (a run of one frame), or every
// one ended short of memory.
bool FramePipeline::NoCoderLeft() const { return static_cast<int>(coders_.size()) == handedBack_; }

bool FramePipeline::LeftToTheSubmitter() const { return !queue_.empty() && NoCoderLeft(); }

// Memory running out here fails the animation (rethrown by Finish), not the
// run.
void FramePipeline::Submit(FrameState state, const std::function<void(int64_t written)>& whileWaiting) {
  std::unique_lock lock(mutex_);
  try {
    if (submitted_ - written_ >= FramesAheadAllowed()) {
      WaitForWrites(lock, [this] { return SubmitterMayGoOn(); }, whileWaiting);
    }
    if (Failed()) return;
    Job job{submitted_++, std::move(state)};
    heldBytes_ += StateBytes(job.state);
    queue_.push_back(std::move(job));
    // Frames may wait for a coder: start one, unless enough are idle.
    if (static_cast<size_t>(idle_) + 1 < queue_.size() && static_cast<int>(coders_.size()) < maxWorkers_) StartCoder();
    if (maxWorkers_ == 0) return CodeQueuedHere(lock);
    jobReady_.notify_one();
    if (submitted_ == 2) nextReady_.notify_one();  // the first frame may be written now
  } catch (const std::bad_alloc&) {
    if (!lock.owns_lock()) lock.lock();
    Fail(std::current_exception());
  }
}

// Keeps the first exception for Finish to rethrow, and wakes every thread
// that waits, so that it sees the failure. The lock is held.
void FramePipeline::Fail(std::exception_ptr thrown) {
  if (!thrown_) thrown_ = std::move(thrown);
  frameWritten_.notify_all();
  nextReady_.notify_one();
}

// Codes the queued frames in order on the calling thread: no coder is
// wanted, or none could be started. It also writes them unless a writer
// thread runs.
void FramePipeline::CodeQueuedHere(std::unique_lock<std::mutex>& lock) {
  while (!queue_.empty() && !Failed()) {
    Job job = std::move(queue_.front());
    queue_.pop_front();
    CodeJob(job, inlineWorkspace_, lock, false);
  }
  if (!writer_.joinable()) WriteReady(lock);
}

// The one place threads are started: the writer with the first coder. A
// thread the system refuses leaves the frames to the coders that started,
// or to the submitting thread when none did (which then also writes them,
// unless the writer started).
void FramePipeline::StartCoder() {
  try {
    if (!writer_.joinable()) writer_ = std::thread([this] { WriterLoop(); });
    coders_.emplace_back([this] { CoderLoop(); });
  } catch (const std::system_error&) {
    maxWorkers_ = static_cast<int>(coders_.size()) - handedBack_;
  }
}

void FramePipeline::CoderLoop() {
  LowerThisThreadsPriority(kWorkerNiceness);
  FrameWorkspace workspace;
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    jobReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    if (!Failed() && !CodeJob(job, workspace, lock, true)) return;  // its memory is freed as it ends
  }
}

// Codes one frame without the lock and keeps it for the writer. A coder
// thread short of memory for it (`handBack`) hands it back instead, and
// returns false: it must end.
bool FramePipeline::CodeJob(Job& job, FrameWorkspace& workspace, std::unique_lock<std::mutex>& lock, bool handBack) {
  lock.unlock();
  CodedFrame frame;
  frame.width = frame.height = config_.CanvasWidth;
  // The whole frame is kept until its turn to be written. Threads that must
  // stop (the run was interrupted, say) drop it at the next band rather
  // than keep the run waiting for a frame that will not be written.
  gifhelper::GifSink sink{frame.bytes, [this] { return !stopping_.load(std::memory_order_relaxed); }};
  std::string problem;
  std::exception_ptr thrown;
  try {
    CodeFrame(job.state, config_, style_, workspace, sink, &problem);
  } catch (const std::bad_alloc&) {
    if (handBack) {
      lock.lock();
      HandBack(job);
      return false;
    }
    thrown = std::current_exception();
  } catch (...) {
    thrown = std::current_exception();
  }
  const size_t stateBytes = StateBytes(job.state);
  job.state = {};  // the state is not needed once its frame is coded
  lock.lock();
  heldBytes_ -= stateBytes;
  // Of frames that cannot be coded, the earliest is named, whichever coder
  // came to it last.
  if (!problem.empty() && (problem_.empty() || job.index < problemFrame_)) {
    problem_ = "frame " + std::to_string(job.index) + " " + problem;
    problemFrame_ = job.index;
  }
  if (thrown && !thrown_) thrown_ = thrown;
  if (stopping_) return true;  // the frame may be cut short, and nothing waits for it
  const size_t codedBytes = frame.bytes.size();
  try {
    if (!Failed()) coded_.emplace(job.index, std::move(frame));
  } catch (const std::bad_alloc&) {
    thrown_ = std::current_exception();
  }
  if (Failed()) {
    Fail(nullptr);  // Submit and Finish stop waiting
    return true;
  }
  heldBytes_ += codedBytes;
  if (job.index == written_) nextReady_.notify_one();
  return true;
}

// Puts the frame back at the head of the queue for the coders left, or the
// submitting thread, and counts its coder out: no coder starts in its place.
// With no room left even to queue it, the frame is lost, and so is the
// animation.
void FramePipeline::HandBack(Job& job) {
  try {
    queue_.push_front(std::move(job));
  } catch (const std::bad_alloc&) {
    heldBytes_ -= StateBytes(job.state);
    Fail(std::current_exception());
  }
  ++handedBack_;
  maxWorkers_ = static_cast<int>(coders_.size()) - handedBack_;
  jobReady_.notify_one();
  frameWritten_.notify_all();
}

void FramePipeline::WriterLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    nextReady_.wait(lock, [this] { return stopping_ || Failed() || NextFrameReady(); });
    if (stopping_ || Failed()) return;
    WriteNext(lock);
  }
}

// Writes the frames that are ready, in order, on the thread that owns the
// file while no writer thread runs.
void FramePipeline::WriteReady(std::unique_lock<std::mutex>& lock) {
  while (!Failed() && NextFrameReady()) WriteNext(lock);
}

// Appends the next frame to the file with the lock released; the caller is
// the file's one writer. The file's buffer short of memory for the frame
// fails the animation.
void FramePipeline::WriteNext(std::unique_lock<std::mutex>& lock) {
  auto next = coded_.extract(written_);
  const CodedFrame& frame = next.mapped();
  const int64_t frames = submitted_;  // enough to say whether the animation loops
  lock.unlock();
  bool appended = false;
  std::exception_ptr thrown;
  try {
    if (next.key() == 0) gifhelper::BeginAnimation(gif_, frame.width, frame.height, frames, loopCount_);
    appended = gifhelper::AppendFrame(gif_, frame.bytes);
  } catch (const std::bad_alloc&) {
    thrown = std::current_exception();
  }
  const size_t bytes = frame.bytes.size();
  next = {};  // freed outside the lock
  lock.lock();
  heldBytes_ -= bytes;
  if (thrown) return Fail(thrown);
  fileFailed_ = !appended;
  ++written_;
  writtenCount_.store(written_, std::memory_order_relaxed);
  if (SubmitterMayGoOn()) frameWritten_.notify_all();  // which Finish's wait for the last frame implies
}

// Waits until `done` holds, letting go of the lock every tenth of a second
// to tell `whileWaiting`.
void FramePipeline::WaitForWrites(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done,
                                  const std::function<void(int64_t written)>& whileWaiting) {
  while (!frameWritten_.wait_for(lock, std::chrono::milliseconds(100), done)) {
    if (!whileWaiting) continue;
    const int64_t written = written_;
    lock.unlock();
    whileWaiting(written);
    lock.lock();
  }
}

bool FramePipeline::Finish(std::string* err, const std::function<void(int64_t written)>& whileWaiting) {
  std::unique_lock lock(mutex_);
  finishing_ = true;
  nextReady_.notify_one();  // the first frame may be written now
  // Frames that no coder takes are coded here, and written while no writer
  // thread runs. While coders run, this thread leaves them the rest: as a
  // coder beside them it would only share their cores, with cold caches.
  const auto done = [this] { return Failed() || written_ == submitted_; };
  while (!done()) {
    if (NoCoderLeft()) CodeQueuedHere(lock);
    WaitForWrites(lock, [&] { return done() || LeftToTheSubmitter(); }, whileWaiting);
  }
  lock.unlock();
  StopThreads();
  if (thrown_) std::rethrow_exception(thrown_);
  if (!problem_.empty() || !gif_.error.empty()) {
    *err = problem_.empty() ? gif_.error : problem_;
    return false;
  }
  if (submitted_ > 0) gifhelper::EndAnimation(gif_);
  return true;
}

}  // namespace ecosim
