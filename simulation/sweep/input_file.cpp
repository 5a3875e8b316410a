/*
 * Asks stat, which follows symbolic links, for a path's type, and opens the stream in binary mode
 * only for a regular file.
 */
#include "simulation/sweep/input_file.h"

#include <sys/stat.h>

namespace ecosim::sweep {

bool IsRegularFile(const std::filesystem::path& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool OpenRegularFile(std::ifstream& in, const std::filesystem::path& path) {
  if (!IsRegularFile(path)) return false;
  in.open(path, std::ios::binary);
  return in.is_open();
}

}  // namespace ecosim::sweep
