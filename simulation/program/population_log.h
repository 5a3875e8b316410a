// The census log file, written through a 4096-byte buffer with every write,
// flush and close checked, so that a full disk is reported and never passes
// for a complete log.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ecosim {

class PopulationLog {
 public:
  static constexpr const char* kFileName = "population_log.csv";

  PopulationLog() = default;
  PopulationLog(const PopulationLog&) = delete;
  PopulationLog& operator=(const PopulationLog&) = delete;
  ~PopulationLog();

  // Creates the file at `path` (kFileName in the output folder), or empties
  // it, with permission bits 0666 before the umask.
  bool Create(const std::string& path);
  bool Write(std::string_view text);
  bool Flush();
  // Flushes what is left, then closes the file.
  bool Close();

  // The system's text for the last failure.
  const std::string& error() const { return error_; }

 private:
  bool Fail();

  int fd_ = -1;
  size_t used_ = 0;
  char buffer_[4096];
  std::string error_;
};

}  // namespace ecosim
