#include "simulation/sweep/parallel_engine.h"

#include "simulation/sweep/run_command.h"
#include "simulation/sweep/run_folder.h"

namespace ecosim::sweep {

std::vector<std::string> ParallelCommand(const ParallelSettings& settings, const std::string& pendingFile) {
  bool remote = !settings.sshlogins.empty();
  // --ungroup: the runs print nothing, so nothing needs buffering per job.
  std::vector<std::string> argv = {"parallel", "--colsep", "\t", "--arg-file", pendingFile, "--ungroup"};
  if (settings.jobs > 0) argv.insert(argv.end(), {"--jobs", std::to_string(settings.jobs)});
  if (settings.progressBar) argv.push_back("--bar");
  if (remote) {
    for (const std::string& login : settings.sshlogins) argv.insert(argv.end(), {"--sshlogin", login});
    // "...": a fresh working folder per run under ~/.parallel/tmp on the
    // other machine, removed whole by --cleanup once the run folder is back.
    // (A fixed folder would keep the returned files: --cleanup removes
    // files, not the folders that hold them.)
    argv.insert(argv.end(), {"--workdir", "...", "--return", std::string(kRunsFolderName) + "/{1}",
                             "--cleanup"});
  }
  RunWords words = {"{1}", "{2}", "{3}", "{4}", "{5}", "{6}"};
  argv.push_back(RunCommand(settings.ecosim, words, remote));
  return argv;
}

}  // namespace ecosim::sweep
