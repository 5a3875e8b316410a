#include "simulation/program/output_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace ecosim {
namespace {

bool IsFolder(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string MakeOutputFolder(const std::string& folder) {
  // Each prefix that ends before a slash, then the whole path.
  for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    std::string prefix = folder.substr(0, end);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), 0777) != 0) {
      int error = errno;
      if (error != EEXIST && !IsFolder(prefix)) return std::strerror(error);
    }
    if (end == std::string::npos) break;
  }
  return IsFolder(folder) ? "" : "not a folder";
}

std::string InFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace ecosim
