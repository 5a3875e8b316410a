#include "simulation/sweep/run_command.h"

#include "simulation/sweep/job_list.h"
#include "simulation/sweep/run_folder.h"
#include "simulation/sweep/swept_parameter.h"

namespace ecosim::sweep {

std::string RunLoop(const std::string& ecosim, const RunParameters& parameters, LoopEnd end) {
  std::string folder = std::string(kRunsFolderName) + "/\"$id\"";
  std::string fields = "id seed numGens timeStep canvasWidth imageFrequency";
  std::string values = "$id\t$seed\t$numGens\t$timeStep\t$canvasWidth\t$imageFrequency";
  std::string options = parameters.baseFile ? std::string(" --params ") + kBaseParametersFileName : "";
  // The swept values are read into p1, p2, ...; a key, with its dots, is no
  // shell name.
  for (size_t k = 1; k <= parameters.keys.size(); ++k) {
    std::string variable = "\"$p" + std::to_string(k) + '"';
    fields += " p" + std::to_string(k);
    values += "\t$p" + std::to_string(k);
    options += " --set " + ShellQuote(parameters.keys[k - 1] + "=") + variable;
  }
  std::string record = folder + "/" + kRecordFileName, status = folder + "/" + kExitStatusFileName;
  std::string cannotWrite = "{ echo \"ecosim-sweep: cannot write in $PWD/runs/$id on $(uname -n)$(df -Pk . 2>/dev/null | "
                            "awk 'NR == 2 && $4 < 1024 { printf \": its disk is full (%d KiB free)\", $4 }')\" >&2; exit " +
                            std::to_string(kLoopCannotWrite) + "; }";
  std::string loop = "{\n";
  // The path reaches the message as printf's argument, in single quotes:
  // inside double quotes the shell would expand a "$(...)" it holds.
  std::string noProgram = " has no program " + ShellQuote(ecosim) + "; give its path there with --ecosim";
  loop += "command -v " + ShellQuote(ecosim) + " >/dev/null 2>&1 || { printf 'ecosim-sweep: %s%s\\n' \"$(uname -n)\" " +
          ShellQuote(noProgram) + " >&2; exit " + std::to_string(kLoopNoProgram) + "; }\n";
  if (end == LoopEnd::FailedRuns) loop += "failed=0\n";
  loop += "while IFS='\t' read -r " + fields + "; do\n";
  // The record of the run as read, without its last newline: the header and
  // the values, the tabs and the newline between them written out.
  loop += "  record=" + ShellQuote(JobsHeader(parameters.keys)) + "\"\n" + values + "\"\n";
  loop += "  if [ -f " + status + " ] && [ \"$(cat " + record + " 2>/dev/null)\" = \"$record\" ]; then\n";
  loop += "    case $(cat " + status + ") in 0|3) continue ;; esac\n";
  loop += "  fi\n";
  // A folder made beforehand costs no mkdir; one on another machine does.
  loop += "  [ -d " + folder + " ] || mkdir -p " + folder + " 2>/dev/null || " + cannotWrite + "\n";
  // "--" ends the options, so a negative time step or frequency reads as a
  // value. "--jobs 1": the engine runs as many runs at once as there are
  // cores, so each run keeps to one thread. Standard input is closed off:
  // it carries the job lines.
  loop += "  " + ShellQuote(ecosim) + " --seed \"$seed\" --output-dir " + folder + " --run-record " + folder + "/" +
          kRunRecordFileName + " --no-progress --jobs 1" + options +
          " -- \"$numGens\" \"$timeStep\" \"$canvasWidth\" \"$imageFrequency\" </dev/null >" + folder + "/" +
          kStdoutFileName + " 2>" + folder + "/" + kStderrFileName + "\n";
  // The record holds the very values ecosim was given, as the shell read
  // them: a line read wrongly records a run that matches no line of the plan.
  loop += "  code=$?\n";
  loop += "  { printf '%s\\n' \"$record\" >" + record + " && echo $code >" + status + "; } 2>/dev/null || " + cannotWrite + "\n";
  if (end == LoopEnd::FailedRuns) loop += "  [ $code = 0 ] || [ $code = 3 ] || failed=1\n";
  loop += "done\n";
  return loop + (end == LoopEnd::FailedRuns ? "exit $failed\n}" : "}");
}

}  // namespace ecosim::sweep
