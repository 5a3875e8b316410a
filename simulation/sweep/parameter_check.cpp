/*
 * Tries the deciding combinations of a plan's parameters on the ecosim program, stopping the plan
 * at a refusal. CheckPlanParameters cuts each swept list down with EndsAndStep, walks the
 * combinations, turns each into command-line options and starts one process for it through
 * TakesParameters. The exit status decides, and what ecosim printed becomes the error text.
 */
#include "simulation/sweep/parameter_check.h"

#include "simulation/sweep/failure.h"
#include "text/quoting.h"

#include <filesystem>
#include <vector>

#include "simulation/sweep/input_file.h"
#include "simulation/sweep/process.h"
#include "simulation/sweep/run_command.h"

namespace ecosim::sweep {
namespace {

// ecosim's options for one combination, as the runs will be given them.
std::vector<std::string> ParameterOptions(const PlanLists& lists, const std::vector<std::string>& values) {
  std::vector<std::string> options;
  // The base file comes before the --set options, in the one order used for every check.
  if (!lists.baseParameters.empty()) options = {"--params", lists.baseParameters.string()};
  for (size_t k = 0; k < values.size(); ++k) {
    options.insert(options.end(), {"--set", lists.parameters[k].key + "=" + values[k]});
  }
  return options;
}

// Whether ecosim takes the options; false with what it said in `err`.
bool TakesParameters(const std::string& ecosim, const std::vector<std::string>& options, std::string* err) {
  // Only standard error is kept, for ecosim's message; standard output
  // would hold the whole parameter file.
  std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" 2>&1 >/dev/null", ecosim, "--print-params"};
  // The shell applies redirections left to right: standard error joins the captured output first,
  // then standard output alone is dropped. Swapped, both would be lost. ecosim arrives as $0 and
  // the options as "$@", so the shell never parses their text.
  argv.insert(argv.end(), options.begin(), options.end());
  ProcessResult result;
  std::string unstarted;
  const bool started = RunProcess(argv, {{}, true, false}, &result, &unstarted);
  if (result.status == 0) return true;
  std::string said = started ? result.output : unstarted;
  while (!said.empty() && said.back() == '\n') said.pop_back();
  // Quoted for the shell, so the command in the message can be pasted back as it stands;
  // --print-params is left out of it.
  std::string message = '`' + ShellQuote(ecosim);
  for (const std::string& option : options) message.append(" ").append(ShellQuote(option));
  message.append("` ended with status ").append(std::to_string(result.status));
  return Refuse(err, said.empty() ? message : message.append(": ").append(said));
}

}  // namespace

bool CheckPlanParameters(const std::string& ecosim, const PlanLists& lists, std::ostream& out, std::ostream& notes,
                         std::string* err) {
  // With an error code, exists() reports failure instead of throwing. A base file that is absent
  // passes this test and goes on to the steps below.
  std::error_code absent;
  if (!lists.baseParameters.empty() && std::filesystem::exists(lists.baseParameters, absent) &&
      !IsRegularFile(lists.baseParameters)) {
    // Never handed on to ecosim: a FIFO would keep it waiting for a writer.
    *err = "--params " + Quoted(lists.baseParameters.string()) + " is not a regular file";
    return false;
  }
  if (lists.parameters.empty() && lists.baseParameters.empty()) return true;
  if (!ProgramExists(ecosim)) {
    notes << "ecosim-sweep: no program " << Shown(ecosim) << " to check the parameters with; each run checks them as it "
             << "starts (plan --ecosim PATH names one to check them now)\n";
    return true;
  }
  // `swept` points into `deciding`, so the second loop starts only once `deciding` has stopped
  // growing; a reallocation would leave the pointers dangling. Two long ranges, cut to three
  // values each, cost nine starts of ecosim.
  std::vector<ValueList> deciding;
  for (const SweptParameter& parameter : lists.parameters) deciding.push_back(EndsAndStep(parameter.values));
  std::vector<const ValueList*> swept;
  for (const ValueList& list : deciding) swept.push_back(&list);
  uint64_t checked = 0;
  std::string refusal;
  ForEachCombination(swept, [&](const std::vector<std::string>& values) {
    ++checked;
    return TakesParameters(ecosim, ParameterOptions(lists, values), &refusal);
  });
  // The text doubles as the flag: a refused combination's message holds at least the command and
  // its status.
  if (!refusal.empty()) return Refuse(err, "the parameters are refused: " + refusal);
  out << Shown(ecosim) << " takes the parameters: " << checked << (checked == 1 ? " combination" : " combinations")
      << " checked\n";
  return true;
}

}  // namespace ecosim::sweep
