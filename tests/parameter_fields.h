// Every field of the model's parameters, listed here by hand, independently
// of the parameter file's table, so that the tests see a field the file
// forgets to read or write.
#pragma once

#include <bit>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "simulation/model/parameters.h"

namespace ecosim_test {

// Each field by its key in the file, as exact text: a real's bits, an
// integer, an enum's number; "none" for a missing optional.
inline std::map<std::string, std::string> Fields(const ecosim::ModelParameters& p) {
  // Keys have to be distinct: a second assignment under the same key overwrites the first, and one
  // field would drop out of the comparison unnoticed.
  std::map<std::string, std::string> fields;
  // The bits are printed as an unsigned integer, so 1.0 becomes "real 4607182418800017408".
  // Decimal text from std::to_string would keep six places and make close values look equal. Bits
  // also tell 0.0 from -0.0, and let a NaN match itself.
  auto real = [&](const std::string& key, double value) {
    fields[key] = "real " + std::to_string(std::bit_cast<uint64_t>(value));
  };
  // The leading word keeps the kinds apart, so an integer never equals a real whose bits happen to
  // be the same number.
  auto integer = [&](const std::string& key, int64_t value) { fields[key] = "integer " + std::to_string(value); };
  // A value that is present gets the same text as a plain real, so an optional holding 0.0 reads
  // "real 0" and stays distinct from a missing one.
  auto realOrNone = [&](const std::string& key, std::optional<double> value) {
    if (value) return real(key, *value);
    fields[key] = "none";
  };
  auto integerOrNone = [&](const std::string& key, std::optional<int64_t> value) {
    if (value) return integer(key, *value);
    fields[key] = "none";
  };
  // The keys follow the file's spelling, which can differ from the member's: lake.Position.x is
  // read from p.lake.x. A field added to the parameters needs its own line here.
  real("world.width", p.world.width);
  real("lake.MaxRadius", p.lake.MaxRadius);
  real("lake.baseRatio", p.lake.baseRatio);
  real("lake.Position.x", p.lake.x);
  real("lake.Position.y", p.lake.y);
  integer("plants.attempts", p.plants.attempts);
  real("plants.smallest_initial_size", p.plants.smallestInitialSize);
  real("plants.largest_initial_size", p.plants.largestInitialSize);
  real("plants.growth_rate", p.plants.growthRate);
  realOrNone("plants.largest_size", p.plants.largestSize);
  integer("species.initial_family_number", p.species.initial_family_number);
  // The same index picks the parameters and the name, so both arrays must keep one order;
  // otherwise values land under another species' key. For the wolf the keys start with
  // "species.wolf.".
  for (size_t i = 0; i < ecosim::kSpeciesCount; ++i) {
    const ecosim::SpeciesParameters& s = p.species.species[i];
    const std::string table = "species." + std::string(ecosim::kSpecies[i].name) + ".";
    integer(table + "Type", static_cast<int64_t>(s.Type));
    real(table + "GrowthRate", s.GrowthRate);
    real(table + "ContactGrowthRate", s.ContactGrowthRate);
    integer(table + "initial_population", s.initialPopulation);
    integerOrNone(table + "carrying_capacity", s.carryingCapacity);
    real(table + "DeathRate", s.DeathRate);
  }
  integer("weather.Weather_Change_Interval", p.weather.Weather_Change_Interval);
  integer("weather.counting", static_cast<int64_t>(p.weather.counting));
  // The order must match the indices of p.weather.coefficients: row 1 gives keys such as
  // "weather.Dry.CoefficientOfLakeIncrease".
  const char* rows[] = {"other", "Dry", "Sunny", "Rainy", "Frozen"};  // by Weather
  // The bound is a literal, so another row of coefficients needs both a name above and a larger
  // bound here.
  for (size_t w = 0; w < 5; ++w) {
    const ecosim::WeatherCoefficients& c = p.weather.coefficients[w];
    const std::string table = "weather." + std::string(rows[w]) + ".";
    real(table + "CoefficientOfPlantIncrease", c.CoefficientOfPlantIncrease);
    real(table + "CoefficientOfLakeIncrease", c.CoefficientOfLakeIncrease);
    real(table + "CoefficientOfMovingSpeedIncrease", c.CoefficientOfMovingSpeedIncrease);
    real(table + "CoefficientOfAnimalGrowthRateIncrease", c.CoefficientOfAnimalGrowthRateIncrease);
  }
  real("motion.speed_threshold", p.motion.speedThreshold);
  real("motion.turnStrength", p.motion.turnStrength);
  real("motion.propulsionStrength", p.motion.propulsionStrength);
  real("motion.separation_weight", p.motion.separationWeight);
  real("motion.neutral_propulsion_factor", p.motion.neutralPropulsionFactor);
  real("motion.dthreshold", p.motion.dthreshold);
  real("motion.maxFamilySpeed", p.motion.maxFamilySpeed);
  real("motion.initialSpeedMagnitude", p.motion.initialSpeedMagnitude);
  // Each array element has a key of its own, so two swapped coefficients show up as two differing
  // entries.
  real("motion.separationCoefficient.prey", p.motion.separationCoefficient[0]);
  real("motion.separationCoefficient.predator", p.motion.separationCoefficient[1]);
  real("motion.separationCoefficient.neutral", p.motion.separationCoefficient[2]);
  real("feeding.consumption_rate", p.feeding.consumptionRate);
  real("feeding.Eating_Threshold", p.feeding.Eating_Threshold);
  real("feeding.food_gain", p.feeding.foodGain);
  real("feeding.lake_bonus", p.feeding.lakeBonus);
  real("feeding.lone_death_chance", p.feeding.loneDeathChance);
  realOrNone("feeding.crowding_floor", p.feeding.crowdingFloor);
  integer("feeding.contact", static_cast<int64_t>(p.feeding.contact));
  integer("feeding.predation", static_cast<int64_t>(p.feeding.predation));
  real("feeding.attack_rate", p.feeding.attackRate);
  real("feeding.handling_time", p.feeding.handlingTime);
  real("feeding.conversion_efficiency", p.feeding.conversionEfficiency);
  integer("families.Smallest_Family_Size", p.families.Smallest_Family_Size);
  integer("families.Max_Family_Size", p.families.Max_Family_Size);
  real("families.splitSpeedBoost", p.families.splitSpeedBoost);
  real("families.merge_distance", p.families.mergeDistance);
  real("families.split_offset", p.families.splitOffset);
  // The map is sorted by key, so two results can be compared with == whatever order the fields
  // were added in.
  return fields;
}

}  // namespace ecosim_test
