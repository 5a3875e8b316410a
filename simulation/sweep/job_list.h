// The job list of a sweep, DIR/jobs.tsv: a header line, then one line per
// run with its id, seed and ecosim's four arguments, then the value of each
// model parameter the plan sweeps, separated by tabs. The header names the
// swept parameters by their keys after the six fixed columns. Ids count up
// from 1; a run's outputs live in DIR/runs/<id>. Every engine and the
// collection read the runs from this file, in its order.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "simulation/sweep/plan_record.h"

namespace ecosim::sweep {

inline constexpr const char* kJobsFileName = "jobs.tsv";
inline constexpr const char* kJobsHeader = "id\tseed\tnumGens\ttimeStep\tcanvasWidth\timageFrequency";

// A run's values as text, exactly as ecosim receives them.
struct Job {
  uint64_t id = 0;
  std::string seed;
  std::string numGens;
  std::string timeStep;
  std::string canvasWidth;
  std::string imageFrequency;
  // One value per swept parameter, in the order of the header's keys; a
  // sweep of the four arguments alone has none.
  std::vector<std::string> parameters = {};
};

// The header of a plan sweeping `keys`: kJobsHeader when there are none.
std::string JobsHeader(const std::vector<std::string>& keys);

// The job's line without its newline.
std::string JobLine(const Job& job);

// What a run records in its folder of what it ran with: the job list of
// that one run, its header and its line, each ending in a newline.
std::string RunRecordText(const Job& job, const std::vector<std::string>& keys);

// Reads a job line of a plan sweeping `keyCount` parameters, checking every
// value as the plan would have written it; `error` says what is wrong.
bool ParseJobLine(std::string_view line, Job& job, std::string* err, size_t keyCount = 0);

// Reads a job list line by line. The list is read strictly: every line a
// run as a plan writes it, ending in a newline, the ids counting up from 1,
// no run planned twice (the same seed and values, numbers compared as
// NormalisedValue writes them); what is wrong is named by file:line.
class JobReader {
 public:
  // Opens the list, reads all of it once to check it, and reads its header;
  // false with why in `err` when the list cannot be read or is refused.
  // Takes 8 bytes a run while it checks, and the memory of one line after.
  bool Open(const std::string& path, std::string* err);
  // The next job; false at the end of the list or on an error (ReadToEnd).
  bool Next(Job& job);
  // Once Next has returned false: whether it was at the end of the list;
  // false with why not in `err`.
  bool ReadToEnd(std::string* err) const;
  // The keys of the swept parameters, from the header.
  const std::vector<std::string>& keys() const { return keys_; }
  // The size and CRC-32 of the whole list, read by Open, for the plan's
  // record to vouch for.
  const Digest& digest() const { return digest_; }

 private:
  bool OpenAtFirstJob(const std::string& path);
  bool CheckEveryLine();

  std::ifstream in_;
  Digest digest_;
  bool digesting_ = false;  // while Open reads the list through
  std::vector<std::string> keys_;
  std::string path_;
  uint64_t lineNumber_ = 0;
  uint64_t lastId_ = 0;
  std::string error_;  // the first fault; Next reads no further
};

}  // namespace ecosim::sweep
