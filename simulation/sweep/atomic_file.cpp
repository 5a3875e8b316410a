/*
 * Writes a file under a temporary name, through stdio or zlib, and renames it into place on
 * Commit. After a successful Open one of the two handles is set until Close, and temporary_ stays
 * filled until the rename succeeds, which tells the destructor whether there is a file to remove.
 */
#include "simulation/sweep/atomic_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ecosim::sweep {

AtomicFile::~AtomicFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (compressed_ != nullptr) gzclose(compressed_);
  if (!temporary_.empty()) unlink(temporary_.c_str());
}

bool AtomicFile::Fail(const char* what) {
  error_ = std::string("failed to ") + what + " " + path_.string() + ": " + std::strerror(errno);
  return false;
}

bool AtomicFile::Open(const std::filesystem::path& path, bool gzip) {
  path_ = path;
  // The process id keeps two programs writing the same file apart.
  temporary_ = path.string() + ".partial." + std::to_string(getpid());
  // zlib's default level: a census compresses about tenfold at it, and the
  // higher levels cost several times the time for a few percent.
  if (gzip) compressed_ = gzopen(temporary_.c_str(), "wb");
  else file_ = std::fopen(temporary_.c_str(), "wb");
  if (file_ == nullptr && compressed_ == nullptr) {
    // Nothing was created, so the destructor must not unlink and a later Close must return false.
    temporary_.clear();
    return Fail("create");
  }
  return true;
}

bool AtomicFile::Write(std::string_view text) {
  if (compressed_ != nullptr) {
    if (text.empty()) return true;
    return gzwrite(compressed_, text.data(), static_cast<unsigned>(text.size())) == static_cast<int>(text.size()) ||
           Fail("write");
  }
  if (file_ == nullptr) return false;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) return Fail("write");
  return true;
}

bool AtomicFile::WriteLine(std::string_view line) { return Write(line) && Write("\n"); }

bool AtomicFile::Close() {
  if (compressed_ != nullptr) {
    int closed = gzclose(compressed_);
    // The handle is gone even when gzclose reports an error; clearing it keeps the destructor from
    // closing it again.
    compressed_ = nullptr;
    return closed == Z_OK || Fail("write");
  }
  // Lets Commit follow an explicit Close, as a caller needs that compares the temporary file
  // first.
  if (file_ == nullptr) return !temporary_.empty();
  int closed = std::fclose(file_);
  file_ = nullptr;
  return closed == 0 || Fail("write");
}

bool AtomicFile::Commit() {
  if (!Close()) return false;
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) return Fail("rename the finished");
  temporary_.clear();
  return true;
}

}  // namespace ecosim::sweep
