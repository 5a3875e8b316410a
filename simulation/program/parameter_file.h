// The parameter file: the model's parameters (model/parameters.h) as TOML,
// written by --print-params and beside a run's outputs, read by --params and
// changed by --set. One table in parameter_file.cpp holds every parameter:
// its key, meaning, unit, kind and accepted range; the text printed, the
// keys read and the checks made all come from it.
#pragma once

#include <string>
#include <vector>

#include "simulation/model/parameters.h"

namespace ecosim {

// The name of the file of a run's parameters, written beside its outputs.
inline constexpr const char* kParameterFileName = "parameters.toml";

// The complete parameter file of `parameters`, grouped in TOML tables, each
// key after a one-line comment giving its meaning, unit and accepted range.
// Numbers are in their shortest form that reads back to the same bits.
std::string ParameterFileText(const ModelParameters& parameters);

// One parameter as the file shows it: its key, its value as TOML, what it
// accepts and what it means, in the file's order.
struct ParameterRow {
  std::string key;
  std::string value;
  std::string accepted;
  std::string meaning;
};
std::vector<ParameterRow> ParameterRows(const ModelParameters& parameters);

// Sets `parameters` to the defaults, changed by the TOML file `file` (none
// when empty), then by each "KEY=VALUE" of `settings` in order, then held to
// every range. A value that is not TOML ("prey", "none") is read as text. A
// later value replaces an earlier one before any range is checked, so a
// --set may mend a file. False, with `*err` set to one line naming the key,
// the value, where it was given and why it was refused.
bool ReadParameters(const std::string& file, const std::vector<std::string>& settings, ModelParameters* parameters,
                    std::string* err);

}  // namespace ecosim
