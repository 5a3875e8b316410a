/*
 * Turns a design request into a table of parameter values and writes it out for the sweep. Ranges
 * are read first, then matched against the parameters ecosim lists, tried at their extremes, and
 * only then used to generate or check the rows. The order matters because the integer flag learnt
 * from ecosim governs the later checks. Each step stops the chain on failure and leaves its reason
 * in `err`.
 */
#include "simulation/sweep/design_plan.h"

#include <cmath>
#include <map>
#include <sstream>

#include "simulation/sweep/matrix_file.h"
#include "simulation/sweep/parameter_check.h"
#include "simulation/sweep/plan.h"
#include "simulation/sweep/process.h"
#include "simulation/sweep/sweep_file.h"
#include "simulation/sweep/unit_design.h"
#include "text/quoting.h"

namespace ecosim::sweep {
namespace {

namespace fs = std::filesystem;

// Read in both directions: names from a request or a record become methods, and methods become the
// names written to design.toml. None has no entry, so both lookups fall back to it.
constexpr struct {
  const char* name;
  DesignMethod method;
} kMethods[] = {
    {"lhs", DesignMethod::Lhs}, {"sobol", DesignMethod::Sobol}, {"morris", DesignMethod::Morris}, {"file", DesignMethod::File}};

// Every key `ecosim --print-params` prints, and whether it takes whole
// values only, as the comment above it says ("accepted: an integer ...").
bool EcosimKeys(const std::string& ecosim, const fs::path& base, std::map<std::string, bool>* keys, std::string* err) {
  // The base parameter file goes along when there is one, so the keys are listed under the same
  // base that the corner checks use.
  std::vector<std::string> argv = {ecosim, "--print-params"};
  if (!base.empty()) argv.insert(argv.end(), {"--params", base.string()});
  ProcessResult result;
  if (!RunProcess(argv, {{}, true, false}, &result, err)) return false;
  if (result.status != 0) {
    std::string command = ShellQuote(ecosim);
    command += " --print-params";
    *err = "`" + command + "` ended with status " + std::to_string(result.status) +
           "; a design needs it to learn the parameters (plan --ecosim PATH names the program)";
    return false;
  }
  std::istringstream lines(result.output);
  std::string line, section, comment;
  // A line "size = 3" below "[world]" is stored as "world.size". Only the last comment line before
  // a key is kept, so the "accepted:" text has to stand there.
  while (std::getline(lines, line)) {
    if (line.starts_with('[')) {
      section = line.substr(1, line.find(']') - 1);
    } else if (line.starts_with('#')) {
      comment = line;
    } else if (size_t equals = line.find(" = "); equals != std::string::npos) {
      (*keys)[section + "." + line.substr(0, equals)] = comment.find("accepted: an integer") != std::string::npos;
      // Cleared so that a following key without a comment of its own does not inherit this one's
      // integer mark.
      comment.clear();
    }
  }
  return true;
}

// Copies each key's whole-value mark into its range and refuses unknown keys. Bounds of 1 and 10
// pass for an integer key; 0.5 and 10 do not, as floor changes 0.5.
bool SetIntegerKeys(const std::map<std::string, bool>& keys, std::vector<ParameterRange>& ranges, std::string* err) {
  for (ParameterRange& range : ranges) {
    auto known = keys.find(range.key);
    if (known == keys.end()) {
      *err = "the ranges name " + Quoted(range.key) + ", which is not a parameter of ecosim (see ecosim --print-params)";
      return false;
    }
    range.integer = known->second;
    if (range.integer && (std::floor(range.lower) != range.lower || std::floor(range.upper) != range.upper)) {
      *err = range.key + " takes whole values only, so its range needs whole bounds, not " +
             ShortestText(range.lower) + " and " + ShortestText(range.upper);
      return false;
    }
  }
  return true;
}

// Has ecosim read every parameter at its lower bound, then every one at its
// upper: the corners every design reaches or comes nearest to.
bool CheckCorners(const std::string& ecosim, const fs::path& base, const std::vector<ParameterRange>& ranges,
                  std::ostream& out, std::string* err) {
  // Just two points are tried, all bounds low and all bounds high; mixed corners, such as one
  // parameter low and another high, are not.
  for (bool upper : {false, true}) {
    PlanLists corner;
    corner.baseParameters = base;
    for (const ParameterRange& range : ranges) {
      ValueList value;
      // Each bound goes through the parser as a one-value list, so the corner is a plan that makes
      // a single combination of parameters.
      if (!ParseValueList(ShortestText(upper ? range.upper : range.lower), ValueKind::Parameter, &value, err)) {
        return false;
      }
      corner.parameters.push_back({range.key, value});
    }
    // ecosim was found (it listed its keys), so there is nothing to note.
    std::ostringstream notes;
    std::string why;
    if (!CheckPlanParameters(ecosim, corner, out, notes, &why)) {
      *err = "at the ranges' " + std::string(upper ? "upper" : "lower") + " bounds: " + why;
      return false;
    }
  }
  return true;
}

// A design made elsewhere: as many columns as ranges, every value within
// its range, and whole where the parameter takes whole values.
bool ReadDesign(const fs::path& path, PlannedDesign* design, std::string* err) {
  // Fills design->values only after every value has passed. The integer flags of the ranges must
  // be set by then, or fractional values would be accepted for whole-valued keys.
  NumberMatrix matrix;
  if (!ReadMatrixFile(path, &matrix, err)) return false;
  const std::vector<ParameterRange>& ranges = design->ranges;
  if (matrix.columns != ranges.size()) {
    *err = Quoted(path.string()) + " has " + std::to_string(matrix.columns) + " columns; the ranges name " +
           std::to_string(ranges.size()) + " parameters, one a column in their order";
    return false;
  }
  for (size_t i = 0; i < matrix.values.size(); ++i) {
    // Values are stored row by row: with 3 ranges, index 7 is column 7 % 3 = 1, the second range,
    // and is reported as row 7 / 3 + 1 = 3.
    const ParameterRange& range = ranges[i % ranges.size()];
    const double value = matrix.values[i];
    // The range test is written as a negation so that NaN, which fails both comparisons, is
    // refused as well.
    if (!(value >= range.lower && value <= range.upper) || (range.integer && std::floor(value) != value)) {
      *err = Quoted(path.string()) + ": row " + std::to_string(i / ranges.size() + 1) + " gives " + range.key + " " +
             ShortestText(value) + ", outside its range [" + ShortestText(range.lower) + ", " +
             ShortestText(range.upper) + "]" + (range.integer ? " of whole values" : "");
      return false;
    }
  }
  design->values = std::move(matrix.values);
  return true;
}

bool Generate(const DesignRequest& request, PlannedDesign* design, std::string* err) {
  // A file's values are already in the parameters' own units, so they bypass the stretching that
  // the unit designs below need.
  if (request.method == DesignMethod::File) return ReadDesign(request.designFile, design, err);
  const size_t d = design->ranges.size();
  UnitDesign unit;
  switch (request.method) {
    case DesignMethod::Lhs:
      LatinHypercube(d, request.samples, kDesignSeed, &unit);
      break;
    case DesignMethod::Sobol:
      if (!SaltelliDesign(d, request.samples, request.secondOrder, &unit, err)) return false;
      break;
    case DesignMethod::Morris:
      if (!MorrisDesign(d, request.samples, request.levels, kDesignSeed, &unit, err)) return false;
      break;
    // Reached for DesignMethod::None, since File has returned above.
    default:
      *err = "no design method";
      return false;
  }
  design->values = StretchDesign(unit, design->ranges);
  return true;
}

}  // namespace

DesignMethod DesignMethodNamed(std::string_view name) {
  for (const auto& m : kMethods)
    if (name == m.name) return m.method;
  return DesignMethod::None;
}

const char* DesignMethodName(DesignMethod method) {
  for (const auto& m : kMethods)
    if (method == m.method) return m.name;
  return "none";
}

// On failure `design` may already hold the request and some of the ranges, so it is usable only
// after true is returned.
bool MakeDesign(const DesignRequest& request, const std::string& ecosim, const fs::path& baseParameters,
                PlannedDesign* design, std::ostream& out, std::string* err) {
  design->request = request;
  if (!ReadParameterRanges(request.ranges, &design->ranges, err)) return false;
  std::map<std::string, bool> keys;
  if (!EcosimKeys(ecosim, baseParameters, &keys, err) || !SetIntegerKeys(keys, design->ranges, err) ||
      !CheckCorners(ecosim, baseParameters, design->ranges, out, err) || !Generate(request, design, err)) {
    return false;
  }
  // Multiplied as doubles because the integer product of two large counts could wrap round and
  // slip under the limit.
  if (static_cast<double>(design->rows()) * static_cast<double>(request.replicates) > static_cast<double>(kMaxRuns)) {
    *err = "the design's " + std::to_string(design->rows()) + " rows with " + std::to_string(request.replicates) +
           " replicates make more than " + std::to_string(kMaxRuns) + " runs";
    return false;
  }
  return true;
}

// The keys written here are the ones ReadDesignRecord looks up, so a renamed key has to change in
// both places. The matrix is written first and the record last: a failure on the matrix leaves no
// new record behind.
bool WriteDesignFiles(const fs::path& dir, const PlannedDesign& design, std::string* err) {
  NumberMatrix input;
  for (const ParameterRange& range : design.ranges) input.names.push_back(range.key);
  input.columns = design.ranges.size();
  input.values = design.values;
  if (!WriteMatrixFile(dir / kModelInputFileName, input, err)) return false;
  const DesignRequest& request = design.request;
  std::string record = "# The design of this sweep, as ecosim-sweep plan made it; analyze reads it.\n";
  record += std::string("method = \"") + DesignMethodName(request.method) + "\"\n";
  record += "rows = " + std::to_string(design.rows()) + "\n";
  record += "samples = " + std::to_string(request.samples) + "\n";
  record += "replicates = " + std::to_string(request.replicates) + "\n";
  record += std::string("second_order = ") + (request.secondOrder ? "true" : "false") + "\n";
  record += "levels = " + std::to_string(request.levels) + "\n";
  record += "seed = " + std::to_string(kDesignSeed) + "\n";
  for (const ParameterRange& range : design.ranges) {
    // Shortest texts of finite doubles are TOML floats once they have a
    // point or an exponent.
    auto number = [](double v) {
      std::string text = ShortestText(v);
      // 3 becomes "3.0", while 0.25 and 1e-05 stay as they are.
      return text.find_first_of(".e") == std::string::npos ? text + ".0" : text;
    };
    // In TOML, a plain key after a [[parameter]] header belongs to that table, so all the
    // top-level settings must be written before this loop.
    record += "\n[[parameter]]\nkey = \"" + range.key + "\"\nlower = " + number(range.lower) +
              "\nupper = " + number(range.upper) + "\ninteger = " + (range.integer ? "true" : "false") + "\n";
  }
  SweepFile file;
  if (!file.Create(dir / kDesignRecordFileName, err)) return false;
  file.Write(record);
  return file.Commit(err);
}

}  // namespace ecosim::sweep
