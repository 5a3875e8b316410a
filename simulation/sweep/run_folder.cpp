/*
 * Builds the path of a run's folder and reads back its exit status, accepting only a complete
 * number with its newline.
 */
#include "simulation/sweep/run_folder.h"

#include <fstream>
#include <string>

#include "simulation/sweep/input_file.h"

namespace ecosim::sweep {

namespace fs = std::filesystem;

fs::path RunFolder(const fs::path& sweepDir, uint64_t id) {
  return sweepDir / kRunsFolderName / std::to_string(id);
}

std::optional<int> ReadExitStatus(const fs::path& runFolder) {
  std::ifstream in;
  if (!OpenRegularFile(in, runFolder / kExitStatusFileName)) return std::nullopt;
  // Larger than the longest valid text, so a file that is too long shows by its size.
  char text[8] = {};
  in.read(text, sizeof text);
  std::streamsize size = in.gcount();
  // A shell's status is 0..255: one to three digits and the newline.
  if (size < 2 || size > 4 || text[size - 1] != '\n') return std::nullopt;
  int status = 0;
  // Stops before the newline: 75 builds up as 7, then 75.
  for (std::streamsize i = 0; i + 1 < size; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    status = status * 10 + (text[i] - '0');
  }
  return status;
}

}  // namespace ecosim::sweep
