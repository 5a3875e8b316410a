// Starting the engines' programs (GNU parallel, sbatch, scontrol) and waiting
// for them.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ecosim::sweep {

struct ProcessResult {
  // The exit status; 128 + the signal's number when a signal ended it, as a
  // shell reports it; 127 when the program could not be started.
  int status = 127;
  std::string output;  // standard output, when captured
};

struct ProcessOptions {
  std::filesystem::path folder;  // the working folder; the current one when empty
  bool captureOutput = false;
  // Runs the program in a process group of its own and passes SIGINT,
  // SIGTERM and SIGHUP on to the whole group while it runs, so that stopping
  // the sweep stops the engine and every run it started. A signal that
  // cannot be passed on (SIGKILL) ends this program alone: the program is
  // then sent SIGTERM by the system (PR_SET_PDEATHSIG).
  bool forwardSignals = false;
  // A descriptor the program, and all it starts, inherit: the sweep's lock,
  // which then lives as long as the last of them.
  int inheritedFd = -1;
  // Called with the program's process id once it is started.
  std::function<void(pid_t)> started = nullptr;
  // "NAME=value" entries added to the program's environment.
  std::vector<std::string> environment = {};
};

// Runs argv[0], found on PATH, with the arguments, and waits for it. False,
// with why in `err` and the status 127, when it could not be started or
// waited for; a program that started and failed is a status, not a false.
bool RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options, ProcessResult* result,
                std::string* err);

// Whether a program of this name is on PATH (or is this path).
bool ProgramExists(const std::string& name);

}  // namespace ecosim::sweep
