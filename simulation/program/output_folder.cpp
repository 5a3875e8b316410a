#include "simulation/program/output_folder.h"
#include "text/quoting.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "simulation/program/arguments.h"

namespace ecosim {
namespace {

bool IsFolder(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool MakeOutputFolder(const std::string& folder, std::string* err) {
  // Each prefix that ends before a slash, then the whole path. The folders
  // made here are removed again when a later one fails, so that a refused
  // folder leaves nothing behind.
  std::vector<std::string> made;
  bool failed = false;
  for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    std::string prefix = folder.substr(0, end);
    if (!prefix.empty() && prefix.back() != '/') {
      if (::mkdir(prefix.c_str(), 0777) == 0) {
        made.push_back(prefix);
      } else if (errno != EEXIST) {
        *err = std::strerror(errno);
        failed = true;
        break;
      } else if (!IsFolder(prefix)) {
        *err = Quoted(prefix) + " is not a folder";
        failed = true;
        break;
      }
    }
    if (end == std::string::npos) break;
  }
  if (!failed) return true;
  for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
  return false;
}

std::string InFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace ecosim
