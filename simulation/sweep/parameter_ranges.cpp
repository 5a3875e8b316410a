/*
 * Reads parameter ranges from a text file and stretches a design made on [0, 1] over them.
 * ReadParameterRanges passes each line to ReadRangeLine and keeps the ranges in file order, which
 * StretchDesign relies on to match them with columns. ShortestText then turns a stretched value
 * into text for a job line.
 */
#include "simulation/sweep/parameter_ranges.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "simulation/sweep/decimal_number.h"
#include "simulation/sweep/input_file.h"
#include "text/quoting.h"

namespace ecosim::sweep {
namespace {

// True with an empty key means there is nothing to keep, and the caller skips the line. Without a
// '#', find gives npos and substr keeps the whole line.
bool ReadRangeLine(const std::string& line, ParameterRange* range, std::string* err) {
  std::istringstream words(line.substr(0, line.find('#')));
  std::string lower, upper, extra;
  if (!(words >> range->key)) return true;  // blank or a comment
  // Exactly three words pass: a missing bound fails the first test, a fourth word the second.
  if (!(words >> lower >> upper) || (words >> extra)) {
    *err = "a range is KEY LOWER UPPER, not " + Quoted(line);
    return false;
  }
  // The name heads a column of CSV tables.
  if (range->key.find_first_of(",\"") != std::string::npos) {
    *err = "the name " + Quoted(range->key) + " holds a comma or a quote";
    return false;
  }
  if (!ParseDecimal(lower, range->lower) || !ParseDecimal(upper, range->upper) || !std::isfinite(range->lower) ||
      !std::isfinite(range->upper)) {
    *err = range->key + "'s bounds " + Quoted(lower) + " and " + Quoted(upper) + " are not two finite numbers";
    return false;
  }
  if (!(range->lower < range->upper)) {
    *err = range->key + "'s lower bound " + lower + " is not below its upper bound " + upper;
    return false;
  }
  return true;
}

}  // namespace

bool ReadParameterRanges(const std::filesystem::path& path, std::vector<ParameterRange>* ranges, std::string* err) {
  std::ifstream in;
  if (!OpenRegularFile(in, path)) {
    *err = "cannot read the ranges file " + Quoted(path.string());
    return false;
  }
  // Earlier contents go only once the file is open. A later failure leaves the ranges read before
  // the bad line, so callers must heed the result.
  ranges->clear();
  std::string line;
  for (uint64_t number = 1; std::getline(in, line); ++number) {
    ParameterRange range;
    std::string why;
    if (!ReadRangeLine(line, &range, &why)) {
      *err = Quoted(path.string()) + ":" + std::to_string(number) + ": " + why;
      return false;
    }
    if (range.key.empty()) continue;
    for (const ParameterRange& before : *ranges) {
      if (before.key == range.key) {
        *err = Quoted(path.string()) + ":" + std::to_string(number) + ": " + range.key + " is given twice";
        return false;
      }
    }
    ranges->push_back(std::move(range));
  }
  // getline ends the loop at a read error just as at the end of the file; without this test a list
  // cut short would pass as complete.
  if (in.bad()) {
    *err = "cannot read the ranges file " + Quoted(path.string());
    return false;
  }
  if (ranges->empty()) {
    *err = Quoted(path.string()) + " names no parameter (one a line: KEY LOWER UPPER)";
    return false;
  }
  return true;
}

// For an integer range 1 to 3, unit 0.5 gives floor(1 + 0.5 * 3) = 2. Unit 1 gives floor(4) = 4,
// which the minimum brings back to 3.
double ValueInRange(const ParameterRange& range, double unit) {
  if (!range.integer) return range.lower + unit * (range.upper - range.lower);
  const double value = std::floor(range.lower + unit * (range.upper - range.lower + 1));
  return std::min(value, range.upper);
}

// Values lie row after row, so the remainder is the column: with two columns, value 5 takes
// ranges[1]. `ranges` needs an entry for each column.
std::vector<double> StretchDesign(const UnitDesign& design, const std::vector<ParameterRange>& ranges) {
  std::vector<double> values(design.values.size());
  for (size_t i = 0; i < values.size(); ++i) values[i] = ValueInRange(ranges[i % design.columns], design.values[i]);
  return values;
}

std::string ShortestText(double value) {
  char text[32];
  // to_chars writes no terminating zero, so the string is built from the two pointers.
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  (void)error;  // 32 characters hold every double
  return std::string(text, end);
}

}  // namespace ecosim::sweep
