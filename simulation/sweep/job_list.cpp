/*
 * Writes job lines and reads them back strictly. JobReader::Open goes through the list once to
 * check every line and take its digest, a second time only if hashes of two runs meet, and then
 * rewinds so that Next hands out the jobs from the first. All passes share one stream, the line
 * and id counters and error_, so each starts by clearing the stream's state and the keys. Next
 * returns false both at the end and on a fault; error_ tells them apart.
 */
#include "simulation/sweep/job_list.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <unordered_map>
#include <vector>

#include "simulation/sweep/input_file.h"
#include "simulation/sweep/swept_parameter.h"
#include "simulation/sweep/value_list.h"
#include "text/quoting.h"

namespace ecosim::sweep {
namespace {

// The fields are views into `line` and last no longer than its text. Empty fields are kept: "a\t"
// gives two, and an empty line gives one.
std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  while (true) {
    size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

bool ParseId(std::string_view text, uint64_t& id) {
  // Refusing a leading 0 rules out id 0 and a second spelling such as "07".
  if (text.empty() || text[0] == '0') return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  // from_chars stops at the first character that is no digit, so "12x" parses as 12 and only the
  // check of `end` refuses it. A number too large for 64 bits comes back as an error.
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string JobsHeader(const std::vector<std::string>& keys) {
  std::string header = kJobsHeader;
  for (const std::string& key : keys) header += '\t' + key;
  return header;
}

// The order of the fields must match JobsHeader and ParseJobLine, which tells them apart by
// position alone.
std::string JobLine(const Job& job) {
  std::string line = std::to_string(job.id) + '\t' + job.seed + '\t' + job.numGens + '\t' + job.timeStep + '\t' +
                     job.canvasWidth + '\t' + job.imageFrequency;
  for (const std::string& value : job.parameters) line += '\t' + value;
  return line;
}

std::string RunRecordText(const Job& job, const std::vector<std::string>& keys) {
  return JobsHeader(keys) + '\n' + JobLine(job) + '\n';
}

// Fields are stored as they pass, so after a failure `job` may hold a mix of new and old values.
bool ParseJobLine(std::string_view line, Job& job, std::string* err, size_t keyCount) {
  std::vector<std::string_view> fields = SplitTabs(line);
  if (fields.size() != 6 + keyCount) {
    *err = "expected " + std::to_string(6 + keyCount) + " fields separated by tabs, found " +
           std::to_string(fields.size());
    return false;
  }
  if (!ParseId(fields[0], job.id)) {
    *err = "the id " + Quoted(fields[0]) + " is not a whole number from 1 up";
    return false;
  }
  // `kinds` and `values` run in parallel: entry i belongs to field i + 1, as field 0 is the id.
  const ValueKind kinds[] = {ValueKind::Seed, ValueKind::Steps, ValueKind::TimeStep, ValueKind::CanvasWidth,
                             ValueKind::ImageFrequency};
  std::string* values[] = {&job.seed, &job.numGens, &job.timeStep, &job.canvasWidth, &job.imageFrequency};
  for (int i = 0; i < 5; ++i) {
    if (!CheckValue(fields[i + 1], kinds[i], err)) return false;
    *values[i] = std::string(fields[i + 1]);
  }
  job.parameters.resize(keyCount);
  for (size_t k = 0; k < keyCount; ++k) {
    if (!CheckValue(fields[6 + k], ValueKind::Parameter, err)) return false;
    job.parameters[k] = std::string(fields[6 + k]);
  }
  return true;
}

bool JobReader::Open(const std::string& path, std::string* err) {
  digest_ = {};
  digesting_ = true;
  if (OpenAtFirstJob(path) && CheckEveryLine()) {
    // Reading to the end left the stream in a failed state, in which seekg does nothing; clear
    // must come first.
    in_.clear();
    in_.seekg(0);
    // OpenAtFirstJob appends to the keys, so without this they would be listed twice and every
    // line would seem to lack fields.
    keys_.clear();
    if (OpenAtFirstJob(path)) return true;
  }
  *err = error_;
  return false;
}

bool JobReader::ReadToEnd(std::string* err) const {
  if (error_.empty()) return true;
  *err = error_;
  return false;
}

bool JobReader::OpenAtFirstJob(const std::string& path) {
  path_ = path;
  lastId_ = 0;
  // Later passes find the stream open and already rewound by their caller.
  if (!in_.is_open()) OpenRegularFile(in_, path);
  if (!in_.is_open() || !in_) {
    error_ = "cannot read " + Quoted(path) + " (is this a sweep's folder? `ecosim-sweep plan` writes it)";
    return false;
  }
  std::string header;
  lineNumber_ = 1;
  std::string_view fixed = kJobsHeader;
  // End of file right after getline means the header had no newline. The tab test refuses a longer
  // last column name that merely begins like the fixed one.
  if (!std::getline(in_, header) || in_.eof() || !header.starts_with(fixed) ||
      (header.size() > fixed.size() && header[fixed.size()] != '\t')) {
    error_ = Quoted(path) + ":1: the first line is not the job list's header";
    return false;
  }
  // getline drops the newline; it is put back so that the digest covers the file's own bytes.
  if (digesting_) digest_.Extend(header + '\n');
  if (header.size() == fixed.size()) return true;
  // The keys of the swept parameters follow the fixed columns.
  std::string why;
  for (std::string_view key : SplitTabs(std::string_view(header).substr(fixed.size() + 1))) {
    if (!CheckParameterKey(key, &why)) {
      error_ = Quoted(path) + ":1: the header's " + why;
      return false;
    }
    keys_.emplace_back(key);
  }
  return true;
}

namespace {

// What makes a run the run it is: its seed and values, each number as
// NormalisedValue writes it.
std::string RunIdentity(const Job& job) {
  // The id is left out, so the same run under two ids is found. The tab after each value keeps
  // neighbours such as 1, 23 and 12, 3 distinct.
  std::string identity;
  for (const std::string* value : {&job.seed, &job.numGens, &job.timeStep, &job.canvasWidth, &job.imageFrequency}) {
    identity += NormalisedValue(*value) + '\t';
  }
  for (const std::string& value : job.parameters) identity += NormalisedValue(value) + '\t';
  return identity;
}

}  // namespace

// Every line is read once before the first job is handed out, so that a
// list cut short or edited is refused before anything is run or written.
// A run planned twice is found by the hashes of the runs' identities, 8
// bytes a run; only runs whose hashes meet are compared in full, in a second
// reading.
bool JobReader::CheckEveryLine() {
  // Kept in the list's order, so that the second reading can pair each line with its hash; the
  // sorting is done on a copy.
  std::vector<uint64_t> hashes;
  Job job;
  while (Next(job)) hashes.push_back(std::hash<std::string>()(RunIdentity(job)));
  // The digest is complete here; further readings must not extend it.
  digesting_ = false;
  if (!error_.empty()) return false;
  std::vector<uint64_t> sorted = hashes;
  std::sort(sorted.begin(), sorted.end());
  std::vector<uint64_t> shared;
  // Equal hashes are neighbours once sorted, and each is noted once: 5, 7, 7, 7, 9 leaves just 7.
  // `shared` comes out sorted, as binary_search needs.
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i] == sorted[i - 1] && (shared.empty() || shared.back() != sorted[i])) shared.push_back(sorted[i]);
  }
  if (shared.empty()) return true;
  std::unordered_map<std::string, uint64_t> lineOf;
  in_.clear();
  in_.seekg(0);
  keys_.clear();
  if (!OpenAtFirstJob(path_)) return false;
  for (uint64_t hash : hashes) {
    if (!Next(job)) return false;
    // Only runs whose hash occurs more than once are stored, which keeps the map small.
    if (!std::binary_search(shared.begin(), shared.end(), hash)) continue;
    // emplace leaves an entry already there as it is, so `earlier` then points to the line where
    // the run first stood.
    auto [earlier, first] = lineOf.emplace(RunIdentity(job), lineNumber_);
    if (!first) {
      error_ = Quoted(path_) + ":" + std::to_string(lineNumber_) + ": the same run as line " + std::to_string(earlier->second) +
               " (the same seed and values); a plan holds each run once";
      return false;
    }
  }
  return true;
}

bool JobReader::Next(Job& job) {
  std::string line;
  if (!std::getline(in_, line)) {
    // Plain end of file leaves error_ empty, which ReadToEnd takes as success.
    if (in_.bad()) error_ = "failed to read " + Quoted(path_);
    return false;
  }
  ++lineNumber_;
  if (digesting_) digest_.Extend(line + '\n');
  std::string where = Quoted(path_) + ":" + std::to_string(lineNumber_) + ": ";
  // getline meets the end of the file while still reading a line only when that line lacks its
  // newline.
  if (in_.eof()) {
    error_ = where + "the last line has no newline: the list was cut short";
    return false;
  }
  std::string why;
  if (!ParseJobLine(line, job, &why, keys_.size())) {
    error_ = where + why;
    return false;
  }
  // lastId_ starts at 0, so the first id must be 1; after 4 only 5 is accepted, which refuses
  // gaps, repeats and reordered lines.
  if (job.id != lastId_ + 1) {
    error_ = where + "the id " + std::to_string(job.id) + " does not follow " + std::to_string(lastId_) +
             "; ids count up from 1";
    return false;
  }
  lastId_ = job.id;
  return true;
}

}  // namespace ecosim::sweep
