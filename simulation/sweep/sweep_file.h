// A file of the sweep (job list, pending list, script, table, picture),
// written through files::OutputFile, the project's one writer: it appears
// under its name only when complete, its temporary file is made with
// O_EXCL under a name no one can plant a link at, and a sweep that is
// killed or fails midway never leaves a half-written list or table that
// looks like a result. A census may be written gzip-compressed through
// zlib on its way to the file: a .gz that pandas, R and zcat read as it is.
//
// The sweep's files are its own plain files: a name that is there and is
// not a regular file (a FIFO, a device, a link to either or to nothing) is
// refused rather than written through.
#pragma once

#include <zlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "files/output_file.h"

namespace ecosim::sweep {

class SweepFile {
 public:
  SweepFile();
  SweepFile(const SweepFile&) = delete;
  SweepFile& operator=(const SweepFile&) = delete;
  // Removes the temporary file when the file was not committed.
  ~SweepFile();

  bool Create(const std::filesystem::path& path, std::string* err, bool gzip = false);
  // The file keeps its first failure, which Close reports, and skips every
  // later write; false once it has failed, so a long writer may stop early.
  bool Write(std::string_view text);
  bool WriteLine(std::string_view line);
  // Writes out the rest (the end of a gzip stream) and closes the
  // temporary file, which stays under its own name.
  bool Close(std::string* err);
  // Closes the file if still open and moves it over its name.
  bool Commit(std::string* err);
  // The temporary file, for a caller that compares it before committing.
  const std::string& temporaryPath() const { return file_.temporaryPath; }

 private:
  void Deflate(int flush);
  bool Failed(std::string* err) const;

  files::OutputFile file_;
  std::filesystem::path path_;
  std::unique_ptr<z_stream> gzip_;  // null for a plain file
  bool closed_ = false;
};

}  // namespace ecosim::sweep
