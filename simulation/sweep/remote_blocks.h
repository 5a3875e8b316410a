// What an interrupted GNU parallel leaves on the other machines of an SSH
// sweep. Each block works in a fresh folder there,
// ~/.parallel/tmp/<this machine>-<GNU parallel's process id>-<n>, and only a
// block that ends brings its run folders back and removes its own. When the
// engine is stopped (or its runner killed), the blocks it cut short keep
// theirs: the runs that ended there would be lost, and the folders pile up.
// So after such an engine, each folder's runs are brought back — a run that
// did not end comes back without its exit status and runs again, one that
// ended counts as done once its record is checked — and the folder removed.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace ecosim::sweep {

// A login as GNU parallel takes it ("4/alice@node1", or "ssh -p 2222
// alice@node1" with its ssh command), as the ssh command and the host.
struct SshLogin {
  std::vector<std::string> ssh;
  std::string host;
};

// Each login of the --sshlogin values (which may list several with commas),
// without its "N/" count.
std::vector<SshLogin> ParseSshLogins(const std::vector<std::string>& values);

// Brings back into DIR/runs what the blocks of the engine `engine` left on
// each machine and removes their folders. Says on `problems` what could not
// be done; the runs it could not bring back run again.
void RecoverRemoteBlocks(const std::filesystem::path& dir, const std::vector<std::string>& sshlogins, pid_t engine,
                         std::ostream& problems);

}  // namespace ecosim::sweep
