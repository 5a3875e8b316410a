// Reading back the design record a plan wrote (design.toml, see
// WriteDesignFiles): the method, its settings and the ranges.
#pragma once

#include <filesystem>
#include <string>

#include "simulation/sweep/design_plan.h"

namespace ecosim::sweep {

// Fills design->request and design->ranges; false with one line in `err`
// when the file cannot be read or is not a record a plan writes.
bool ReadDesignRecord(const std::filesystem::path& path, PlannedDesign* design, std::string* err);

}  // namespace ecosim::sweep
