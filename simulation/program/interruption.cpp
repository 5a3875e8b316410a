#include "simulation/program/interruption.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "files/output_file.h"

namespace ecosim {
namespace {

std::atomic<int> interruptingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler writes it");

constexpr char kInterruptedLine[] = "ecosim: interrupted\n";

// Only async-signal-safe calls from here on.
[[noreturn]] void EndNow(int signal) {
  files::RemoveUnfinishedOutputFiles();
  [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, kInterruptedLine, sizeof kInterruptedLine - 1);
  ::_exit(128 + signal);
}

void OnInterrupt(int signal) {
  int none = 0;
  if (interruptingSignal.compare_exchange_strong(none, signal)) return;
  EndNow(none);  // none now holds the first signal
}

void OnClosedPipe(int) {
  const int saved = errno;
  files::RemoveUnfinishedOutputFiles();
  ::signal(SIGPIPE, SIG_DFL);
  ::raise(SIGPIPE);  // held until this handler returns, then ends the program
  errno = saved;
}

void Install(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a write blocked on a slow pipe returns, so the run
  // notices the signal at once.
  action.sa_flags = 0;
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

void CatchInterruptions() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) Install(signal, OnInterrupt);
  Install(SIGPIPE, OnClosedPipe);
  ::signal(SIGXFSZ, SIG_IGN);
  files::GiveUpWaitingWhen([] { return InterruptingSignal() != 0; });
}

int InterruptingSignal() { return interruptingSignal.load(std::memory_order_relaxed); }

void ThrowIfInterrupted() {
  if (InterruptingSignal() != 0) throw Interrupted{};
}

int EndInterruptedRun() {
  std::fflush(stdout);
  std::fputs(kInterruptedLine, stderr);
  return 128 + InterruptingSignal();
}

}  // namespace ecosim
