/*
 * Splits login strings into an ssh command and a host, then uses them to fetch and delete the
 * folders a stopped engine left on each machine. For each login, one ssh call lists the matching
 * folders; each folder found is copied back with rsync and then removed by a second ssh call. A
 * failure on one folder is reported and the rest go on.
 */
#include "simulation/sweep/remote_blocks.h"

#include <unistd.h>

#include <climits>
#include <sstream>

#include "simulation/sweep/process.h"
#include "simulation/sweep/run_command.h"
#include "simulation/sweep/run_folder.h"

namespace ecosim::sweep {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The ssh command line as rsync's -e takes it.
std::string Joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
  return line;
}

}  // namespace

std::vector<SshLogin> ParseSshLogins(const std::vector<std::string>& values) {
  std::vector<SshLogin> logins;
  for (const std::string& value : values) {
    std::istringstream list(value);
    for (std::string login; std::getline(list, login, ',');) {
      size_t slash = login.find('/');
      // Strips a count only when digits alone stand before the first slash: in 4/alice@node1 both
      // positions are 1, leaving alice@node1.
      if (slash != std::string::npos && login.find_first_not_of("0123456789") == slash) login.erase(0, slash + 1);
      std::vector<std::string> words = Words(login);
      if (words.empty()) continue;
      // The last word is the host and those before it the command, plain ssh when there are none.
      SshLogin parsed{{"ssh"}, words.back()};
      if (words.size() > 1) parsed.ssh.assign(words.begin(), words.end() - 1);
      logins.push_back(std::move(parsed));
    }
  }
  return logins;
}

void RecoverRemoteBlocks(const fs::path& dir, const std::vector<std::string>& sshlogins, pid_t engine,
                         std::ostream& problems) {
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0) return;
  // Relative to the login's home, where GNU parallel makes them.
  std::string folders = ".parallel/tmp/" + ShellQuote(std::string(host) + "-" + std::to_string(engine) + "-") + "*";
  for (const SshLogin& login : ParseSshLogins(sshlogins)) {
    std::vector<std::string> list = login.ssh;
    // The star stands outside the quotes, so the remote shell expands it; with no match, nothing
    // is listed and the loop below does not run.
    list.insert(list.end(), {login.host, "ls -d " + folders + " 2>/dev/null"});
    // What failed is told by the statuses, 127 for a program not started.
    ProcessResult found, back, removed;
    std::string unstarted;
    RunProcess(list, {{}, true, false}, &found, &unstarted);
    std::istringstream lines(found.output);
    for (std::string folder; std::getline(lines, folder);) {
      // The slash ending the source makes rsync copy the folder's contents, merging them into the
      // local one.
      RunProcess({"rsync", "-a", "-e", Joined(login.ssh), login.host + ":" + folder + "/" + kRunsFolderName + "/",
                  (dir / kRunsFolderName).string() + "/"}, {{}, false, false}, &back, &unstarted);
      std::vector<std::string> remove = login.ssh;
      remove.insert(remove.end(), {login.host, "rm -rf " + ShellQuote(folder)});
      // The order matters: removal is tried only after a copy with status 0, so a failed copy
      // leaves the remote folder in place.
      if (back.status != 0 || !RunProcess(remove, {{}, false, false}, &removed, &unstarted) || removed.status != 0) {
        problems << "ecosim-sweep: could not bring back or remove " << login.host << ":" << folder
                 << ", which an interrupted block left; its runs run again\n";
      }
    }
  }
}

}  // namespace ecosim::sweep
