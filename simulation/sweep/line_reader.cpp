#include "simulation/sweep/line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ecosim::sweep {

namespace {
// A census row is about 60 bytes: a buffer holds a thousand rows.
constexpr size_t kBufferBytes = 1 << 16;
constexpr unsigned char kGzipMagic[] = {0x1f, 0x8b};
}  // namespace

LineReader::LineReader() = default;

LineReader::~LineReader() {
  if (gzip_) inflateEnd(gzip_.get());
  if (fd_ >= 0) close(fd_);
}

bool LineReader::Stop(std::string why) {
  if (error_.empty()) error_ = std::move(why);
  return false;
}

bool LineReader::ReadToEnd(std::string* err) const {
  if (error_.empty()) return true;
  *err = error_;
  return false;
}

bool LineReader::Open(const std::string& path, std::string* err) {
  if (Start(path)) return true;
  *err = error_;
  return false;
}

bool LineReader::Start(const std::string& path) {
  // Without blocking: opening a FIFO would wait for a writer.
  fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return Stop(std::strerror(errno));
  struct stat info;
  if (fstat(fd_, &info) != 0) return Stop(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return Stop("it is not a regular file");
  buffer_.resize(kBufferBytes);
  input_.reserve(kBufferBytes);
  if (!ReadInput()) return false;
  if (input_.size() >= 2 && input_[0] == kGzipMagic[0] && input_[1] == kGzipMagic[1]) {
    gzip_ = std::make_unique<z_stream>();
    if (inflateInit2(gzip_.get(), 15 + 16) != Z_OK) {
      gzip_.reset();
      return Stop("zlib cannot start reading gzip");
    }
  }
  return true;
}

// Appends what the file holds next to input_, up to a buffer's worth.
bool LineReader::ReadInput() {
  size_t held = input_.size();
  input_.resize(held + kBufferBytes);
  ssize_t read;
  do read = ::read(fd_, input_.data() + held, kBufferBytes);
  while (read < 0 && errno == EINTR);
  input_.resize(held + static_cast<size_t>(std::max<ssize_t>(read, 0)));
  if (read < 0) return Stop(std::strerror(errno));
  if (read == 0) inputEnded_ = true;
  return true;
}

// Inflates into buffer_, from one member into the next; false at the end
// of the last member (and of the file) or on an error.
bool LineReader::Inflate() {
  z_stream& stream = *gzip_;
  while (true) {
    if (memberEnded_) {
      // Another member, or the end; nothing else may follow a member.
      while (input_.size() < 2 && !inputEnded_) {
        if (!ReadInput()) return false;
      }
      if (input_.empty()) return false;
      if (input_.size() < 2 || input_[0] != kGzipMagic[0] || input_[1] != kGzipMagic[1]) {
        return Stop("bytes that are not gzip follow its gzip stream");
      }
      inflateReset(&stream);
      memberEnded_ = false;
    }
    if (input_.empty()) {
      if (inputEnded_) return Stop("its gzip stream was cut short");
      if (!ReadInput()) return false;
      continue;
    }
    stream.next_in = input_.data();
    stream.avail_in = static_cast<uInt>(input_.size());
    stream.next_out = reinterpret_cast<Bytef*>(buffer_.data());
    stream.avail_out = static_cast<uInt>(buffer_.size());
    const int status = inflate(&stream, Z_NO_FLUSH);
    const size_t used = input_.size() - stream.avail_in;
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(used));
    if (status == Z_STREAM_END) memberEnded_ = true;
    else if (status != Z_OK && status != Z_BUF_ERROR) return Stop("its gzip stream is corrupt");
    begin_ = 0;
    end_ = buffer_.size() - stream.avail_out;
    if (end_ > 0) return true;
    if (!memberEnded_ && used == 0) {
      // Stuck on what is held: the rest of the stream is needed.
      if (inputEnded_) return Stop("its gzip stream was cut short");
      if (!ReadInput()) return false;
    }
  }
}

bool LineReader::Refill() {
  if (gzip_) return Inflate();
  if (input_.empty() && !inputEnded_ && !ReadInput()) return false;
  if (input_.empty()) return false;
  buffer_.assign(input_.begin(), input_.end());
  input_.clear();
  begin_ = 0;
  end_ = buffer_.size();
  return true;
}

bool LineReader::Next(std::string& line) {
  line.clear();
  if (fd_ < 0 || !error_.empty()) return false;
  while (true) {
    if (begin_ == end_ && !Refill()) return error_.empty() && !line.empty();
    const char* start = buffer_.data() + begin_;
    const void* newline = std::memchr(start, '\n', end_ - begin_);
    size_t length = newline != nullptr ? static_cast<size_t>(static_cast<const char*>(newline) - start) : end_ - begin_;
    if (line.size() + length > kMaxLineBytes) {
      return Stop("it holds a line longer than " + std::to_string(kMaxLineBytes >> 20) + " MiB, which no census has");
    }
    line.append(start, length);
    begin_ += length;
    if (newline != nullptr) {
      ++begin_;
      return true;
    }
  }
}

}  // namespace ecosim::sweep
