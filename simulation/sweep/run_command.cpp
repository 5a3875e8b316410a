#include "simulation/sweep/run_command.h"

#include "simulation/sweep/job_list.h"
#include "simulation/sweep/run_folder.h"
#include "simulation/sweep/swept_parameter.h"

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

std::string RunLoop(const std::string& ecosim, const RunParameters& parameters) {
  std::string folder = std::string(kRunsFolderName) + "/\"$id\"";
  std::string fields = "id seed numGens timeStep canvasWidth imageFrequency";
  std::string values = "\"$id\" \"$seed\" \"$numGens\" \"$timeStep\" \"$canvasWidth\" \"$imageFrequency\"";
  std::string options = parameters.baseFile ? std::string(" --params ") + kBaseParametersFileName : "";
  // The swept values are read into p1, p2, ...; a key, with its dots, is no
  // shell name.
  for (size_t k = 1; k <= parameters.keys.size(); ++k) {
    std::string variable = "\"$p" + std::to_string(k) + '"';
    fields += " p" + std::to_string(k);
    values += ' ' + variable;
    options += " --set " + ShellQuote(parameters.keys[k - 1] + "=") + variable;
  }
  std::string format = "%s\\n%s";
  for (size_t field = 1; field < 6 + parameters.keys.size(); ++field) format += "\\t%s";
  std::string loop = "while IFS='\t' read -r " + fields + "; do\n";
  // A folder made beforehand costs no mkdir; one on another machine does.
  loop += "  [ -d " + folder + " ] || mkdir -p " + folder + "\n";
  // "--" ends the options, so a negative time step or frequency reads as a
  // value. "--jobs 1": the engine runs as many runs at once as there are
  // cores, so each run keeps to one thread. Standard input is closed off:
  // it carries the job lines.
  loop += "  " + ShellQuote(ecosim) + " --seed \"$seed\" --output-dir " + folder + " --no-progress --jobs 1" + options +
          " -- \"$numGens\" \"$timeStep\" \"$canvasWidth\" \"$imageFrequency\" </dev/null >" + folder + "/" +
          kStdoutFileName + " 2>" + folder + "/" + kStderrFileName + "\n";
  // The record holds the very values ecosim was given, as the shell read
  // them: a line read wrongly records a run that matches no line of the plan.
  loop += "  status=$?\n";
  loop += "  printf '" + format + "\\n' " + ShellQuote(JobsHeader(parameters.keys)) + ' ' + values + " >" + folder +
          "/" + kRecordFileName + "\n";
  loop += "  echo $status >" + folder + "/" + kExitStatusFileName + "\n";
  return loop + "done";
}

}  // namespace ecosim::sweep
