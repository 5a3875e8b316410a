// Reads a text file a line at a time, plain or gzip-compressed alike, as
// zlib's own reader does: a file that starts as gzip does is inflated, one
// member after another (concatenated members are sound gzip), any other
// file is read as it stands. So a census reads the same whether collect
// wrote it with --compress or not.
//
// What no census can be is refused with one line of why: a file that is
// not a regular file (a FIFO would wait for ever, /dev/zero never ends), a
// line longer than kMaxLineBytes (a row is some 60 bytes, so such a line is
// no census, and reading it would take memory without bound), a gzip stream
// cut short or corrupt, and bytes after its last member that are not
// another member.
#pragma once

#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

namespace ecosim::sweep {

inline constexpr size_t kMaxLineBytes = 1 << 20;

class LineReader {
 public:
  LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  // False with why in `err` when the file cannot be read or is refused.
  bool Open(const std::string& path, std::string* err);
  // The next line without its '\n' (the last may lack one); false at the
  // end and on an error.
  bool Next(std::string& line);
  // Once Next has returned false: whether it was at the end of the file;
  // false with why not in `err`.
  bool ReadToEnd(std::string* err) const;

 private:
  // Keeps the first fault, after which nothing more is read.
  bool Stop(std::string why);
  bool Start(const std::string& path);
  bool ReadInput();
  bool Inflate();
  bool Refill();

  int fd_ = -1;
  std::unique_ptr<z_stream> gzip_;  // null for a plain file
  bool memberEnded_ = false;
  bool inputEnded_ = false;
  std::vector<unsigned char> input_;  // bytes read, not yet inflated
  std::vector<char> buffer_;          // text not yet handed out
  size_t begin_ = 0;
  size_t end_ = 0;
  std::string error_;  // the first fault
};

}  // namespace ecosim::sweep
