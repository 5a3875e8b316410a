#include "simulation/sweep/parallel_engine.h"

#include <algorithm>
#include <charconv>

#include "simulation/sweep/run_command.h"
#include "simulation/sweep/run_folder.h"
#include "simulation/sweep/swept_parameter.h"

namespace ecosim::sweep {

int BlocksPerSlot(const ParallelSettings& settings) {
  constexpr int kMost = 16;
  constexpr uint64_t kFewestRunsPerRemoteBlock = 32;
  if (settings.sshlogins.empty()) return kMost;
  uint64_t slots = 0;
  for (const std::string& login : settings.sshlogins) {
    const char* count = login.data();
    const char* slash = count + std::min(login.find('/'), login.size());
    uint64_t named = 0;
    auto [end, error] = std::from_chars(count, slash, named);
    slots += error == std::errc() && end == slash && named > 0 ? named : 4;
  }
  uint64_t blocks = settings.runs / (std::max<uint64_t>(slots, 1) * kFewestRunsPerRemoteBlock);
  return static_cast<int>(std::clamp<uint64_t>(blocks, 1, kMost));
}

ParallelCommandLine ParallelCommand(const ParallelSettings& settings, const std::string& pendingFile) {
  // --pipe-part hands each job a block of the pending list's lines, read
  // straight from the file; "--block -16" makes 16 blocks per job slot: few
  // enough that GNU parallel's own cost per job vanishes among the runs,
  // many enough that the last blocks leave no core idle for long (fewer
  // over SSH for a small sweep: see BlocksPerSlot).
  // --ungroup: the runs print nothing, so nothing needs buffering per job.
  // A loop fails only when its machine can run nothing (no program, a disk
  // it cannot write); "--halt now,fail=1" then stops the sweep at its one
  // message rather than letting every later block say the same.
  std::vector<std::string> argv = {"parallel", "--pipe-part", "--arg-file", pendingFile, "--block", std::to_string(-BlocksPerSlot(settings)), "--ungroup",
                                   "--halt", "now,fail=1"};
  if (settings.jobs > 0) argv.insert(argv.end(), {"--jobs", std::to_string(settings.jobs)});
  if (settings.progressBar) argv.push_back("--bar");
  std::string loop = RunLoop(settings.ecosim, settings.parameters);
  if (!settings.sshlogins.empty()) {
    for (const std::string& login : settings.sshlogins) argv.insert(argv.end(), {"--sshlogin", login});
    // "...": a fresh working folder per job under ~/.parallel/tmp on the
    // other machine, which then holds only that block's run folders; they
    // come back into the sweep's runs/, and --cleanup removes the folder
    // whole. (A fixed folder would keep the returned files: --cleanup
    // removes files, not the folders that hold them.)
    argv.insert(argv.end(), {"--workdir", "...", "--return", kRunsFolderName, "--cleanup", "--env", kLoopVariable});
    // The base parameter file goes inside the command, which writes it into
    // each block's folder: a job of --pipe-part given --transferfile gets
    // none of its block on standard input.
    if (settings.parameters.baseFile) {
      loop = "printf %s " + ShellQuote(settings.baseFileText) + " >" + kBaseParametersFileName + "\n" + loop;
    }
  }
  // sh, whatever the login shell of this or the other machine.
  argv.push_back(std::string("sh -c \"$") + kLoopVariable + "\"");
  return {argv, loop};
}

}  // namespace ecosim::sweep
