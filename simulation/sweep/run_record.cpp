#include "simulation/sweep/run_record.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <optional>

#include "simulation/sweep/input_file.h"
#include "simulation/sweep/run_folder.h"
#include "text/quoting.h"

namespace ecosim::sweep {
namespace {

namespace fs = std::filesystem;

bool ReadInteger(std::string_view text, int64_t& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// Reads a number at the front of `text` and drops it.
bool TakeInteger(std::string_view& text, int64_t& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc()) return false;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return true;
}

bool TakePrefix(std::string_view& text, std::string_view prefix) {
  if (text.substr(0, prefix.size()) != prefix) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// The last line of a small text file. Standard error is read from its last
// 64 KiB only: a run that wrote far more has no divergence line to find there
// anyway.
std::string LastLine(const fs::path& path) {
  std::ifstream in;
  if (!OpenRegularFile(in, path) || !in.seekg(0, std::ios::end)) return "";
  std::streamoff size = in.tellg();
  std::streamoff start = std::max<std::streamoff>(0, size - 65536);
  in.seekg(start);
  std::string text(static_cast<size_t>(size - start), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  while (!text.empty() && text.back() == '\n') text.pop_back();
  size_t newline = text.rfind('\n');
  return newline == std::string::npos ? text : text.substr(newline + 1);
}

// A census row: the generation it must hold and six numbers.
bool IsCensusRow(std::string_view row, int64_t generation) {
  std::vector<std::string_view> fields;
  while (true) {
    size_t comma = row.find(',');
    fields.push_back(row.substr(0, comma));
    if (comma == std::string_view::npos) break;
    row.remove_prefix(comma + 1);
  }
  int64_t logged = 0;
  if (fields.size() != 7 || !ReadInteger(fields[0], logged) || logged != generation) return false;
  for (std::string_view field : fields) {
    if (field.empty() || field.find_first_not_of("0123456789.-+eE") != std::string_view::npos) return false;
  }
  return true;
}

// At most `limit` bytes of a file; nothing when it cannot be read.
std::optional<std::string> ReadSmallFile(const fs::path& path, size_t limit) {
  std::ifstream in;
  if (!OpenRegularFile(in, path)) return std::nullopt;
  std::string text(limit, '\0');
  in.read(text.data(), static_cast<std::streamsize>(limit));
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

// Whether the run's record is its line of the plan; false with why not in
// `err`.
bool RecordIsPlanned(const fs::path& runFolder, const std::string& expected, std::string* err) {
  std::optional<std::string> recorded = ReadSmallFile(runFolder / kRecordFileName, expected.size() + 1);
  if (!recorded) {
    *err = std::string("it left no record of what it ran with (") + kRecordFileName + ")";
    return false;
  }
  if (*recorded == expected) return true;
  size_t header = recorded->find('\n');
  std::string_view line = header == std::string::npos ? std::string_view() : std::string_view(*recorded).substr(header + 1);
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  // Its fields apart by spaces, as a person reads them.
  std::string fields(line);
  std::replace(fields.begin(), fields.end(), '\t', ' ');
  *err = std::string("its ") + kRecordFileName + " records another run than its line of the plan: " + Quoted(fields);
  return false;
}

// A GIF ecosim finished: the signature at its start, the trailer at its end.
bool IsCompleteGif(const fs::path& path) {
  std::ifstream in;
  if (!OpenRegularFile(in, path) || !in.seekg(0, std::ios::end) || in.tellg() < 7) return false;
  char last = 0;
  in.seekg(-1, std::ios::end);
  in.get(last);
  char signature[4] = {};
  in.seekg(0);
  in.read(signature, sizeof signature);
  return in && std::string_view(signature, 4) == "GIF8" && last == ';';
}

RunRecord Left(RunRecord record, RunState state, std::string problem) {
  record.state = state;
  record.census.clear();
  record.problem = std::move(problem);
  return record;
}

// Reads the log and checks it holds exactly the generations the run reported.
RunRecord ReadLog(RunRecord record, const fs::path& runFolder, int64_t expectedRows) {
  std::ifstream in;
  std::string line;
  if (!OpenRegularFile(in, runFolder / kLogFileName) || !std::getline(in, line)) return Left(std::move(record), RunState::Broken, "its census log is missing or empty");
  if (line != kCensusLogHeader) return Left(std::move(record), RunState::Broken, "its census log has another header");
  while (std::getline(in, line)) {
    if (in.eof()) return Left(std::move(record), RunState::Broken, "its census log's last line was cut short");
    int64_t generation = static_cast<int64_t>(record.census.size());
    if (generation >= expectedRows || !IsCensusRow(line, generation)) {
      return Left(std::move(record), RunState::Broken,
                  "its census log's row for generation " + std::to_string(generation) + " is not the one expected");
    }
    record.census.push_back(std::move(line));
  }
  if (static_cast<int64_t>(record.census.size()) != expectedRows) {
    // Worded before the record is moved: the order in which arguments are
    // evaluated is the compiler's (GCC and Clang differ).
    std::string problem = "its census log holds " + std::to_string(record.census.size()) + " generations, not " +
                          std::to_string(expectedRows);
    return Left(std::move(record), RunState::Broken, std::move(problem));
  }
  record.state = RunState::Done;
  return record;
}

}  // namespace

std::optional<Divergence> ParseDivergenceLine(std::string_view line) {
  Divergence divergence;
  if (!TakePrefix(line, "ecosim: the ")) return std::nullopt;
  size_t end = line.find(" head count passed the 64-bit range in generation ");
  if (end == 0 || end == std::string_view::npos) return std::nullopt;
  divergence.species = std::string(line.substr(0, end));
  line.remove_prefix(end + std::string_view(" head count passed the 64-bit range in generation ").size());
  if (!TakeInteger(line, divergence.generation) || divergence.generation <= 0) return std::nullopt;
  int64_t last = 0;
  if (!TakePrefix(line, "; the run ends at generation ") || !TakeInteger(line, last) ||
      last != divergence.generation - 1) {
    return std::nullopt;
  }
  return divergence;
}

RunRecord ReadRun(const fs::path& runFolder, const Job& job, const std::vector<std::string>& keys) {
  RunRecord record;
  record.exitStatus = ReadExitStatus(runFolder);
  if (!record.exitStatus) return Left(std::move(record), RunState::Missing, "it has not ended (no exit status)");
  if (std::string problem; !RecordIsPlanned(runFolder, RunRecordText(job, keys), &problem)) {
    return Left(std::move(record), RunState::Broken, problem);
  }
  int status = *record.exitStatus;
  if (status != kEcosimComplete && status != kEcosimDiverged) {
    std::string said = LastLine(runFolder / kStderrFileName);
    return Left(std::move(record), RunState::Failed,
                "ecosim ended with status " + std::to_string(status) + (said.empty() ? "" : ": " + Quoted(said)));
  }
  int64_t numGens = 0;
  if (!ReadInteger(job.numGens, numGens)) return Left(std::move(record), RunState::Broken, "its numGens is unreadable");
  // A run of the most steps there are cannot end, so the sum cannot overflow in a sound log.
  int64_t expectedRows = numGens < INT64_MAX ? numGens + 1 : numGens;
  if (status == kEcosimDiverged) {
    record.divergence = ParseDivergenceLine(LastLine(runFolder / kStderrFileName));
    if (!record.divergence || record.divergence->generation > numGens) {
      return Left(std::move(record), RunState::Broken, "it ended with status 3 but its standard error does not say where it diverged");
    }
    expectedRows = record.divergence->generation;
  }
  if (!IsCompleteGif(runFolder / kGifFileName)) {
    return Left(std::move(record), RunState::Broken, "its GIF is missing or was cut short");
  }
  return ReadLog(std::move(record), runFolder, expectedRows);
}

}  // namespace ecosim::sweep
