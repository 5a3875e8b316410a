/*
 * Parses the TOML record of a design back into its request and ranges. Absent settings are read as
 * defaults, and the checks then refuse those defaults that would make the design meaningless. The
 * value matrix is not part of the record, so design->values is left untouched.
 */
#include "simulation/sweep/design_record.h"

#if __has_include(<toml++/toml.hpp>)
#include <toml++/toml.hpp>
#else
#include <toml++/toml.h>  // the header's name in Debian's package
#endif

#include "text/quoting.h"

namespace ecosim::sweep {

bool ReadDesignRecord(const std::filesystem::path& path, PlannedDesign* design, std::string* err) {
  toml::parse_result parsed = toml::parse_file(path.string());
  auto refuse = [&](const std::string& why) {
    *err = Quoted(path.string()) + ", the plan's record of its design, " + why + "; plan the study again";
    return false;
  };
  if (!parsed) return refuse("cannot be read: " + std::string(parsed.error().description()));
  const toml::table& record = parsed.table();
  DesignRequest& request = design->request;
  // An absent or non-text method becomes the empty string, which names no method; absent
  // replicates become 0. Both are caught by the check below, whereas absent samples, second_order
  // or levels pass with their defaults.
  request.method = DesignMethodNamed(record["method"].value_or(std::string()));
  request.samples = record["samples"].value_or(uint64_t{0});
  request.replicates = record["replicates"].value_or(uint64_t{0});
  request.secondOrder = record["second_order"].value_or(false);
  request.levels = record["levels"].value_or(0);
  if (request.method == DesignMethod::None || request.replicates == 0) return refuse("names no method or no replicates");
  // Dropped first so that a reused design does not keep earlier ranges ahead of the record's own.
  design->ranges.clear();
  const toml::array* parameters = record["parameter"].as_array();
  if (parameters == nullptr) return refuse("names no parameter");
  for (const toml::node& node : *parameters) {
    const toml::table* entry = node.as_table();
    ParameterRange range;
    if (entry == nullptr) return refuse("holds a parameter that is not a table");
    range.key = (*entry)["key"].value_or(std::string());
    range.lower = (*entry)["lower"].value_or(0.0);
    range.upper = (*entry)["upper"].value_or(0.0);
    range.integer = (*entry)["integer"].value_or(false);
    // Missing bounds both read as 0, and 0 < 0 is false, so they are refused here; the negated
    // comparison also refuses NaN.
    if (range.key.empty() || !(range.lower < range.upper)) return refuse("holds a parameter without a key or a range");
    design->ranges.push_back(std::move(range));
  }
  return true;
}

}  // namespace ecosim::sweep
