// A file that appears under its name only when complete: it is written to a
// temporary file beside it and renamed over the name at the end, so a sweep
// that is killed or fails midway never leaves a half-written job list or
// table that looks like a result. It may be written gzip-compressed, through
// zlib: a .gz that pandas, R and zcat read as they are.
//
// The program's outputs go through files::OutputFile instead, which also
// writes through devices and FIFOs, refuses a file it could not replace
// safely and gives up a write blocked on a reader when interrupted. The
// sweep's files are its own plain files in the sweep folder, each made whole
// at once (and compared before it is committed), so it keeps this small
// writer, and ecosim-sweep links none of the program's libraries.
#pragma once

#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace ecosim::sweep {

class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Removes the temporary file when the file was not committed.
  ~AtomicFile();

  bool Open(const std::filesystem::path& path, bool gzip = false);
  bool Write(std::string_view text);
  bool WriteLine(std::string_view line);
  // Flushes and closes the temporary file, which stays under its own name.
  bool Close();
  // Closes the temporary file if still open and renames it to the name.
  bool Commit();
  // The temporary file, for a caller that compares it before committing.
  const std::filesystem::path& temporaryPath() const { return temporary_; }
  // What failed, naming the file.
  const std::string& error() const { return error_; }

 private:
  bool Fail(const char* what);

  std::filesystem::path path_;
  std::filesystem::path temporary_;
  std::FILE* file_ = nullptr;
  gzFile compressed_ = nullptr;
  std::string error_;
};

}  // namespace ecosim::sweep
