#include "simulation/program/population_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ecosim {

PopulationLog::~PopulationLog() {
  if (fd_ >= 0) ::close(fd_);
}

bool PopulationLog::Fail() {
  error_ = std::strerror(errno);
  return false;
}

bool PopulationLog::Create(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    error_ = std::string("open ") + kFileName + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool PopulationLog::Write(std::string_view text) {
  while (!text.empty()) {
    if (used_ == sizeof buffer_ && !Flush()) return false;
    size_t take = std::min(text.size(), sizeof buffer_ - used_);
    std::memcpy(buffer_ + used_, text.data(), take);
    used_ += take;
    text.remove_prefix(take);
  }
  return true;
}

bool PopulationLog::Flush() {
  size_t done = 0;
  while (done < used_) {
    ssize_t wrote = ::write(fd_, buffer_ + done, used_ - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return Fail();
    done += static_cast<size_t>(wrote);
  }
  used_ = 0;
  return true;
}

bool PopulationLog::Close() {
  bool flushed = Flush();
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && flushed) return Fail();
  return flushed;
}

}  // namespace ecosim
