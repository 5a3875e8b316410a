// Model parameters a sweep varies, each named by the dotted key ecosim's
// --set takes ("species.wolf.GrowthRate"), and the base parameter file every
// run of a sweep may read. The sweep interprets neither: ecosim alone knows
// the parameters, so the sweep passes keys, values and the file on as they
// are.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "simulation/sweep/value_list.h"

namespace ecosim::sweep {

// The base parameter file's copy in the sweep's folder. Its presence is part
// of the plan: every run reads it with --params.
inline constexpr const char* kBaseParametersFileName = "parameters.toml";

// A parameter file's bytes, or nothing when it is not a regular file that
// can be read. An empty file is a sound one: it keeps every default.
std::optional<std::string> ReadParameterFile(const std::filesystem::path& path);

struct SweptParameter {
  std::string key;
  ValueList values;
};

// Whether `key` has the form of a parameter's key: names of letters, digits
// and '_' joined by dots, at least two, since every parameter belongs to a
// group. The key becomes a column name, and with its dot it can never be
// the name of another column. `error` says why not.
bool CheckParameterKey(std::string_view key, std::string* err);

}  // namespace ecosim::sweep
