// What the plan wrote, recorded beside it in DIR/plan.txt: the size and
// CRC-32 of the job list and of the base parameter file's copy (or that
// there is none). `run` and `collect` check both against it before they
// trust either: a job list cut at a line boundary still reads as a sound
// list of fewer runs, and a copy edited between runs would give the runs
// after it another model than those before.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ecosim::sweep {

inline constexpr const char* kPlanRecordFileName = "plan.txt";

// The size and CRC-32 (zlib's) of some bytes, extended piece by piece.
struct Digest {
  uint64_t size = 0;
  uint32_t crc = 0;
  void Extend(std::string_view bytes);
  bool operator==(const Digest&) const = default;
};

// The record's text for a job list and a base file's copy (none: no copy).
std::string PlanRecordText(const Digest& jobs, const std::optional<Digest>& base);

// Whether the folder's plan record names this job list (as the job list's
// reader digested it) and the folder's copy of the base file as it is now;
// false with the reason in `err` otherwise.
bool CheckPlanRecord(const std::filesystem::path& dir, const Digest& jobs, std::string* err);

}  // namespace ecosim::sweep
