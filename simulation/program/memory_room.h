// How much more memory this process may take before an allocation fails.
#pragma once

#include <string>

namespace ecosim {

// The least of: what the system can still give without swapping
// (MemAvailable, or the physical memory where it does not say); what the
// limits on this process leave of them (RLIMIT_AS over its address space,
// RLIMIT_DATA over its data); and what the memory.max of its cgroup, and of
// every cgroup above it, leaves over their memory.current. `limitedBy`
// tells which it is.
double MemoryRoomBytes(std::string* limitedBy = nullptr);

}  // namespace ecosim
