// What the page asks of the run: pause, resume, one step at a time, a pace,
// and a new run. The page's requests arrive on the server's threads; the
// run looks at them between generations, on its own thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ecosim::serve {

// A new run asked for: the seed kept or drawn anew, and the parameters
// changed ("KEY=VALUE", as --set takes them), on top of the current run's.
struct Restart {
  bool newSeed = false;
  std::vector<std::string> settings;
};

// One control request's body: "pause", "resume", "step" or "speed N"
// (whole generations a second, 0 for as fast as the model goes). False, with
// `*err` set, for anything else.
struct Command {
  enum class Kind { Pause, Resume, Step, Speed } kind = Kind::Pause;
  int64_t speed = 0;
};
bool ParseCommand(std::string_view body, Command* command, std::string* err);

// A restart request's body: a first line "seed keep" or "seed new", then
// one KEY=VALUE a line. False, with `*err` set, when malformed.
bool ParseRestart(std::string_view body, Restart* restart, std::string* err);

class Controls {
 public:
  // The run starts paused, so that the page is there to see it from its
  // first generation.
  Controls() = default;

  void Apply(const Command& command);
  void RequestRestart(Restart restart);

  // The run's thread, after each generation: waits while paused (a step lets
  // one generation through) and to keep the pace. Returns false at once
  // when a new run was asked for; returns when `interrupted` says so,
  // which is asked every few milliseconds.
  bool AwaitTurn(const std::function<bool()>& interrupted);

  // After a run ended: waits for a new run to be asked for; nothing when
  // `interrupted` says so first.
  std::optional<Restart> AwaitRestart(const std::function<bool()>& interrupted);

  bool Paused() const;
  // "paused" or "running", and the pace: "running 30".
  std::string Describe() const;
  // Counts the changes the page should hear of.
  uint64_t Version() const;

 private:
  using Clock = std::chrono::steady_clock;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool paused_ = true;
  int steps_ = 0;  // generations let through while paused
  int64_t speed_ = 10;  // generations a second; 0: no limit
  std::optional<Restart> restart_;
  uint64_t version_ = 0;
  Clock::time_point lastTurn_{};
};

}  // namespace ecosim::serve
