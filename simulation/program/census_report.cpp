/*
 * Counts the state of one generation into a CensusRow and prints it for the console and for the
 * log. Both printers go through AppendInteger and AppendPlantMass, so a change to either helper
 * alters both outputs alike. The species columns follow the order of kSpecies, and a check at
 * compile time holds the log's header to that order.
 */
#include "simulation/program/census_report.h"

#include <charconv>
#include <string_view>

#include "simulation/model/census.h"
#include "simulation/program/run_contract.h"

namespace ecosim {
namespace {

// The log's header names the species in the table's order, as its rows count them.
constexpr bool HeaderNamesEverySpecies(std::string_view header) {
  if (!header.starts_with("Generation,")) return false;
  header.remove_prefix(std::string_view("Generation,").size());
  for (const SpeciesTraits& species : kSpecies) {
    // Requiring the comma right after the name rejects a column whose name merely begins with the
    // species' name.
    if (!header.starts_with(species.name) || header.substr(species.name.size(), 1) != ",") return false;
    header.remove_prefix(species.name.size() + 1);
  }
  // The remainder must match exactly, so a header column with no species in the table also fails
  // the check.
  return header == "plant_mass";
}
static_assert(HeaderNamesEverySpecies(kCensusLogHeader));

void AppendInteger(std::string& out, int64_t value) {
  // The longest 64-bit value has 19 digits and a sign, so 24 characters suffice.
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;
  out.append(digits, end);
}

// Fixed-point with two digits after the point, correctly rounded: the text
// of printf's %.2f, "inf" included.
void AppendPlantMass(std::string& out, double mass) {
  // The largest double has 309 digits before the point; with a sign, the point and two decimals
  // that is 313 characters.
  char digits[400];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, mass, std::chars_format::fixed, 2);
  (void)error;
  out.append(digits, end);
}

}  // namespace

CensusRow TakeCensus(int64_t generation, const Ecosystem& ecosystem) {
  CensusRow row;
  row.generation = generation;
  const SpeciesCounts counts = CountSpecies(ecosystem);
  // A species without a count becomes 0 here, so both printed forms keep a column for it.
  for (size_t s = 0; s < kSpeciesCount; ++s) row.heads[s] = counts[s].value_or(0);
  row.plantMass = CountPlantMass(ecosystem);
  return row;
}

std::string ConsoleLine(const CensusRow& row) {
  std::string line = "t=";
  AppendInteger(line, row.generation);
  for (size_t s = 0; s < kSpeciesCount; ++s) {
    line += ", ";
    line += kSpecies[s].name;
    line += '=';
    AppendInteger(line, row.heads[s]);
  }
  line += ", plants=";
  AppendPlantMass(line, row.plantMass);
  line += '\n';
  return line;
}

std::string LogRow(const CensusRow& row) {
  std::string line;
  AppendInteger(line, row.generation);
  for (int64_t heads : row.heads) {
    line += ',';
    AppendInteger(line, heads);
  }
  line += ',';
  AppendPlantMass(line, row.plantMass);
  line += '\n';
  return line;
}

}  // namespace ecosim
