/*
 * Computes the sensitivity indices of a study and writes them as a CSV table, a picture per
 * analysed output and a printed ranking. ReadStudy fills a Study from the folder's own files or
 * from a design given in the settings, and checks that its matrices agree in shape, so that the
 * later code can index them by position. AnalyzeSweep then copies out one output column at a time,
 * has Analyze turn it into rows, and passes the same rows to the table, the printed text and the
 * picture. The printed text is held back until the table is committed, while pictures are
 * committed one by one on the way.
 */
#include "simulation/sweep/analyze_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "simulation/sweep/decimal_number.h"
#include "simulation/sweep/design_outputs.h"
#include "simulation/sweep/design_record.h"
#include "simulation/sweep/input_file.h"
#include "simulation/sweep/failure.h"
#include "simulation/sweep/matrix_file.h"
#include "simulation/sweep/sensitivity_indices.h"
#include "simulation/sweep/sensitivity_plot.h"
#include "simulation/sweep/sweep_file.h"
#include "text/quoting.h"

namespace ecosim::sweep {
namespace {

namespace fs = std::filesystem;

// What an analysis reads: the design's method, its parameters, its rows
// and their outputs.
struct Study {
  DesignMethod method = DesignMethod::None;
  // Read for the Sobol method alone; the other analyses ignore it.
  bool secondOrder = false;
  std::vector<ParameterRange> ranges;
  // One column per entry of ranges, in the same order, and one row per evaluation of the model.
  NumberMatrix inputs;
  NumberMatrix outputs;
  // From collect's seed_variance.csv, when the folder has one: the share of
  // each output's variance between the replicates of a row.
  std::map<std::string, double> seedShares;
};

// collect's "output,share_from_seeds" lines; an unreadable line is left out
// (the shares are shown beside the indices, never used in them).
std::map<std::string, double> ReadSeedShares(const fs::path& path) {
  std::map<std::string, double> shares;
  std::ifstream in;
  // A folder without this file gives an empty map, and PrintOutput then leaves the share out of
  // its heading.
  if (!OpenRegularFile(in, path)) return shares;
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    const size_t comma = line.find(',');
    double share = 0;
    // The line is cut at its first comma, so "wolf,0.25" stores 0.25 under "wolf". A name that
    // comes twice keeps its last share.
    if (comma != std::string::npos && ParseDecimal(std::string_view(line).substr(comma + 1), share)) {
      shares[line.substr(0, comma)] = share;
    }
  }
  return shares;
}

bool ReadStudy(const fs::path& dir, const AnalyzeSettings& settings, Study* study, std::string* err) {
  fs::path inputs = settings.designFile, outputs = settings.outputsFile;
  // An empty designFile selects the folder's own study, described by its design record. Otherwise
  // the method, the ranges and both matrices come from the settings, and dir only receives the
  // results.
  if (settings.designFile.empty()) {
    PlannedDesign design;
    if (!ReadDesignRecord(dir / kDesignRecordFileName, &design, err)) return false;
    study->method = design.request.method;
    study->secondOrder = design.request.secondOrder;
    study->ranges = std::move(design.ranges);
    inputs = dir / kModelInputFileName;
    outputs = dir / kModelOutputFileName;
    study->seedShares = ReadSeedShares(dir / kSeedVarianceFileName);
    std::error_code absent;
    // The overload with an error code returns false instead of throwing when the path cannot be
    // examined, so that case also ends in the hint to collect first.
    if (!fs::exists(outputs, absent)) {
      *err = "no " + Quoted(outputs.string()) + ": collect the sweep first (ecosim-sweep collect " +
             ShellQuote(dir.string()) + ")";
      return false;
    }
  } else {
    study->method = settings.method;
    study->secondOrder = settings.secondOrder;
    if (!ReadParameterRanges(settings.ranges, &study->ranges, err)) return false;
  }
  if (!ReadMatrixFile(inputs, &study->inputs, err) || !ReadMatrixFile(outputs, &study->outputs, err)) return false;
  // Columns and parameters are paired by position alone: column 2 of the design is taken as the
  // third range. A differing count would attach the indices to the wrong parameters.
  if (study->inputs.columns != study->ranges.size()) {
    *err = Quoted(inputs.string()) + " has " + std::to_string(study->inputs.columns) + " columns for " +
           std::to_string(study->ranges.size()) + " parameters";
    return false;
  }
  if (study->outputs.rows() != study->inputs.rows()) {
    *err = Quoted(outputs.string()) + " has " + std::to_string(study->outputs.rows()) + " rows for the design's " +
           std::to_string(study->inputs.rows()) + "; each row of the design needs its outputs on the same row";
    return false;
  }
  // A matrix without column names gets y1, y2, y3 and so on, because the name labels the table's
  // rows and goes into the picture's file name.
  if (study->outputs.names.empty()) {
    for (size_t k = 0; k < study->outputs.columns; ++k) {
      std::string name = "y";
      name += std::to_string(k + 1);
      study->outputs.names.push_back(name);
    }
  }
  return true;
}

using Row = SensitivityRow;

// The rows of one output's analysis, the measure that orders its
// parameters first for each.
bool Analyze(const Study& study, const std::vector<double>& y, uint64_t resamples, std::vector<Row>* rows,
             std::string* err) {
  const size_t d = study.ranges.size();
  // Appends one measure of parameter k under its key. The order of these calls matters to
  // PrintOutput, which ranks the parameters by the measure of the very first row.
  auto add = [&](size_t k, const char* measure, const Estimate& e) { rows->push_back({study.ranges[k].key, measure, e}); };
  switch (study.method) {
    case DesignMethod::Sobol: {
      SobolIndices indices;
      if (!AnalyzeSobol(y, d, study.secondOrder, resamples, &indices, err)) return false;
      for (size_t k = 0; k < d; ++k) add(k, "ST", indices.total[k]);
      for (size_t k = 0; k < d; ++k) add(k, "S1", indices.first[k]);
      // The second-order indices lie in a flat d by d array, of which only the pairs with p < q
      // are read: for d = 3 these are positions 1, 2 and 5. An empty array skips the loop.
      for (size_t p = 0; p < d && !indices.second.empty(); ++p) {
        for (size_t q = p + 1; q < d; ++q) {
          rows->push_back({study.ranges[p].key + "*" + study.ranges[q].key, "S2", indices.second[p * d + q]});
        }
      }
      return true;
    }
    case DesignMethod::Morris: {
      MorrisMeasures measures;
      if (!AnalyzeMorris(study.inputs.values, y, study.ranges, resamples, &measures, err)) return false;
      // The mean of absolute effects goes first, and so sets the ranking: effects of opposite sign
      // cancel in mu but not here.
      for (size_t k = 0; k < d; ++k) add(k, "mu_star", measures.meanAbsolute[k]);
      for (size_t k = 0; k < d; ++k) add(k, "mu", measures.mean[k]);
      for (size_t k = 0; k < d; ++k) add(k, "sigma", measures.deviation[k]);
      return true;
    }
    // Any method other than Sobol and Morris is analysed by partial rank correlation, which takes
    // no resample count.
    default: {
      std::vector<Estimate> prcc;
      if (!AnalyzePrcc(study.inputs.values, d, y, &prcc, err)) return false;
      for (size_t k = 0; k < d; ++k) add(k, "PRCC", prcc[k]);
      return true;
    }
  }
}

std::string Number(double value) {
  char text[32];
  // Six significant digits, for reading only: 0.123456789 prints as 0.123457. The CSV table gets
  // its numbers from ShortestText instead.
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Each parameter's measures on a line, the parameters ordered by the first
// measure, largest first (by magnitude: a correlation or a mean effect may
// be negative); pairs (second order) are left to the CSV table.
void PrintOutput(const std::string& output, const std::vector<Row>& rows, const std::map<std::string, double>& seeds,
                 std::ostream& out) {
  std::vector<const Row*> ranked;
  for (const Row& row : rows)
    if (row.measure == rows.front().measure) ranked.push_back(&row);
  // Compared by magnitude, -0.8 comes before 0.5. The stable sort leaves parameters with equal
  // magnitudes in the design's order.
  std::stable_sort(ranked.begin(), ranked.end(), [](const Row* a, const Row* b) {
    return std::fabs(a->estimate.value) > std::fabs(b->estimate.value);
  });
  out << output << " (each measure with its 95% interval";
  if (auto share = seeds.find(output); share != seeds.end() && std::isfinite(share->second)) {
    out << "; " << Number(100 * share->second) << "% of its variance between the seeds of a row";
  }
  out << "):\n";
  for (const Row* first : ranked) {
    out << "  " << first->parameter;
    for (const Row& row : rows) {
      // A pair's row is named "a*b", which equals no single parameter's key, so this comparison is
      // what keeps the pairs out of the printed lines.
      if (row.parameter != first->parameter) continue;
      out << "  " << row.measure << " " << Number(row.estimate.value) << " [" << Number(row.estimate.low) << ", "
          << Number(row.estimate.high) << "]";
    }
    out << '\n';
  }
}

}  // namespace

int AnalyzeSweep(const fs::path& dir, const AnalyzeSettings& settings, std::ostream& out, std::ostream& problems) {
  Study study;
  std::string why;
  // The study is read and checked before anything is created, so an unusable one leaves no new
  // folder or table behind.
  if (!ReadStudy(dir, settings, &study, &why)) return Fail(problems, why);
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) return Fail(problems, "cannot create the folder " + Quoted(dir.string()) + ": " + error.message());
  SweepFile table;
  if (!table.Create(dir / kSensitivityFileName, &why)) return Fail(problems, why);
  table.WriteLine("output,parameter,measure,value,low,high");
  std::ostringstream printed;
  std::vector<fs::path> pictures;
  std::vector<double> y(study.outputs.rows());
  for (size_t k = 0; k < study.outputs.columns; ++k) {
    // The values are stored row after row. With 3 columns and k = 1, y takes the positions 1, 4, 7
    // and so on.
    for (size_t row = 0; row < y.size(); ++row) y[row] = study.outputs.values[row * study.outputs.columns + k];
    std::vector<Row> rows;
    const std::string& name = study.outputs.names[k];
    // An output some rows lack (a period where a species never cycled) or
    // that never varies has no indices; the others are analysed all the same.
    if (!Analyze(study, y, settings.resamples, &rows, &why)) {
      problems << "ecosim-sweep: " << name << " is left out: " << why << '\n';
      continue;
    }
    for (const Row& row : rows) {
      table.WriteLine(name + "," + row.parameter + "," + row.measure + "," + ShortestText(row.estimate.value) + "," +
                      ShortestText(row.estimate.low) + "," + ShortestText(row.estimate.high));
    }
    PrintOutput(name, rows, study.seedShares, printed);
    SweepFile picture;
    const fs::path picturePath = dir / SensitivityPlotFileName(name);
    if (!picture.Create(picturePath, &why)) return Fail(problems, why);
    picture.Write(SensitivityPlotSvg(name, rows));
    // Committed inside the loop: if a later picture or the table fails, the pictures finished so
    // far stay in the folder.
    if (!picture.Commit(&why)) return Fail(problems, why);
    pictures.push_back(picturePath);
  }
  if (!table.Commit(&why)) return Fail(problems, why);
  out << printed.str() << "wrote " << Shown((dir / kSensitivityFileName).string()) << " and " << pictures.size()
      << (pictures.size() == 1 ? " picture, " : " pictures, ") << "sensitivity_<output>.svg\n";
  // An output that was left out is reported on problems but does not change the status.
  return 0;
}

}  // namespace ecosim::sweep
