#include "simulation/sweep/job_list.h"

#include <charconv>
#include <vector>

#include "simulation/sweep/swept_parameter.h"
#include "simulation/sweep/value_list.h"

namespace ecosim::sweep {
namespace {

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
  if (text.empty() || text[0] == '0') return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string JobsHeader(const std::vector<std::string>& keys) {
  std::string header = kJobsHeader;
  for (const std::string& key : keys) header += '\t' + key;
  return header;
}

std::string JobLine(const Job& job) {
  std::string line = std::to_string(job.id) + '\t' + job.seed + '\t' + job.numGens + '\t' + job.timeStep + '\t' +
                     job.canvasWidth + '\t' + job.imageFrequency;
  for (const std::string& value : job.parameters) line += '\t' + value;
  return line;
}

std::string RunRecordText(const Job& job, const std::vector<std::string>& keys) {
  return JobsHeader(keys) + '\n' + JobLine(job) + '\n';
}

bool ParseJobLine(std::string_view line, Job& job, std::string& error, size_t keyCount) {
  std::vector<std::string_view> fields = SplitTabs(line);
  if (fields.size() != 6 + keyCount) {
    error = "expected " + std::to_string(6 + keyCount) + " fields separated by tabs, found " +
            std::to_string(fields.size());
    return false;
  }
  if (!ParseId(fields[0], job.id)) {
    error = "the id \"" + std::string(fields[0]) + "\" is not a whole number from 1 up";
    return false;
  }
  const ValueKind kinds[] = {ValueKind::Seed, ValueKind::Steps, ValueKind::TimeStep, ValueKind::CanvasWidth,
                             ValueKind::ImageFrequency};
  std::string* values[] = {&job.seed, &job.numGens, &job.timeStep, &job.canvasWidth, &job.imageFrequency};
  for (int i = 0; i < 5; ++i) {
    if (!CheckValue(fields[i + 1], kinds[i], error)) return false;
    *values[i] = std::string(fields[i + 1]);
  }
  job.parameters.resize(keyCount);
  for (size_t k = 0; k < keyCount; ++k) {
    if (!CheckValue(fields[6 + k], ValueKind::Parameter, error)) return false;
    job.parameters[k] = std::string(fields[6 + k]);
  }
  return true;
}

bool JobReader::Open(const std::string& path) {
  path_ = path;
  in_.open(path, std::ios::binary);
  if (!in_) {
    error_ = "cannot read " + path + " (is this a sweep's folder? `ecosim-sweep plan` writes it)";
    return false;
  }
  std::string header;
  lineNumber_ = 1;
  std::string_view fixed = kJobsHeader;
  if (!std::getline(in_, header) || !header.starts_with(fixed) ||
      (header.size() > fixed.size() && header[fixed.size()] != '\t')) {
    error_ = path + ": the first line is not the job list's header";
    return false;
  }
  if (header.size() == fixed.size()) return true;
  // The keys of the swept parameters follow the fixed columns.
  std::string why;
  for (std::string_view key : SplitTabs(std::string_view(header).substr(fixed.size() + 1))) {
    if (!CheckParameterKey(key, why)) {
      error_ = path + ": the header's " + why;
      return false;
    }
    keys_.emplace_back(key);
  }
  return true;
}

bool JobReader::Next(Job& job) {
  std::string line;
  if (!std::getline(in_, line)) {
    if (in_.bad()) error_ = "failed to read " + path_;
    return false;
  }
  ++lineNumber_;
  std::string why;
  if (!ParseJobLine(line, job, why, keys_.size())) {
    error_ = path_ + ":" + std::to_string(lineNumber_) + ": " + why;
    return false;
  }
  if (job.id <= lastId_) {
    error_ = path_ + ":" + std::to_string(lineNumber_) + ": the id " + std::to_string(job.id) +
             " does not follow " + std::to_string(lastId_) + "; ids increase down the list";
    return false;
  }
  lastId_ = job.id;
  return true;
}

}  // namespace ecosim::sweep
