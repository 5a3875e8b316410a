// Reads a text file a line at a time, plain or gzip-compressed alike: zlib's
// gzread passes a file that is not gzip through as it stands, so a census
// reads the same whether collect wrote it with --compress or not.
#pragma once

#include <zlib.h>

#include <string>
#include <vector>

namespace ecosim::sweep {

class LineReader {
 public:
  LineReader() = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  bool Open(const std::string& path);
  // The next line without its '\n' (the last may lack one); false at the
  // end and on an error.
  bool Next(std::string& line);
  // Whether the file could not be read to its end: a read failed, or a
  // compressed file was cut short or is corrupt.
  bool failed() const { return failed_; }

 private:
  gzFile file_ = nullptr;
  std::vector<char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool failed_ = false;
};

}  // namespace ecosim::sweep
