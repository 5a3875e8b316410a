#include "simulation/sweep/run_command.h"

#include "simulation/sweep/run_folder.h"

namespace ecosim::sweep {

std::string ShellQuote(std::string_view text) {
  bool plain = !text.empty();
  for (char c : text) {
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::string_view("/._-+=:,").find(c) != std::string_view::npos;
    plain = plain && safe;
  }
  if (plain) return std::string(text);
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string RunCommand(const std::string& ecosim, const RunWords& words, bool createFolder) {
  std::string folder = std::string(kRunsFolderName) + "/" + words.id;
  std::string command = createFolder ? "mkdir -p " + folder + " && " : "";
  // "--" ends the options, so a negative time step or frequency reads as a
  // value. Standard input is closed off: an engine may feed the job list on it.
  command += ShellQuote(ecosim) + " --seed " + words.seed + " --output-dir " + folder + " --no-progress -- " +
             words.numGens + " " + words.timeStep + " " + words.canvasWidth + " " + words.imageFrequency +
             " </dev/null >" + folder + "/" + kStdoutFileName + " 2>" + folder + "/" + kStderrFileName;
  return command + "; echo $? >" + folder + "/" + kExitStatusFileName;
}

}  // namespace ecosim::sweep
