#include "simulation/sweep/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ecosim::sweep {
namespace {

volatile sig_atomic_t runningChild = 0;

// The program leads a process group of its own, so the signal reaches what
// it started too: GNU parallel passes a signal to the shell of each job but
// not to the ecosim that shell waits for, which would run on and could write
// into a run folder that a resumed sweep is writing afresh.
void ForwardSignal(int signal) {
  if (runningChild > 0) kill(-static_cast<pid_t>(runningChild), signal);
}

constexpr int kForwardedSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Installs the forwarding handlers for the lifetime of the object.
class SignalForwarding {
 public:
  explicit SignalForwarding(bool enabled) : enabled_(enabled) {
    if (!enabled_) return;
    struct sigaction action = {};
    action.sa_handler = ForwardSignal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kForwardedSignals); ++i) sigaction(kForwardedSignals[i], &action, &previous_[i]);
  }
  ~SignalForwarding() {
    runningChild = 0;
    if (!enabled_) return;
    for (size_t i = 0; i < std::size(kForwardedSignals); ++i) sigaction(kForwardedSignals[i], &previous_[i], nullptr);
  }

 private:
  bool enabled_;
  struct sigaction previous_[std::size(kForwardedSignals)] = {};
};

}  // namespace

bool RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options, ProcessResult* result,
                std::string* err) {
  *result = {};
  int pipeEnds[2] = {-1, -1};
  if (options.captureOutput && pipe(pipeEnds) != 0) {
    *err = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  SignalForwarding forwarding(options.forwardSignals);
  pid_t parent = getpid();
  pid_t child = fork();
  if (child == 0) {
    if (options.captureOutput) {
      dup2(pipeEnds[1], STDOUT_FILENO);
      close(pipeEnds[0]);
      close(pipeEnds[1]);
    }
    if (options.forwardSignals) {
      setpgid(0, 0);
      // A parent that died before the request was made is not signalled for.
      if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(127);
    }
    if (options.inheritedFd >= 0) fcntl(options.inheritedFd, F_SETFD, 0);
    for (const std::string& entry : options.environment) putenv(const_cast<char*>(entry.c_str()));
    if (!options.folder.empty() && chdir(options.folder.c_str()) != 0) _exit(127);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (child < 0) {
    *err = std::string("cannot start ") + argv[0] + ": " + std::strerror(errno);
    return false;
  }
  if (options.forwardSignals) setpgid(child, child);  // also here: a signal may come before the child's own call
  runningChild = child;
  if (options.started) options.started(child);
  if (options.captureOutput) {
    close(pipeEnds[1]);
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) != 0) {
      if (got > 0) result->output.append(buffer, static_cast<size_t>(got));
      else if (errno != EINTR) break;
    }
    close(pipeEnds[0]);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      *err = std::string("cannot wait for ") + argv[0] + ": " + std::strerror(errno);
      return false;
    }
  }
  result->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

bool ProgramExists(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    if (access(((folder.empty() ? "." : folder) + "/" + name).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace ecosim::sweep
