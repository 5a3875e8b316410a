// The rows of the two tables collection writes: census.csv, every
// generation of every run in long format, and summary.csv, one row per run
// of the job list — a run left out included, with its fields empty — so no
// run disappears from the tables unseen.
#pragma once

#include <string>
#include <vector>

#include "simulation/sweep/job_list.h"
#include "simulation/sweep/run_record.h"

namespace ecosim::sweep {

inline constexpr const char* kCensusFileName = "census.csv";
inline constexpr const char* kCompressedCensusFileName = "census.csv.gz";
inline constexpr const char* kSummaryFileName = "summary.csv";
inline constexpr const char* kCensusHeader =
    "id,seed,numGens,timeStep,canvasWidth,imageFrequency,Generation,rabbit,sheep,deer,wolf,human,plant_mass";
inline constexpr const char* kSummaryHeader =
    "id,seed,numGens,timeStep,canvasWidth,imageFrequency,exit_status,generations,diverged_species,"
    "diverged_generation,rabbit,sheep,deer,wolf,human,plant_mass";

// The tables' headers with a column for each swept key after
// imageFrequency; kCensusHeader and kSummaryHeader when there are none.
std::string CensusHeader(const std::vector<std::string>& keys);
std::string SummaryHeader(const std::vector<std::string>& keys);

// "id,seed,numGens,timeStep,canvasWidth,imageFrequency" and the swept
// values: the front of every row of both tables.
std::string JobColumns(const Job& job);

// The census.csv row of one log row.
std::string CensusRow(const std::string& jobColumns, const std::string& logRow);

// The run's summary.csv row: its exit status, how many generations its log
// holds, where it diverged and the census of its last generation; only the
// exit status, if any, for a run that is not done.
std::string SummaryRow(const Job& job, const RunRecord& record);

}  // namespace ecosim::sweep
