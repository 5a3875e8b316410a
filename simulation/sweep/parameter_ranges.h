// The ranges a design spans, one model parameter a line as SALib's problem
// files list them: "KEY LOWER UPPER", separated by blanks, with '#' starting
// a comment. A plan's keys are ecosim's dotted keys (the plan checks them
// with ecosim); a design made elsewhere may name its columns as it likes.
// The order of the lines is the order of the design's columns.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "simulation/sweep/unit_design.h"

namespace ecosim::sweep {

struct ParameterRange {
  std::string key;
  double lower = 0;
  double upper = 0;
  // Set by the plan from what ecosim says of the key: an integer parameter
  // takes whole values only.
  bool integer = false;
};

// Reads the file; false with "FILE:LINE: what is wrong" in `err` for a line
// that is not a key and two finite numbers, lower below upper, for a key
// given twice, and for a file with no range.
bool ReadParameterRanges(const std::filesystem::path& path, std::vector<ParameterRange>* ranges, std::string* err);

// The value at `unit` in [0, 1] of the range: LOWER + unit (UPPER - LOWER),
// or for an integer parameter the floor of LOWER + unit (UPPER - LOWER + 1),
// at most UPPER, so that each whole value takes an equal share of [0, 1].
double ValueInRange(const ParameterRange& range, double unit);

// The design's values stretched over the ranges, one per column.
std::vector<double> StretchDesign(const UnitDesign& design, const std::vector<ParameterRange>& ranges);

// The shortest text that reads back as `value` ("0.25", "1e-07", "42").
std::string ShortestText(double value);

}  // namespace ecosim::sweep
