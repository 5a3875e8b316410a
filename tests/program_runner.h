// Runs the built ecosim binary in a folder of its own and collects what it
// printed, its exit status and the files it left behind.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

inline Outcome RunEcosim(const std::vector<std::string>& args, const fs::path& folder, const RunOptions& options = {}) {
  TempFolder capture;
  fs::path outPath = options.stdoutPath ? fs::path(*options.stdoutPath) : capture.path() / "stdout";
  fs::path errPath = capture.path() / "stderr";
  pid_t child = fork();
  if (child == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (options.closedStdout) close(1);
    if (options.asUser && (setgid(*options.asUser) != 0 || setuid(*options.asUser) != 0)) _exit(126);
    struct rlimit limit = {options.memoryLimit.value_or(RLIM_INFINITY), options.memoryLimit.value_or(RLIM_INFINITY)};
    if (options.memoryLimit && setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    ExecEcosim(args);
  }
  int status = 0;
  waitpid(child, &status, 0);
  Outcome outcome;
  if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  if (!options.stdoutPath) outcome.out = ReadFile(outPath);
  outcome.err = ReadFile(errPath);
  return outcome;
}

}  // namespace ecosim_test
