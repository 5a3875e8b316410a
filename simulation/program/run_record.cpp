/*
 * Gathers the facts of one run in memory and turns them into a short TOML text, written out only
 * at the end. A RunRecorder is driven in order: Create opens the file, Start fixes the seed,
 * replay and clock, OnGeneration and OnEnd update the shared record, and Finish formats it through
 * RunRecordText and completes the file. RunRecordText depends on nothing but the record it is
 * given and the program's version line.
 */
#include "simulation/program/run_record.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <utility>

#if __has_include(<toml++/toml.hpp>)
#include <toml++/toml.hpp>
#else
#include <toml++/toml.h>  // the header's name in Debian's package
#endif

#include "simulation/program/options.h"
#include "simulation/program/run_contract.h"
#include "text/quoting.h"

namespace ecosim {
namespace {

// The switch has no default, so a compiler can warn when a new ending lacks a word; NotStarted
// leaves by the break to the final return.
const char* EndedWord(RunEnding ending) {
  switch (ending) {
    case RunEnding::Completed: return kEndedCompleted;
    case RunEnding::Diverged: return kEndedDiverged;
    case RunEnding::OutOfMemory: return kEndedOutOfMemory;
    case RunEnding::Interrupted: return kEndedInterrupted;
    case RunEnding::NotStarted: break;
  }
  return kEndedNotStarted;
}

// `key = "text"`, the text escaped by toml++ as a basic string on one line.
std::string StringLine(const char* key, const std::string& text) {
  // One table per key keeps the lines in the order the caller joins them, since a toml++ table
  // sorts its keys.
  const toml::table line{{key, text}};
  std::ostringstream out;
  out << toml::toml_formatter{line, toml::format_flags::none};
  return out.str() + "\n";
}

std::string IntegerLine(const char* key, int64_t value) {
  return std::string(key) + " = " + std::to_string(value) + "\n";
}

}  // namespace

std::string RunRecordText(const RunRecord& record) {
  std::string version = VersionLine();
  version.pop_back();  // its newline
  // Eight zero-padded digits and the terminator fit: 0x1a2b becomes "00001a2b".
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(record.parametersCrc32));
  char seconds[40];
  std::snprintf(seconds, sizeof seconds, "%.3f", record.wallSeconds);
  std::string text = StringLine("version", version) + StringLine("seed", std::to_string(record.seed)) +
                     StringLine("replay", record.replay) + StringLine("parameters_crc32", crc) +
                     StringLine("ended", EndedWord(record.ending));
  // The optional itself decides, not `ending`, so OnEnd's two arguments have to agree.
  if (record.divergence) {
    text += StringLine("diverged_species", record.divergence->species) +
            IntegerLine("diverged_generation", record.divergence->generation);
  }
  return text + IntegerLine("generations_written", record.generationsWritten) +
         IntegerLine("exit_status", record.exitStatus) +
         IntegerLine("peak_families", static_cast<int64_t>(record.peakFamilies)) + "wall_seconds = " + seconds + "\n";
}

uint32_t ParametersCrc32(const std::string& parameterFileText) {
  // A parameter file is a few kilobytes, far below zlib's 32-bit length.
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(parameterFileText.data()),
                                     static_cast<uInt>(parameterFileText.size())));
}

bool RunRecorder::Create(const std::string& path, std::string* err) {
  name_ = path;
  if (files::CreateOutputFile(file_, path)) return true;
  *err = file_.error;
  return false;
}

// Restarts the clock set at construction, so wall_seconds leaves out the time spent before this
// call.
void RunRecorder::Start(uint64_t seed, std::string replay, const std::string& parameterFileText) {
  record_.seed = seed;
  record_.replay = std::move(replay);
  record_.parametersCrc32 = ParametersCrc32(parameterFileText);
  start_ = std::chrono::steady_clock::now();
}

// Generations count from 0, so reporting generation 99 gives 100 written. The count is
// overwritten, not added to, so calls must come in ascending order; the peak only rises.
void RunRecorder::OnGeneration(int64_t generation, uint64_t families) {
  record_.generationsWritten = generation + 1;
  record_.peakFamilies = std::max(record_.peakFamilies, families);
}

void RunRecorder::OnEnd(RunEnding ending, const std::optional<Divergence>& divergence) {
  record_.ending = ending;
  record_.divergence = divergence;
}

bool RunRecorder::Finish(int exitStatus, std::string* err) {
  // Create sets the name even when it fails, so Wanted alone cannot tell that there is a file to
  // finish.
  if (!Wanted() || !file_.error.empty()) return true;  // never created: refused already
  record_.exitStatus = exitStatus;
  record_.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  files::PutText(file_, RunRecordText(record_));
  if (files::FinishOutputFile(file_)) return true;
  *err = "failed to write " + Shown(name_) + ": " + file_.error;
  return false;
}

}  // namespace ecosim
