#include "simulation/sweep/parameter_check.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "simulation/sweep/process.h"
#include "simulation/sweep/run_command.h"

namespace ecosim::sweep {
namespace {

namespace fs = std::filesystem;

// A folder of its own for the runs of the check, removed with them.
class CheckFolder {
 public:
  CheckFolder() {
    std::string pattern = (fs::temp_directory_path() / "ecosim-sweep-check-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    else error_ = std::strerror(errno);
  }
  CheckFolder(const CheckFolder&) = delete;
  CheckFolder& operator=(const CheckFolder&) = delete;
  ~CheckFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  fs::path path_;
  std::string error_;
};

// ecosim's options for one combination, as the runs will be given them.
std::vector<std::string> ParameterOptions(const PlanLists& lists, const std::vector<std::string>& values) {
  std::vector<std::string> options;
  if (!lists.baseParameters.empty()) options = {"--params", lists.baseParameters.string()};
  for (size_t k = 0; k < values.size(); ++k) options.insert(options.end(), {"--set", lists.parameters[k].key + "=" + values[k]});
  return options;
}

// The combination run for no generations; ecosim's standard error when it
// refuses it, else nothing.
std::string Refusal(const std::string& ecosim, const fs::path& folder, const PlanLists& lists,
                    const std::vector<std::string>& options) {
  // Only standard error is kept: it holds ecosim's message, standard output
  // its census.
  std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" 2>&1 >/dev/null", ecosim, "--seed", "1",
                                   "--output-dir", folder.string(), "--no-progress", "--jobs", "1"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"--", "0", lists.timeSteps.At(0), "0", "1"});
  ProcessResult result = RunProcess(argv, {{}, true, false});
  if (result.status == 0) return "";
  std::string said = result.error.empty() ? result.output : result.error;
  while (!said.empty() && said.back() == '\n') said.pop_back();
  std::string message = '`' + ShellQuote(ecosim);
  for (const std::string& option : options) message.append(" ").append(ShellQuote(option));
  message.append("` ended with status ").append(std::to_string(result.status));
  return said.empty() ? message : message.append(": ").append(said);
}

}  // namespace

bool CheckPlanParameters(const std::string& ecosim, const PlanLists& lists, std::ostream& out, std::ostream& problems) {
  if (lists.parameters.empty() && lists.baseParameters.empty()) return true;
  if (!ProgramExists(ecosim)) {
    problems << "ecosim-sweep: no program " << ecosim << " to check the parameters with; each run checks them as it "
             << "starts (plan --ecosim PATH names one to check them now)\n";
    return true;
  }
  CheckFolder folder;
  if (folder.path().empty()) {
    problems << "ecosim-sweep: cannot make a folder to check the parameters in: " << folder.error() << '\n';
    return false;
  }
  std::vector<ValueList> ends;
  for (const SweptParameter& parameter : lists.parameters) ends.push_back(Ends(parameter.values));
  std::vector<const ValueList*> swept;
  for (const ValueList& list : ends) swept.push_back(&list);
  uint64_t checked = 0;
  std::string refusal;
  ForEachCombination(swept, [&](const std::vector<std::string>& values) {
    ++checked;
    refusal = Refusal(ecosim, folder.path(), lists, ParameterOptions(lists, values));
    return refusal.empty();
  });
  if (!refusal.empty()) {
    problems << "ecosim-sweep: the parameters are refused: " << refusal << '\n';
    return false;
  }
  out << ecosim << " takes the parameters: " << checked << (checked == 1 ? " combination" : " combinations")
      << " checked\n";
  return true;
}

}  // namespace ecosim::sweep
