// Progress of a run on standard error: on a terminal, one line rewritten in
// place at most ten times a second and erased when the run ends; elsewhere
// (with --progress) a plain line at the start, every five seconds and at the
// end. The line is rewritten with a carriage return and blanks, so any
// terminal shows it, and fits the terminal's width so that it never wraps.
// The run sequence calls it from its main thread only, every generation: a
// call costs a store and a countdown, and the clock is read about a hundred
// times a second at most. Work done elsewhere (frames encoded on other
// threads) is passed in as counts.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "simulation/program/options.h"

namespace ecosim {

enum class ProgressStyle {
  Hidden,
  Line,   // one line on a terminal, rewritten in place
  Plain,  // whole lines, for a file or a pipe
};

// Where the progress goes and how.
struct ProgressSetup {
  ProgressStyle style = ProgressStyle::Hidden;
  int fd = 2;
  // Standard output is the same terminal: the line is erased before census
  // lines are written there, and drawn again after.
  bool sharesTerminalWithOutput = false;
};

// The setup that `mode` asks for, given what standard error and standard
// output are.
ProgressSetup ProgressForStandardError(ProgressMode mode);

// What one report shows.
struct ProgressSnapshot {
  int64_t generation = 0;  // the last generation computed
  int64_t generations = 0;  // numGens
  size_t families = 0;      // alive in that generation
  double elapsedSeconds = 0;
  double remainingSeconds = -1;  // below 0: no estimate yet
  int64_t framesEncoded = 0;
  int64_t frames = 0;  // frames the GIF will hold
  uint64_t seed = 0;
};

// "generation 120/300, 57 families, 0:12 elapsed, 0:18 left, frames 12/31,
// seed 42": the text of the line, without the control characters.
std::string ProgressText(const ProgressSnapshot& snapshot);

// The same within `columns`, leaving out whole parts, the least needed
// first (the elapsed time, then the families or the frames, whichever
// matters less at the time), so that no number is ever cut short.
std::string ProgressText(const ProgressSnapshot& snapshot, size_t columns);

// "1:05", "12:00:03": minutes and seconds, hours when there are any.
std::string ClockText(double seconds);

// The frames of a run of `numGens` steps that draws every `frequency`-th
// generation.
int64_t FrameCount(int64_t numGens, int64_t frequency);

// The recent time per unit of work (a generation, a frame), and so the time
// that the rest will take.
class Pace {
 public:
  using Clock = std::chrono::steady_clock;
  // `count` units are done at `now`.
  void Update(int64_t count, Clock::time_point now);
  // Seconds until `total` units are done; below 0 before any pace is known.
  double Remaining(int64_t total, Clock::time_point now) const;

 private:
  bool started_ = false;
  int64_t lastCount_ = 0;
  Clock::time_point lastTime_;
  double secondsPerUnit_ = -1;
};

class Progress {
 public:
  using Clock = std::chrono::steady_clock;

  Progress(const ProgressSetup& setup, int64_t generations, int64_t frames, uint64_t seed,
           std::function<Clock::time_point()> now = Clock::now);
  ~Progress() { Finish(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Generation `generation` is computed and holds `families` families.
  void OnGeneration(int64_t generation, size_t families) {
    snapshot_.generation = generation;
    snapshot_.families = families;
    if (--countdown_ <= 0) Tick();
  }

  // Work goes on within a generation (a long time step of a large world).
  void OnWork() {
    if (--countdown_ <= 0) Tick();
  }

  // The simulation has ended (at its last generation or earlier, when it
  // diverged); the GIF holds `frames` frames.
  void OnSimulationEnded(int64_t frames);

  // `encoded` frames of the GIF are written. Encoders on other threads pass
  // their count through the main thread.
  void OnFramesEncoded(int64_t encoded);

  // To be called before anything is written to standard output: erases the
  // line when standard output is the same terminal. It is drawn again at a
  // later call, after a tenth of a second at most.
  void BeforeConsoleOutput() {
    if (setup_.sharesTerminalWithOutput && drawnWidth_ > 0) Erase();
  }

  // Erases the line (a plain line instead tells where the run stands) and
  // shows nothing more; before a message on standard error, and when the
  // run ends.
  void Finish();

 private:
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

  void Tick();
  void Show(Clock::time_point now);
  void Draw();
  void Erase();
  void Write(const std::string& text);

  ProgressSetup setup_;
  std::function<Clock::time_point()> now_;
  ProgressSnapshot snapshot_;
  bool simulationEnded_ = false;
  Clock::time_point start_;
  bool framesStarted_ = false;
  Pace generationPace_;
  Pace framePace_;
  Clock::time_point lastCheck_;
  Clock::time_point lastShown_;
  std::optional<ProgressSnapshot> shown_;  // what the last line showed
  size_t drawnWidth_ = 0;  // characters of the line on the terminal; 0 when none is
  int64_t countdown_ = kNever;
  int64_t stride_ = 1;  // calls between two readings of the clock
};

}  // namespace ecosim
