#include "simulation/program/progress.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <vector>

namespace ecosim {
namespace {

using Duration = std::chrono::duration<double>;

// A terminal line is redrawn at most this often; plain lines come further apart.
constexpr Duration kLineInterval{0.1};
constexpr Duration kPlainInterval{5.0};
// The clock is read about every 5 to 20 ms: the number of calls between two
// readings doubles while they come sooner, and halves while they come later.
constexpr Duration kSoonestCheck{0.005};
constexpr Duration kLatestCheck{0.020};
constexpr int64_t kLongestStride = 1024;
// The pace follows the recent past: a sample weighs in by its length against
// this time, so a run that slows down (families multiply) is followed.
constexpr double kPaceMemorySeconds = 3.0;

bool IsTerminal(int fd, struct stat& info) { return ::isatty(fd) == 1 && ::fstat(fd, &info) == 0; }

size_t TerminalColumns(int fd) {
  struct winsize size = {};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// One part of the line, and how much it matters when the terminal is too
// narrow for all of them: the least needed go first, and the rest are
// never cut, so a seed is never shown short of digits.
struct Field {
  std::string text;
  int weight;
};

std::vector<Field> Fields(const ProgressSnapshot& s) {
  // The frames matter once they are being encoded; before, the families.
  const bool encoding = s.framesEncoded > 0;
  std::vector<Field> fields;
  auto add = [&](int weight, const char* format, auto... values) {
    char text[96];
    std::snprintf(text, sizeof text, format, values...);
    fields.push_back({text, weight});
  };
  add(6, "generation %" PRId64 "/%" PRId64, s.generation, s.generations);
  add(encoding ? 2 : 3, "%zu %s", s.families, s.families == 1 ? "family" : "families");
  add(1, "%s elapsed", ClockText(s.elapsedSeconds).c_str());
  add(4, "%s left", s.remainingSeconds < 0 ? "--:--" : ClockText(s.remainingSeconds).c_str());
  add(encoding ? 3 : 2, "frames %" PRId64 "/%" PRId64, s.framesEncoded, s.frames);
  add(5, "seed %" PRIu64, s.seed);
  return fields;
}

std::string Joined(const std::vector<Field>& fields) {
  std::string line;
  for (const Field& field : fields) line.append(line.empty() ? "" : ", ").append(field.text);
  return line;
}

// Whether two reports tell the same work done, whatever their times.
bool SameWork(const ProgressSnapshot& a, const ProgressSnapshot& b) {
  return a.generation == b.generation && a.families == b.families && a.framesEncoded == b.framesEncoded &&
         a.frames == b.frames;
}

}  // namespace

ProgressSetup ProgressForStandardError(ProgressMode mode) {
  ProgressSetup setup;
  if (mode == ProgressMode::Never) return setup;
  struct stat error, output;
  if (IsTerminal(STDERR_FILENO, error)) {
    setup.style = ProgressStyle::Line;
    setup.sharesTerminalWithOutput = IsTerminal(STDOUT_FILENO, output) && output.st_rdev == error.st_rdev;
  } else if (mode == ProgressMode::Always) {
    setup.style = ProgressStyle::Plain;
  }
  return setup;
}

std::string ClockText(double seconds) {
  const int64_t whole = static_cast<int64_t>(std::max(0.0, std::min(seconds, 3.6e12)) + 0.5);
  char text[48];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%" PRId64 ":%02d:%02d", whole / 3600, static_cast<int>(whole / 60 % 60),
                  static_cast<int>(whole % 60));
  } else {
    std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(whole / 60), static_cast<int>(whole % 60));
  }
  return text;
}

std::string ProgressText(const ProgressSnapshot& snapshot) { return Joined(Fields(snapshot)); }

std::string ProgressText(const ProgressSnapshot& snapshot, size_t columns) {
  // Parts are taken from the most needed down, each where it still fits,
  // and shown in their usual order.
  const std::vector<Field> fields = Fields(snapshot);
  std::vector<size_t> byWeight(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) byWeight[i] = i;
  std::sort(byWeight.begin(), byWeight.end(), [&](size_t a, size_t b) { return fields[a].weight > fields[b].weight; });
  std::vector<bool> taken(fields.size(), false);
  auto line = [&] {
    std::vector<Field> shown;
    for (size_t i = 0; i < fields.size(); ++i)
      if (taken[i]) shown.push_back(fields[i]);
    return Joined(shown);
  };
  for (size_t i : byWeight) {
    taken[i] = true;
    if (line().size() > columns) taken[i] = false;
  }
  return line();
}

int64_t FrameCount(int64_t numGens, int64_t frequency) {
  if (frequency == 0 || numGens < 0) return 0;
  int64_t multiples = numGens / frequency;  // at most numGens in size, so negating cannot overflow
  if (multiples < 0) multiples = -multiples;
  return multiples == std::numeric_limits<int64_t>::max() ? multiples : multiples + 1;
}

Progress::Progress(const ProgressSetup& setup, int64_t generations, int64_t frames, uint64_t seed,
                   std::function<Clock::time_point()> now)
    : setup_(setup), now_(std::move(now)) {
  snapshot_.generations = generations;
  snapshot_.frames = frames;
  snapshot_.seed = seed;
  if (setup_.style == ProgressStyle::Hidden) return;
  start_ = lastCheck_ = lastShown_ = now_();
  // Plain lines go to a file or a pipe, where the first one, at the start,
  // tells the seed at once.
  if (setup_.style == ProgressStyle::Plain) lastShown_ -= std::chrono::duration_cast<Clock::duration>(kPlainInterval);
  generationPace_.Update(0, start_);
  countdown_ = stride_ = 1;
}

void Progress::OnSimulationEnded(int64_t frames) {
  snapshot_.frames = frames;
  simulationEnded_ = true;
  // Frames cost far more than generations: the clock is read again soon.
  if (setup_.style != ProgressStyle::Hidden) countdown_ = stride_ = 1;
}

void Progress::OnFramesEncoded(int64_t encoded) {
  framesStarted_ = true;
  snapshot_.framesEncoded = encoded;
  if (--countdown_ <= 0) Tick();
}

void Progress::Tick() {
  const Clock::time_point now = now_();
  const Duration sinceCheck = now - lastCheck_;
  // Calls are spread so that the clock is read every 5 to 20 ms: twice as
  // many calls after a short gap, in proportion after a long one.
  if (sinceCheck < kSoonestCheck) stride_ = std::min(stride_ * 2, kLongestStride);
  if (sinceCheck > kLatestCheck)
    stride_ = std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(stride_) * kSoonestCheck / sinceCheck));
  lastCheck_ = now;
  countdown_ = stride_;
  if (!simulationEnded_) generationPace_.Update(snapshot_.generation, now);
  if (framesStarted_) framePace_.Update(snapshot_.framesEncoded, now);
  const Duration interval = setup_.style == ProgressStyle::Line ? kLineInterval : kPlainInterval;
  if (now - lastShown_ < interval) return;
  Show(now);
}

void Progress::Show(Clock::time_point now) {
  lastShown_ = now;
  snapshot_.elapsedSeconds = Duration(now - start_).count();
  snapshot_.remainingSeconds = -1;
  if (!simulationEnded_) snapshot_.remainingSeconds = generationPace_.Remaining(snapshot_.generations, now);
  if (framesStarted_)
    snapshot_.remainingSeconds = std::max(snapshot_.remainingSeconds, framePace_.Remaining(snapshot_.frames, now));
  Draw();
  shown_ = snapshot_;
}

void Pace::Update(int64_t count, Pace::Clock::time_point now) {
  if (!started_) {
    started_ = true;
    lastCount_ = count;
    lastTime_ = now;
    return;
  }
  if (count <= lastCount_) return;
  const double seconds = Duration(now - lastTime_).count();
  const double sample = seconds / static_cast<double>(count - lastCount_);
  const double weight = 1 - std::exp(-seconds / kPaceMemorySeconds);
  secondsPerUnit_ = secondsPerUnit_ < 0 ? sample : secondsPerUnit_ + weight * (sample - secondsPerUnit_);
  lastCount_ = count;
  lastTime_ = now;
}

double Pace::Remaining(int64_t total, Pace::Clock::time_point now) const {
  if (secondsPerUnit_ < 0) return -1;
  // A unit already taking longer than the pace sets a slower one.
  const double perUnit = std::max(secondsPerUnit_, Duration(now - lastTime_).count());
  return perUnit * static_cast<double>(std::max<int64_t>(total - lastCount_, 0));
}

void Progress::Draw() {
  // Whatever the census has buffered goes out first, in whole lines, so the
  // progress never lands inside one.
  std::fflush(stdout);
  if (setup_.style == ProgressStyle::Plain)
    return Write(std::string("ecosim: ").append(ProgressText(snapshot_)).append("\n"));
  // One column stays free: a line that fills the last one wraps on some terminals.
  const std::string text = ProgressText(snapshot_, TerminalColumns(setup_.fd) - 1);
  const size_t width = text.size();
  std::string line = "\r";
  line.append(text);
  // Blanks cover what is left of a longer line drawn before.
  if (width < drawnWidth_) line.append(drawnWidth_ - width, ' ');
  Write(line);
  drawnWidth_ = std::max(width, drawnWidth_);
}

void Progress::Erase() {
  std::string blank = "\r";
  blank.append(drawnWidth_, ' ').append("\r");
  Write(blank);
  drawnWidth_ = 0;
}

void Progress::Finish() {
  if (drawnWidth_ > 0) Erase();
  // Plain lines end with one for the whole run, unless the last one shown
  // already tells it.
  if (setup_.style == ProgressStyle::Plain && !(shown_ && SameWork(*shown_, snapshot_))) Show(now_());
  setup_.style = ProgressStyle::Hidden;
  countdown_ = kNever;
}

// A stream that fails (a terminal gone, a closed pipe) ends the progress,
// not the run.
void Progress::Write(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t wrote = ::write(setup_.fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      setup_.style = ProgressStyle::Hidden;
      countdown_ = kNever;
      drawnWidth_ = 0;
      return;
    }
    done += static_cast<size_t>(wrote);
  }
}

}  // namespace ecosim
