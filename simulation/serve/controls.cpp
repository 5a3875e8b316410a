/*
 * Turns the page's request bodies into commands and passes them from the server's threads to the
 * run's thread. ParseCommand and ParseRestart check the text; Apply and RequestRestart store the
 * result under the mutex and wake the run, which waits in AwaitTurn between generations or in
 * AwaitRestart after its end. The version number rises with the changes, which is how the event
 * streams notice them.
 */
#include "simulation/serve/controls.h"

#include <charconv>

namespace ecosim::serve {
namespace {

// How often a wait looks at the interruption.
constexpr auto kPoll = std::chrono::milliseconds(20);
// The fastest pace that may be asked for.
constexpr int64_t kMostPace = 1000000;

bool Refuse(std::string* err, std::string reason) {
  *err = std::move(reason);
  return false;
}

}  // namespace

bool ParseCommand(std::string_view body, Command* command, std::string* err) {
  using Kind = Command::Kind;
  if (body == "pause") return *command = {Kind::Pause}, true;
  if (body == "resume") return *command = {Kind::Resume}, true;
  if (body == "step") return *command = {Kind::Step}, true;
  if (body.starts_with("speed ")) {
    std::string_view number = body.substr(6);
    int64_t speed = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), speed);
    // The number must take up the whole rest of the body: "speed 30x" stops at the x and "speed "
    // has no digits, so both are refused.
    if (error == std::errc() && end == number.data() + number.size() && speed >= 0 && speed <= kMostPace) {
      *command = {Kind::Speed, speed};
      return true;
    }
  }
  return Refuse(err, "a control is \"pause\", \"resume\", \"step\" or \"speed N\" (generations a second, 0 to " +
                         std::to_string(kMostPace) + ", 0: as fast as the model goes)");
}

bool ParseRestart(std::string_view body, Restart* restart, std::string* err) {
  *restart = {};
  const size_t firstEnd = body.find('\n');
  const std::string_view first = body.substr(0, firstEnd);
  if (first != "seed keep" && first != "seed new") return Refuse(err, "a restart starts with \"seed keep\" or \"seed new\"");
  restart->newSeed = first == "seed new";
  // `at` stands on the newline before the line to read. In "seed keep\nA=1\nB=2" it starts at 9,
  // the next newline is at 13, and the line is the 3 characters from 10. The last line has no
  // newline after it, which sets `at` to npos and ends the loop.
  for (size_t at = firstEnd; at != std::string_view::npos && at < body.size();) {
    const size_t end = body.find('\n', at + 1);
    const std::string_view line = body.substr(at + 1, end == std::string_view::npos ? end : end - at - 1);
    at = end;
    if (line.empty()) continue;
    if (line.find('=') == std::string_view::npos) return Refuse(err, "a parameter is given as KEY=VALUE, one a line");
    restart->settings.emplace_back(line);
  }
  return true;
}

void Controls::Apply(const Command& command) {
  {
    std::lock_guard lock(mutex_);
    switch (command.kind) {
      case Command::Kind::Pause: paused_ = true; steps_ = 0; break;
      case Command::Kind::Resume: paused_ = false; break;
      // A step also pauses a running model. Steps add up, so two quick ones let two generations
      // through; a pause drops those not yet used.
      case Command::Kind::Step: paused_ = true; ++steps_; break;
      case Command::Kind::Speed: speed_ = command.speed; break;
    }
    ++version_;
  }
  changed_.notify_all();
}

void Controls::RequestRestart(Restart restart) {
  {
    std::lock_guard lock(mutex_);
    // A second request before the run has taken the first replaces it.
    restart_ = std::move(restart);
    ++version_;
  }
  changed_.notify_all();
}

bool Controls::AwaitTurn(const std::function<bool()>& interrupted) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (restart_) return false;
    // Called with the mutex held, so `interrupted` must not call back into this object.
    if (interrupted()) return true;
    // At 10 generations a second the next turn is due 100 ms after the last. Without a limit it is
    // the clock's epoch, which has passed, so the turn comes at once.
    const auto due = speed_ > 0 ? lastTurn_ + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(1.0 / static_cast<double>(speed_)))
                                : Clock::time_point{};
    const auto now = Clock::now();
    if (paused_ && steps_ > 0) {
      --steps_;
      ++version_;
      lastTurn_ = now;
      return true;
    }
    if (!paused_ && now >= due) {
      lastTurn_ = now;
      return true;
    }
    // The wait releases the mutex, so that Apply can get in, and a new pace is used as soon as it
    // wakes this thread. It lasts 20 ms at most because an interruption does not notify
    // `changed_`.
    changed_.wait_until(lock, paused_ ? now + kPoll : std::min(due, now + kPoll));
  }
}

std::optional<Restart> Controls::AwaitRestart(const std::function<bool()>& interrupted) {
  std::unique_lock lock(mutex_);
  while (!restart_) {
    if (interrupted()) return std::nullopt;
    changed_.wait_for(lock, kPoll);
  }
  std::optional<Restart> restart = std::move(restart_);
  // An optional that was moved from still holds a value; without the reset the next run would be
  // told to restart at its first turn.
  restart_.reset();
  // A new run starts as the page left the last: paused or running.
  ++version_;
  return restart;
}

bool Controls::Paused() const {
  std::lock_guard lock(mutex_);
  return paused_;
}

std::string Controls::Describe() const {
  std::lock_guard lock(mutex_);
  return std::string(paused_ ? "paused " : "running ") + std::to_string(speed_);
}

uint64_t Controls::Version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

}  // namespace ecosim::serve
