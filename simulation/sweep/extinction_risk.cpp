/*
 * Builds the extinction table one argument set at a time. Add turns a finished run into one fate
 * per species; when the arguments change, WriteSet computes the curves of the set just ended,
 * writes them and empties the fates. Commit does the same for the last set, so without it that
 * set's rows are missing. Create must come first, as it sizes the lists that Add fills.
 */
#include "simulation/sweep/extinction_risk.h"

#include <algorithm>
#include <cmath>

#include "simulation/sweep/decimal_number.h"
#include "simulation/sweep/parameter_ranges.h"
#include "simulation/sweep/summary_statistics.h"
#include "simulation/sweep/wilson.h"

namespace ecosim::sweep {
namespace {

constexpr const char* kSpecies[kCensusSpecies] = {"rabbit", "sheep", "deer", "wolf", "human"};

// The set a job belongs to: everything but its id and seed.
std::string SetOf(const Job& job) {
  std::string set = job.numGens + ',' + job.timeStep + ',' + job.canvasWidth + ',' + job.imageFrequency;
  for (const std::string& value : job.parameters) set += ',' + value;
  return set;
}

}  // namespace

// Take four runs: extinct at 1, censored at 2, extinct at 3, alive to 4. At generation 3 two of
// the 3 known runs are extinct, so probability is 0.667; survival is 3/4 * 1/2 = 0.375, since one
// of the 2 at risk dies.
std::vector<ExtinctionPoint> ExtinctionCurve(const std::vector<SpeciesFate>& fates) {
  int64_t last = 0;
  for (const SpeciesFate& fate : fates) last = std::max(last, fate.generation);
  std::vector<ExtinctionPoint> curve;
  double survival = 1;
  // `last` is the largest generation among the fates, so at least one run reaches each g and
  // neither `known` nor `atRisk` is 0. No fates give an empty curve.
  for (int64_t g = 0; g <= last && !fates.empty(); ++g) {
    ExtinctionPoint point;
    point.generation = g;
    uint64_t dying = 0;
    for (const SpeciesFate& fate : fates) {
      if (fate.extinct && fate.generation <= g) ++point.extinctBy;
      // An extinct run stays known for good, while a censored one drops out after its last
      // generation.
      if ((fate.extinct && fate.generation <= g) || fate.generation >= g) ++point.known;
      if (fate.generation >= g) ++point.atRisk;
      if (fate.extinct && fate.generation == g) ++dying;
    }
    if (point.atRisk > 0) survival *= 1 - static_cast<double>(dying) / static_cast<double>(point.atRisk);
    point.survival = survival;
    point.probability = static_cast<double>(point.extinctBy) / static_cast<double>(point.known);
    const Interval interval = WilsonInterval(point.extinctBy, point.known);
    point.low = interval.low;
    point.high = interval.high;
    curve.push_back(point);
  }
  return curve;
}

bool ExtinctionTable::Create(const std::filesystem::path& path, std::string* err) {
  if (!file_.Create(path, err)) return false;
  file_.WriteLine(kExtinctionHeader);
  fates_.assign(kCensusSpecies, {});
  return true;
}

// Jobs of one set must come one after another: a set that returns after another would be written
// again under a new number.
void ExtinctionTable::Add(const Job& job, const RunRecord& record) {
  const std::string set = SetOf(job);
  if (set_ == 0 || set != arguments_) {
    if (set_ > 0) WriteSet();
    ++set_;
    arguments_ = set;
  }
  std::vector<double> statistics;
  std::string ignored;
  // This comes after the change of set, so a set without any usable run still takes a number,
  // though it gets no rows.
  if (record.state != RunState::Done || !RunStatistics(record.census, record.divergence, &statistics, &ignored)) return;
  // RunStatistics has read every row's numbers, the generation first.
  const std::string& lastRow = record.census.back();
  double lastGeneration = 0;
  // The generation is the text before the row's first comma.
  ParseDecimal(std::string_view(lastRow).substr(0, lastRow.find(',')), lastGeneration);
  for (size_t s = 0; s < kCensusSpecies; ++s) {
    const std::string species = kSpecies[s];
    const bool extinct = statistics[StatisticIndex(species + "_extinct")] == 1;
    const double generation = extinct ? statistics[StatisticIndex(species + "_extinction_generation")] : lastGeneration;
    fates_[s].push_back({static_cast<int64_t>(generation), extinct});
  }
}

void ExtinctionTable::WriteSet() {
  for (size_t s = 0; s < kCensusSpecies; ++s) {
    for (const ExtinctionPoint& p : ExtinctionCurve(fates_[s])) {
      file_.WriteLine(std::to_string(set_) + ',' + kSpecies[s] + ',' + std::to_string(p.generation) + ',' +
                      std::to_string(p.known) + ',' + std::to_string(p.extinctBy) + ',' + ShortestText(p.probability) +
                      ',' + ShortestText(p.low) + ',' + ShortestText(p.high) + ',' + std::to_string(p.atRisk) + ',' +
                      ShortestText(p.survival));
    }
    // The next set starts from empty lists; left in place, these runs would count in its curves
    // too.
    fates_[s].clear();
  }
}

bool ExtinctionTable::Commit(std::string* err) {
  if (set_ > 0) WriteSet();
  return file_.Commit(err);
}

}  // namespace ecosim::sweep
