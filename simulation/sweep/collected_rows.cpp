/*
 * Builds the header and row text of the collected tables, joining fields with commas. Rows of both
 * tables begin with the job's own columns, and the swept values there must stand in the same order
 * as the keys given to the headers. A summary row keeps its full width whatever the run's state,
 * with bare commas standing in for absent fields.
 */
#include "simulation/sweep/collected_rows.h"

namespace ecosim::sweep {
namespace {

std::string WithKeys(std::string header, const std::vector<std::string>& keys) {
  std::string columns;
  for (const std::string& key : keys) columns += ',' + key;
  constexpr std::string_view kLastFixed = "imageFrequency";
  return header.insert(header.find(kLastFixed) + kLastFixed.size(), columns);
}

}  // namespace

std::string CensusHeader(const std::vector<std::string>& keys) { return WithKeys(kCensusHeader, keys); }

std::string SummaryHeader(const std::vector<std::string>& keys) { return WithKeys(kSummaryHeader, keys); }

std::string JobColumns(const Job& job) {
  std::string columns = std::to_string(job.id) + ',' + job.seed + ',' + job.numGens + ',' + job.timeStep + ',' +
                        job.canvasWidth + ',' + job.imageFrequency;
  for (const std::string& value : job.parameters) columns += ',' + value;
  return columns;
}

std::string CensusRow(const std::string& jobColumns, const std::string& logRow) { return jobColumns + ',' + logRow; }

std::string SummaryRow(const Job& job, const RunRecord& record) {
  std::string row = JobColumns(job) + ',' + (record.exitStatus ? std::to_string(*record.exitStatus) : "") + ',';
  // The row already ends in a comma that opens the generations field, so eight more make nine
  // empty fields, up to plant_mass.
  if (record.state != RunState::Done) return row + ",,,,,,,,";
  row += std::to_string(record.census.size()) + ',';
  row += record.divergence ? record.divergence->species + ',' + std::to_string(record.divergence->generation) : ",";
  row += ',';
  // The last generation's numbers, after its generation field; a diverged
  // run that never logged a generation has none.
  if (record.census.empty()) return row + ",,,,,";
  // A log row "12,40,30" gives "40,30": its generation number is cut off because the table has no
  // column for it.
  const std::string& last = record.census.back();
  return row + last.substr(last.find(',') + 1);
}

}  // namespace ecosim::sweep
