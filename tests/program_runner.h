// Runs the built ecosim binary in a folder of its own and collects what it
// printed, its exit status and the files it left behind.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/temp_folder.h"

namespace ecosim_test {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Outcome {
  int exitStatus = -1;  // the exit status, or -1 when a signal ended the program
  int signal = 0;
  std::string out;
  std::string err;
};

struct RunOptions {
  // Where standard output goes instead of being collected, e.g. "/dev/full".
  std::optional<std::string> stdoutPath;
  // Run as this user and group instead (only when the test runs as root).
  std::optional<uid_t> asUser;
  // The most address space the program may take, in bytes.
  std::optional<rlim_t> memoryLimit;
  // Start the program with standard output closed.
  bool closedStdout = false;
  // The largest file the program may write, in bytes (ulimit -f). Standard
  // output and error reach the test through pipes, which the limit spares.
  std::optional<rlim_t> fileSizeLimit;
  // The most processes and threads the user may have (RLIMIT_NPROC), which
  // holds for any user but root.
  std::optional<rlim_t> threadLimit;
};

inline std::string ProgramPath() {
  const char* bin = std::getenv("ECOSIM_BIN");
  return bin ? bin : "ecosim";
}

// In a child process: becomes the program, run with `args`.
[[noreturn]] inline void ExecEcosim(const std::vector<std::string>& args) {
  std::string program = ProgramPath();
  std::vector<std::string> copies = args;
  std::vector<char*> argv = {program.data()};
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

// A program started and not yet waited for.
struct Running {
  pid_t pid = -1;
  int out = -1;  // read ends of the pipes from its standard output (unless
  int err = -1;  // sent elsewhere) and standard error
};

inline Running StartEcosim(const std::vector<std::string>& args, const fs::path& folder,
                           const RunOptions& options = {}) {
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  if ((!options.stdoutPath && pipe2(outPipe, O_CLOEXEC) != 0) || pipe2(errPipe, O_CLOEXEC) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    int out = options.stdoutPath ? open(options.stdoutPath->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600) : outPipe[1];
    if (out < 0 || dup2(out, 1) < 0 || dup2(errPipe[1], 2) < 0) _exit(126);
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (options.closedStdout) close(1);
    if (options.asUser && (setgid(*options.asUser) != 0 || setuid(*options.asUser) != 0)) _exit(126);
    auto limit = [](int resource, const std::optional<rlim_t>& value) {
      if (!value) return true;
      struct rlimit bound = {*value, *value};
      return setrlimit(resource, &bound) == 0;
    };
    if (!limit(RLIMIT_AS, options.memoryLimit) || !limit(RLIMIT_FSIZE, options.fileSizeLimit) ||
        !limit(RLIMIT_NPROC, options.threadLimit)) {
      _exit(126);
    }
    ExecEcosim(args);
  }
  for (int end : {outPipe[1], errPipe[1]}) {
    if (end >= 0) close(end);
  }
  return {child, outPipe[0], errPipe[0]};
}

// Reads both pipes to their end, then collects the exit status.
inline Outcome WaitForEcosim(const Running& running) {
  Outcome outcome;
  std::string* texts[2] = {&outcome.out, &outcome.err};
  struct pollfd ends[2] = {{running.out, POLLIN, 0}, {running.err, POLLIN, 0}};
  while (ends[0].fd >= 0 || ends[1].fd >= 0) {
    if (poll(ends, 2, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (ends[i].fd < 0 || ends[i].revents == 0) continue;
      char buffer[65536];
      ssize_t got = read(ends[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        texts[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(ends[i].fd);
        ends[i].fd = -1;  // poll skips it from now on
      }
    }
  }
  int status = 0;
  waitpid(running.pid, &status, 0);
  if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

inline Outcome RunEcosim(const std::vector<std::string>& args, const fs::path& folder, const RunOptions& options = {}) {
  return WaitForEcosim(StartEcosim(args, folder, options));
}

}  // namespace ecosim_test
