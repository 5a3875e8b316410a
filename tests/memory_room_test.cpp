// The memory the process may still take, against the process's own limit
// on its address space and the size the kernel reports for it.
#include "simulation/program/memory_room.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace ecosim {
namespace {

// VmSize from /proc/self/status, in bytes.
double AddressSpaceBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stod(line.substr(7)) * 1024;
  }
  return -1;
}

TEST(MemoryRoom, IsWhatTheLimitOnTheAddressSpaceLeaves) {
  constexpr double kLeft = 64 << 20;
  // In a child, whose limit goes with it.
  const pid_t child = fork();
  if (child == 0) {
    const double size = AddressSpaceBytes();
    const rlim_t limit = static_cast<rlim_t>(size + kLeft);
    const rlimit bound = {limit, RLIM_INFINITY};
    if (size < 0 || setrlimit(RLIMIT_AS, &bound) != 0) _exit(2);
    std::string limitedBy;
    const double room = MemoryRoomBytes(&limitedBy);
    // Reading the files may map some memory meanwhile (more under the
    // sanitizers' allocators).
    const bool near = room <= kLeft && room >= kLeft - (4 << 20);
    _exit(near && limitedBy == "the limit on the process's address space (ulimit -v)" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(MemoryRoom, IsAtMostWhatTheSystemHasAvailable) {
  std::ifstream meminfo("/proc/meminfo");
  double available = -1;
  for (std::string line; std::getline(meminfo, line);) {
    if (line.rfind("MemAvailable:", 0) == 0) available = std::stod(line.substr(13)) * 1024;
  }
  ASSERT_GT(available, 0);
  // MemAvailable moves with the machine's other work: within a tenth.
  EXPECT_LE(MemoryRoomBytes(), available * 1.1);
  EXPECT_GT(MemoryRoomBytes(), 0);
}

}  // namespace
}  // namespace ecosim
