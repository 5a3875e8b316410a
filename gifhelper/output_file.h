// A file written through a 64 KiB buffer, every write checked. The first
// failure is kept, with the system's text for it, and later writes are
// skipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gifhelper {

struct OutputFile {
  int fd = -1;
  std::vector<uint8_t> pending;  // bytes not yet written
  std::string error;             // empty while all is well
  bool complete = false;         // set once every byte is written and closed

  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Closes the file if it is still open. A file left incomplete (after a
  // failure or an exception) is cut to zero length, so no truncated result
  // is left behind.
  ~OutputFile();
};

constexpr size_t kOutputBufferSize = 64 * 1024;

// Creates or truncates `path` (mode 0666 before the umask). False, with
// `error` set, when it cannot be created.
bool CreateOutputFile(OutputFile& file, const std::string& path);

inline void Put8(OutputFile& file, uint8_t value) { file.pending.push_back(value); }
void PutLE16(OutputFile& file, uint16_t value);
void PutBytes(OutputFile& file, const void* bytes, size_t count);

// Writes the buffer out once it holds kOutputBufferSize bytes or more.
void WriteOutWhenFull(OutputFile& file);

// Writes out what is left and closes the file. False, with `error` set, when
// any write or the close failed.
bool FinishOutputFile(OutputFile& file);

}  // namespace gifhelper
