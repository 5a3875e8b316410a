#include "simulation/program/memory_room.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace ecosim {
namespace {

double PageBytes() { return static_cast<double>(sysconf(_SC_PAGESIZE)); }

// MemAvailable, or the physical memory where /proc/meminfo does not say.
double SystemRoomBytes() {
  if (std::FILE* meminfo = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    long long kib = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, meminfo)) found = std::sscanf(line, "MemAvailable: %lld kB", &kib) == 1;
    std::fclose(meminfo);
    if (found) return static_cast<double>(kib) * 1024;
  }
  return static_cast<double>(sysconf(_SC_PHYS_PAGES)) * PageBytes();
}

// The process's address space and data, in bytes, from /proc/self/statm
// (whose sixth number counts data and stack); 0 where it cannot be read.
struct ProcessSize {
  double addressSpace = 0;
  double data = 0;
};

ProcessSize OwnSize() {
  ProcessSize size;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    unsigned long long pages[6] = {};
    if (std::fscanf(statm, "%llu %llu %llu %llu %llu %llu", &pages[0], &pages[1], &pages[2], &pages[3], &pages[4],
                    &pages[5]) == 6) {
      size.addressSpace = static_cast<double>(pages[0]) * PageBytes();
      size.data = static_cast<double>(pages[5]) * PageBytes();
    }
    std::fclose(statm);
  }
  return size;
}

// What a soft limit leaves over `used`; -1 when there is no limit.
double LimitRoom(int resource, double used) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  const double room = static_cast<double>(limit.rlim_cur) - used;
  return room > 0 ? room : 0;
}

// A number from a cgroup file; false for "max", a missing file or anything
// else.
bool ReadCgroupNumber(const std::string& path, double& value) {
  std::ifstream file(path);
  unsigned long long number = 0;
  if (!(file >> number)) return false;
  value = static_cast<double>(number);
  return true;
}

// The least that memory.max leaves over memory.current in this process's
// cgroup (cgroup v2: "0::/path" in /proc/self/cgroup) and those above it;
// -1 when none sets one.
double CgroupRoom() {
  std::ifstream cgroups("/proc/self/cgroup");
  std::string line;
  std::string path;
  while (std::getline(cgroups, line)) {
    if (line.rfind("0::", 0) == 0) path = line.substr(3);
  }
  if (path.empty()) return -1;
  double room = -1;
  for (;;) {
    const std::string folder = "/sys/fs/cgroup" + (path == "/" ? std::string() : path);
    double max = 0;
    double current = 0;
    if (ReadCgroupNumber(folder + "/memory.max", max) && ReadCgroupNumber(folder + "/memory.current", current)) {
      const double left = max > current ? max - current : 0;
      if (room < 0 || left < room) room = left;
    }
    if (path == "/" || path.empty()) return room;
    const size_t slash = path.rfind('/');
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
}

}  // namespace

double MemoryRoomBytes(std::string* limitedBy) {
  const ProcessSize own = OwnSize();
  struct Candidate {
    double room;
    const char* name;
  };
  const Candidate candidates[] = {
      {LimitRoom(RLIMIT_AS, own.addressSpace), "the limit on the process's address space (ulimit -v)"},
      {LimitRoom(RLIMIT_DATA, own.data), "the limit on the process's data (ulimit -d)"},
      {CgroupRoom(), "the memory.max of the process's cgroup"},
  };
  Candidate least = {SystemRoomBytes(), "the system's available memory"};
  for (const Candidate& c : candidates) {
    if (c.room >= 0 && c.room < least.room) least = c;
  }
  if (limitedBy) *limitedBy = least.name;
  return least.room;
}

}  // namespace ecosim
