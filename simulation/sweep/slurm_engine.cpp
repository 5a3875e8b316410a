/*
 * Turns the pending runs of a sweep into a Slurm job array, as text and argument lists; nothing
 * here starts a program. ShapeArray divides the runs among tasks, and the same shape must go to
 * SlurmScript and SbatchCommand, or the array's indices and the lines its tasks read would
 * disagree. The sweep's path goes unquoted into #SBATCH lines, so SlurmTakesFolder has to accept
 * it first.
 */
#include "simulation/sweep/slurm_engine.h"

#include <algorithm>
#include <sstream>

#include "simulation/sweep/run_command.h"
#include "text/quoting.h"

namespace ecosim::sweep {

ArrayShape ShapeArray(uint64_t runs, uint64_t runsPerTask, uint64_t maxArraySize) {
  ArrayShape shape;
  if (runs == 0) return shape;
  uint64_t perTask = std::max<uint64_t>(runsPerTask, 1);
  // Rounded up, the runs a task must take to keep the array within its limit: 2500 runs at 1 per
  // task under a limit of 1001 give 3500 / 1001 = 3, hence 834 tasks.
  uint64_t fewest = (runs + maxArraySize - 1) / std::max<uint64_t>(maxArraySize, 1);
  shape.runsPerTask = std::max(perTask, fewest);
  shape.tasks = (runs + shape.runsPerTask - 1) / shape.runsPerTask;
  return shape;
}

uint64_t ParseMaxArraySize(const std::string& config) {
  std::istringstream lines(config);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name, equals;
    uint64_t value = 0;
    if (words >> name >> equals >> value && name == "MaxArraySize" && equals == "=") return value;
  }
  return 0;
}

bool SlurmTakesFolder(const std::string& path, std::string* err) {
  for (char c : path) {
    // Where char is signed, UTF-8 bytes are negative; the c >= 0 test keeps them from counting as
    // control characters.
    if (c == ' ' || c == '\t' || c == '"' || c == '\'' || c == '\\' || c == '%' || c == '#' || (c >= 0 && c < ' ') ||
        c == 127) {
      *err = "the Slurm engine cannot take the folder " + Quoted(path) +
             ": sbatch reads its path in the script's #SBATCH lines, which end at white space and at '#', which "
             "starts a comment, take quotes and backslashes as quoting and '%' as a pattern; move or link the sweep "
             "to a path without them";
      return false;
    }
  }
  return true;
}

// Resolves quotes and backslashes while splitting: --comment="a b" -p x#y gives the words
// --comment=a b, -p and x. `inWord` is kept apart from the word's text so that "" still yields an
// empty word. A quote left open takes in the rest of the line.
std::vector<std::string> SbatchWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, escaped = false;
  char quote = '\0';
  for (char c : line) {
    if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = inWord = true;
      continue;
    } else if (quote != '\0') {
      if (c == quote) {
        quote = '\0';
        continue;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
      inWord = true;
      continue;
    } else if (c == '#') {
      break;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      continue;
    }
    word += c;
    inWord = true;
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

namespace {

std::string TaskLog(const std::filesystem::path& sweepDir) { return sweepDir.string() + "/slurm/task-%A_%a.out"; }

}  // namespace

std::vector<std::string> ScriptSettings(const std::filesystem::path& sweepDir, const ArrayShape& shape, int jobs) {
  // Indices start at 0, so 834 tasks give 0-833; the shape must have at least one task.
  std::string array = "--array=0-" + std::to_string(shape.tasks - 1);
  if (jobs > 0) array += '%' + std::to_string(jobs);
  return {"--job-name=ecosim-sweep", array, "--chdir=" + sweepDir.string(), "--output=" + TaskLog(sweepDir)};
}

std::vector<std::string> SbatchCommand(const std::filesystem::path& sweepDir, const ArrayShape& shape, int jobs,
                                       const std::filesystem::path& script) {
  std::vector<std::string> command = {"sbatch", "--parsable"};
  // Repeated on the command line, where sbatch lets them win over #SBATCH lines, those from
  // `sbatchOptions` included.
  for (std::string& setting : ScriptSettings(sweepDir, shape, jobs)) command.push_back(std::move(setting));
  // Without --error in the script, standard error goes with standard
  // output; an #SBATCH line may have sent it elsewhere.
  command.push_back("--error=" + TaskLog(sweepDir));
  command.push_back(script.string());
  return command;
}

std::string SlurmScript(const std::filesystem::path& sweepDir, const std::string& pendingFile,
                        const ArrayShape& shape, const SlurmSettings& settings) {
  std::ostringstream script;
  script << "#!/bin/sh\n";
  for (const std::string& setting : ScriptSettings(sweepDir, shape, settings.jobs)) script << "#SBATCH " << setting << "\n";
  for (const std::string& option : settings.sbatchOptions) script << "#SBATCH " << option << "\n";
  // These follow the options because sbatch stops looking for #SBATCH lines at the first command.
  for (const std::string& line : settings.setupLines) script << line << "\n";
  uint64_t perTask = shape.runsPerTask;
  script << "# Task i runs lines i*" << perTask << "+1 to (i+1)*" << perTask << " of the pending list, a run a line.\n"
         << "first=$((SLURM_ARRAY_TASK_ID * " << perTask << " + 1))\n"
         << "last=$((first + " << perTask << " - 1))\n"
         << "sed -n \"${first},${last}p;${last}q\" " << ShellQuote(pendingFile) << " |\n"
         << RunLoop(settings.ecosim, settings.parameters, LoopEnd::FailedRuns) << "\n"
         << "status=$?\n"
         << "log=slurm/task-${SLURM_ARRAY_JOB_ID}_${SLURM_ARRAY_TASK_ID}.out\n"
         << "[ -s \"$log\" ] || rm -f \"$log\"\n"
         << "exit $status\n";
  return script.str();
}

}  // namespace ecosim::sweep
