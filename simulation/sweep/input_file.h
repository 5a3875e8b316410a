// The sweep's inputs (its job list, base parameter file, run folders'
// files, census) are read only when they are regular files: a FIFO would
// wait for a writer for ever, and a device such as /dev/zero never ends.
// Whatever else stands under such a name is refused as unreadable.
#pragma once

#include <filesystem>
#include <fstream>

namespace ecosim::sweep {

// Whether `path` names a regular file, a link to one included.
bool IsRegularFile(const std::filesystem::path& path);

// Opens `in` on `path` when it is a regular file; false, with `in` left
// closed, otherwise.
bool OpenRegularFile(std::ifstream& in, const std::filesystem::path& path);

}  // namespace ecosim::sweep
