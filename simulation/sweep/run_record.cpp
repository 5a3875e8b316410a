#include "simulation/sweep/run_record.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <optional>

#if __has_include(<toml++/toml.hpp>)
#include <toml++/toml.hpp>
#else
#include <toml++/toml.h>  // the header's name in Debian's package
#endif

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

// The generations a run's log holds by ecosim's run record, and where it
// diverged, for a run that ended with `status`, 0 or 3; false with why not
// in `err`.
bool ReadEnding(const fs::path& runFolder, int status, int64_t numGens, std::optional<Divergence>* divergence,
                int64_t* generations, std::string* err) {
  // A record is a dozen short lines; anything much longer is no record.
  std::optional<std::string> text = ReadSmallFile(runFolder / kRunRecordFileName, 65536);
  if (!text) {
    *err = std::string("it left no run record (") + kRunRecordFileName + ") saying how it ended";
    return false;
  }
  const toml::parse_result parsed = toml::parse(*text);
  const std::string ended = parsed ? parsed.table()["ended"].value_or(std::string()) : "";
  const std::optional<int64_t> recordedStatus = parsed ? parsed.table()["exit_status"].value<int64_t>() : std::nullopt;
  const std::optional<int64_t> written = parsed ? parsed.table()["generations_written"].value<int64_t>() : std::nullopt;
  const bool diverged = status == kExitDiverged;
  if (recordedStatus != status || ended != (diverged ? kEndedDiverged : kEndedCompleted) || !written) {
    *err = std::string("its run record (") + kRunRecordFileName + ") does not tell the end its exit status does";
    return false;
  }
  *generations = *written;
  if (!diverged) {
    // A run of the most steps there are cannot end, so the sum cannot
    // overflow in a sound log.
    const int64_t expected = numGens < INT64_MAX ? numGens + 1 : numGens;
    if (*written == expected) return true;
    *err = std::string("its run record (") + kRunRecordFileName + ") says it completed with " +
           std::to_string(*written) + " generations, not " + std::to_string(expected);
    return false;
  }
  std::optional<std::string> species = parsed.table()["diverged_species"].value<std::string>();
  std::optional<int64_t> generation = parsed.table()["diverged_generation"].value<int64_t>();
  if (!species || species->empty() || generation != *written || *generation <= 0 || *generation > numGens) {
    *err = std::string("its run record (") + kRunRecordFileName + ") does not say where it diverged";
    return false;
  }
  *divergence = Divergence{*species, *generation};
  return true;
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

RunRecord ReadRun(const fs::path& runFolder, const Job& job, const std::vector<std::string>& keys) {
  RunRecord record;
  record.exitStatus = ReadExitStatus(runFolder);
  if (!record.exitStatus) return Left(std::move(record), RunState::Missing, "it has not ended (no exit status)");
  if (std::string problem; !RecordIsPlanned(runFolder, RunRecordText(job, keys), &problem)) {
    return Left(std::move(record), RunState::Broken, problem);
  }
  int status = *record.exitStatus;
  if (status != kExitComplete && status != kExitDiverged) {
    std::string said = LastLine(runFolder / kStderrFileName);
    return Left(std::move(record), RunState::Failed,
                "ecosim ended with status " + std::to_string(status) + (said.empty() ? "" : ": " + Quoted(said)));
  }
  int64_t numGens = 0;
  if (!ReadInteger(job.numGens, numGens)) return Left(std::move(record), RunState::Broken, "its numGens is unreadable");
  int64_t expectedRows = 0;
  if (std::string problem; !ReadEnding(runFolder, status, numGens, &record.divergence, &expectedRows, &problem)) {
    return Left(std::move(record), RunState::Broken, problem);
  }
  if (!IsCompleteGif(runFolder / kGifFileName)) {
    return Left(std::move(record), RunState::Broken, "its GIF is missing or was cut short");
  }
  return ReadLog(std::move(record), runFolder, expectedRows);
}

}  // namespace ecosim::sweep
