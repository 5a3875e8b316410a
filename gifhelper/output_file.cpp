/*
 * Gathers bytes in memory and writes them to a descriptor in large pieces. The Put functions only
 * grow `pending`, so callers must call WriteOutWhenFull between them to keep it small. Only
 * FinishOutputFile marks the file complete.
 */
#include "gifhelper/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace gifhelper {

namespace {

void WriteOut(OutputFile& file) {
  const uint8_t* bytes = file.pending.data();
  size_t left = file.pending.size();
  while (left > 0 && file.error.empty()) {
    // One call may take only part of the bytes, so the loop goes on from where it stopped.
    ssize_t written = ::write(file.fd, bytes, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      file.error = written < 0 ? std::strerror(errno) : "the file takes no more bytes";
      break;
    }
    bytes += written;
    left -= static_cast<size_t>(written);
  }
  // Emptied after a failure too, so that later output does not pile up.
  file.pending.clear();
}

}  // namespace

OutputFile::~OutputFile() {
  if (fd < 0) return;
  if (!complete) {
    // Best effort: some files, devices for one, cannot be cut.
    [[maybe_unused]] const int cut = ::ftruncate(fd, 0);
  }
  ::close(fd);
}

bool CreateOutputFile(OutputFile& file, const std::string& path) {
  file.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file.fd < 0) {
    file.error = std::strerror(errno);
    return false;
  }
  file.pending.reserve(kOutputBufferSize + 1024);
  return true;
}

void PutLE16(OutputFile& file, uint16_t value) {
  Put8(file, static_cast<uint8_t>(value & 0xFF));
  Put8(file, static_cast<uint8_t>(value >> 8));
}

void PutBytes(OutputFile& file, const void* bytes, size_t count) {
  const uint8_t* first = static_cast<const uint8_t*>(bytes);
  file.pending.insert(file.pending.end(), first, first + count);
}

void WriteOutWhenFull(OutputFile& file) {
  if (file.pending.size() >= kOutputBufferSize) WriteOut(file);
}

bool FinishOutputFile(OutputFile& file) {
  WriteOut(file);
  // The descriptor stays open here, so the destructor can still cut the file.
  if (!file.error.empty()) return false;
  int fd = file.fd;
  // Cleared before closing, so the destructor never closes the same descriptor again.
  file.fd = -1;
  if (::close(fd) != 0) {
    file.error = std::strerror(errno);
    return false;
  }
  file.complete = true;
  return true;
}

}  // namespace gifhelper
