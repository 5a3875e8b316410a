#include "simulation/sweep/line_reader.h"

#include <cstring>

namespace ecosim::sweep {

namespace {
// A census row is about 60 bytes: a buffer holds a thousand rows.
constexpr size_t kBufferBytes = 1 << 16;
}  // namespace

LineReader::~LineReader() {
  if (file_ != nullptr) gzclose(file_);
}

bool LineReader::Open(const std::string& path) {
  file_ = gzopen(path.c_str(), "rb");
  buffer_.resize(kBufferBytes);
  return file_ != nullptr;
}

bool LineReader::Next(std::string& line) {
  line.clear();
  if (file_ == nullptr || failed_) return false;
  while (true) {
    if (begin_ == end_) {
      int read = gzread(file_, buffer_.data(), static_cast<unsigned>(buffer_.size()));
      int code = Z_OK;
      gzerror(file_, &code);
      // A stream cut short reads as an end with Z_BUF_ERROR.
      if (read < 0 || code != Z_OK) failed_ = true;
      if (read <= 0) return !failed_ && !line.empty();
      begin_ = 0;
      end_ = static_cast<size_t>(read);
    }
    const char* start = buffer_.data() + begin_;
    const void* newline = std::memchr(start, '\n', end_ - begin_);
    size_t length = newline != nullptr ? static_cast<size_t>(static_cast<const char*>(newline) - start) : end_ - begin_;
    line.append(start, length);
    begin_ += length;
    if (newline != nullptr) {
      ++begin_;
      return true;
    }
  }
}

}  // namespace ecosim::sweep
