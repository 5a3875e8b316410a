#include "simulation/program/parameter_file.h"
#include "text/quoting.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string_view>
#include <type_traits>

#if __has_include(<toml++/toml.hpp>)
#include <toml++/toml.hpp>
#else
#include <toml++/toml.h>  // the header's name in Debian's package
#endif

#include "simulation/program/arguments.h"

namespace ecosim {
namespace {

constexpr const char* kSeeParameters = " (see ecosim --print-params)";

// --- Numbers as the file shows them ------------------------------------------

std::string Shortest(double value) {
  char text[32];
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  (void)error;  // 32 characters hold any double
  return std::string(text, end);
}

std::string Shortest(int64_t value) {
  char text[24];
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  (void)error;
  return std::string(text, end);
}

// A bound in a comment: "1e9" rather than "1e+09".
std::string BoundText(double value) {
  std::string text = Shortest(value);
  size_t e = text.find('e');
  if (e == std::string::npos) return text;
  std::string exponent = text.substr(e + 1);
  const bool negative = exponent[0] == '-';
  exponent.erase(0, exponent.find_first_not_of("+-0"));
  return text.substr(0, e + 1) + (negative ? "-" : "") + exponent;
}

// --- The kinds of parameter -------------------------------------------------

constexpr std::array<std::string_view, 2> kClockNames = {"steps", "time"};

std::span<const std::string_view> Names(Role) { return RoleNames; }
std::span<const std::string_view> Names(Clock) { return kClockNames; }
constexpr std::array<std::string_view, 2> kContactNames = {"families", "heads"};
std::span<const std::string_view> Names(Contact) { return kContactNames; }
constexpr std::array<std::string_view, 3> kPredationNames = {"contact", "linear", "holling"};
std::span<const std::string_view> Names(Predation) { return kPredationNames; }

template <typename T>
concept Choice = std::is_enum_v<T>;

// One end of a range: a number, or a number that other parameters set.
struct Bound {
  double value = 0;
  const char* text = nullptr;  // the bound as the file's comment names it, when others set it
  double (*of)(const ModelParameters&) = nullptr;

  double At(const ModelParameters& p) const { return of ? of(p) : value; }
  std::string Text() const { return text ? text : BoundText(value); }
};

struct Range {
  Bound lowest;
  Bound highest;
  bool lowestExcluded = false;  // (lowest, highest]

  bool DependsOnOthers() const { return lowest.of || highest.of; }
  std::string Text() const { return (lowestExcluded ? "(" : "[") + lowest.Text() + ", " + highest.Text() + "]"; }
  std::string TextAt(const ModelParameters& p) const {
    return (lowestExcluded ? "(" : "[") + BoundText(lowest.At(p)) + ", " + BoundText(highest.At(p)) + "]";
  }
};

// What a kind accepts, as the file's comment and the refusals say it.
std::string Accepted(double, const Range& range) { return "a real in " + range.Text(); }
std::string Accepted(int64_t, const Range& range) { return "an integer in " + range.Text(); }
template <typename T>
std::string Accepted(const std::optional<T>&, const Range& range) {
  return Accepted(T{}, range) + " or \"none\"";
}
template <Choice T>
std::string Accepted(T choice, const Range&) {
  std::span<const std::string_view> names = Names(choice);
  std::string text;
  for (size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "\"" : i + 1 == names.size() ? " or \"" : ", \"") + std::string(names[i]) + "\"";
  return text;
}

// A value as TOML: reals always with a fraction or exponent, so that they
// read back as reals.
std::string Printed(double value) {
  std::string text = Shortest(value);
  if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
  return text;
}
std::string Printed(int64_t value) { return Shortest(value); }
template <typename T>
std::string Printed(const std::optional<T>& value) {
  return value ? Printed(*value) : "\"none\"";
}
template <Choice T>
std::string Printed(T choice) {
  return "\"" + std::string(Names(choice)[static_cast<size_t>(choice)]) + "\"";
}

// Stores a TOML value of the parameter's kind; false when it is of another.
// An integer is a real too, and a real without a fraction an integer.
bool Read(const toml::node& node, double& field) {
  if (const auto* real = node.as_floating_point()) {
    field = real->get();
  } else if (const auto* integer = node.as_integer()) {
    field = static_cast<double>(integer->get());
  } else {
    return false;
  }
  return true;
}

bool Read(const toml::node& node, int64_t& field) {
  if (const auto* integer = node.as_integer()) {
    field = integer->get();
    return true;
  }
  const auto* real = node.as_floating_point();
  if (!real || std::trunc(real->get()) != real->get() || std::fabs(real->get()) >= 0x1p63) return false;
  field = static_cast<int64_t>(real->get());
  return true;
}

template <typename T>
bool Read(const toml::node& node, std::optional<T>& field) {
  if (node.value<std::string_view>() == "none") {
    field.reset();
    return true;
  }
  T value{};
  if (!Read(node, value)) return false;
  field = value;
  return true;
}

template <Choice T>
bool Read(const toml::node& node, T& field) {
  std::optional<std::string_view> text = node.value<std::string_view>();
  std::span<const std::string_view> names = Names(field);
  auto found = std::find(names.begin(), names.end(), text.value_or(""));
  if (!text || found == names.end()) return false;
  field = static_cast<T>(found - names.begin());
  return true;
}

// Where a stored value stands against its range. NaN lies outside every
// range; a choice and "none" inside every one.
enum class Standing { Inside, Outside, NotFinite };

Standing Place(double value, const Range& range, const ModelParameters& p) {
  if (!std::isfinite(value)) return Standing::NotFinite;
  const double lowest = range.lowest.At(p);
  const bool inside = (range.lowestExcluded ? value > lowest : value >= lowest) && value <= range.highest.At(p);
  return inside ? Standing::Inside : Standing::Outside;
}

// Every integer bound is a whole number well inside the 64-bit range (those
// set by others are checked before them), so the comparison is exact.
Standing Place(int64_t value, const Range& range, const ModelParameters& p) {
  const bool inside =
      value >= static_cast<int64_t>(range.lowest.At(p)) && value <= static_cast<int64_t>(range.highest.At(p));
  return inside ? Standing::Inside : Standing::Outside;
}

template <typename T>
Standing Place(const std::optional<T>& value, const Range& range, const ModelParameters& p) {
  return value ? Place(*value, range, p) : Standing::Inside;
}

template <Choice T>
Standing Place(T, const Range&, const ModelParameters&) {
  return Standing::Inside;
}

// Whether a value is accepted. False, with `*why` set, when it is refused.
// Others' bounds are shown with their values too: "[0, world.width/2] =
// [0, 50]".
bool Accepts(Standing standing, const std::string& accepted, const Range& range, const ModelParameters& p,
             std::string* why) {
  if (standing == Standing::Inside) return true;
  if (standing == Standing::NotFinite) {
    *why = "not a finite number";
  } else {
    *why = "not " + accepted + (range.DependsOnOthers() ? " = " + range.TextAt(p) : "");
  }
  return false;
}

// --- The table of every parameter --------------------------------------------

struct Parameter {
  std::string key;      // dotted: "species.wolf.GrowthRate"
  std::string meaning;  // with its unit
  std::string accepted;
  std::function<std::string(const ModelParameters&)> print;
  std::function<bool(const toml::node&, ModelParameters&)> read;
  std::function<bool(const ModelParameters&, std::string* why)> check;
};

// `field` gives the parameter's place in the parameters, const or not:
// [](auto& p) -> auto& { return p.world.width; }. Its type sets the kind.
template <typename Field>
Parameter Entry(std::string key, std::string meaning, Range range, Field field) {
  using Kind = std::remove_cvref_t<decltype(field(std::declval<ModelParameters&>()))>;
  std::string accepted = Accepted(Kind{}, range);
  return {std::move(key),
          std::move(meaning),
          accepted,
          [field](const ModelParameters& p) { return Printed(field(p)); },
          [field](const toml::node& node, ModelParameters& p) { return Read(node, field(p)); },
          [field, range, accepted](const ModelParameters& p, std::string* why) {
            return Accepts(Place(field(p), range, p), accepted, range, p, why);
          }};
}

template <typename Field>
Parameter Entry(std::string key, std::string meaning, Field field) {
  return Entry(std::move(key), std::move(meaning), Range{}, field);
}

Range Between(double lowest, double highest) { return {{lowest}, {highest}}; }
Range Above(double lowest, double highest) { return {{lowest}, {highest}, true}; }

constexpr double kFar = 1e6;  // the bound of lengths, speeds and strengths

// Bounds set by other parameters. Each parameter stands after those its
// bounds read, and the ranges are checked in table order, so a bound is
// computed from values already accepted.
const Bound kHalfWidth = {0, "world.width/2", [](const ModelParameters& p) { return p.world.width / 2; }};
const Bound kWidth = {0, "world.width", [](const ModelParameters& p) { return p.world.width; }};
const Bound kSmallestPlant = {0, "plants.smallest_initial_size",
                              [](const ModelParameters& p) { return p.plants.smallestInitialSize; }};
const Bound kDryLake = {0, "-lake.baseRatio", [](const ModelParameters& p) { return -p.lake.baseRatio; }};
// A family that splits gives halves of at least Smallest_Family_Size.
const Bound kSplittable = {0, "2*families.Smallest_Family_Size-1", [](const ModelParameters& p) {
                             return 2 * static_cast<double>(p.families.Smallest_Family_Size) - 1;
                           }};

void AddWorld(std::vector<Parameter>& table) {
  table.push_back(Entry(
      "world.width", "side of the square world, in world units", Above(0, 1e9),
      [](auto& p) -> auto& { return p.world.width; }));
  table.push_back(Entry(
      "lake.MaxRadius",
      "lake radius at the start, and the one the weather scales, in world units (at most half "
      "the world: families need room to start)",
      Range{{0}, kHalfWidth}, [](auto& p) -> auto& { return p.lake.MaxRadius; }));
  table.push_back(Entry(
      "lake.baseRatio", "lake radius as a share of MaxRadius, before the weather's part", Between(0, 10),
      [](auto& p) -> auto& { return p.lake.baseRatio; }));
  table.push_back(Entry(
      "lake.Position.x", "x of the lake's centre, in world units", Range{{0}, kWidth},
      [](auto& p) -> auto& { return p.lake.x; }));
  table.push_back(Entry(
      "lake.Position.y", "y of the lake's centre, in world units", Range{{0}, kWidth},
      [](auto& p) -> auto& { return p.lake.y; }));
}

void AddPlants(std::vector<Parameter>& table) {
  table.push_back(Entry(
      "plants.attempts", "places drawn for plants at the start; those in the lake are dropped", Between(0, 1e7),
      [](auto& p) -> auto& { return p.plants.attempts; }));
  table.push_back(Entry(
      "plants.smallest_initial_size", "smallest plant mass at the start", Between(0, 1e12),
      [](auto& p) -> auto& { return p.plants.smallestInitialSize; }));
  table.push_back(Entry(
      "plants.largest_initial_size", "largest plant mass at the start (drawn uniformly between)",
      Range{kSmallestPlant, {1e12}}, [](auto& p) -> auto& { return p.plants.largestInitialSize; }));
  table.push_back(Entry(
      "plants.growth_rate",
      "growth per step (or unit of time, see weather.counting) as a share of the mass, times 1 + "
      "the weather's CoefficientOfPlantIncrease",
      Between(0, 10), [](auto& p) -> auto& { return p.plants.growthRate; }));
  table.push_back(Entry(
      "plants.largest_size", "most mass a plant grows to; \"none\": no limit", Above(0, 1e300),
      [](auto& p) -> auto& { return p.plants.largestSize; }));
}

void AddSpecies(std::vector<Parameter>& table) {
  table.push_back(Entry(
      "species.initial_family_number", "families of each species at the start", Between(1, 1e5),
      [](auto& p) -> auto& { return p.species.initial_family_number; }));
  for (size_t i = 0; i < kSpeciesCount; ++i) {
    const std::string group = "species." + std::string(kSpecies[i].name) + ".";
    table.push_back(Entry(
        group + "Type", "part in the food chain: prey graze and are eaten, predators eat prey", [i](auto& p) -> auto& {
          return p.species.species[i].Type;
        }));
    table.push_back(Entry(
        group + "GrowthRate", "base growth rate, per head and unit of time",
        Between(-100, 100), [i](auto& p) -> auto& { return p.species.species[i].GrowthRate; }));
    table.push_back(Entry(
        group + "ContactGrowthRate", "growth rate added per predator-prey contact, per head and unit of time",
        Between(-100, 100), [i](auto& p) -> auto& { return p.species.species[i].ContactGrowthRate; }));
    table.push_back(Entry(
        group + "initial_population", "head count at the start, shared among its families",
        Between(0, 1e6), [i](auto& p) -> auto& { return p.species.species[i].initialPopulation; }));
    // Crowding divides by it in reals, which hold every integer up to 2^53.
    table.push_back(Entry(
        group + "carrying_capacity", "head count at which crowding stops the base growth; \"none\": no crowding",
        Between(1, 0x1p53), [i](auto& p) -> auto& { return p.species.species[i].carryingCapacity; }));
    table.push_back(Entry(
        group + "DeathRate", "death rate per head and unit of time, subtracted from the growth rate after crowding",
        Between(0, 100), [i](auto& p) -> auto& { return p.species.species[i].DeathRate; }));
  }
}

void AddWeather(std::vector<Parameter>& table) {
  table.push_back(Entry(
      "weather.Weather_Change_Interval",
      "steps (or units of time, see weather.counting) between two draws of the weather", Between(1, 1e15),
      [](auto& p) -> auto& { return p.weather.Weather_Change_Interval; }));
  table.push_back(Entry(
      "weather.counting",
      "what plant growth and Weather_Change_Interval are counted in: time steps, or units of "
      "simulated time",
      [](auto& p) -> auto& { return p.weather.counting; }));
  // The rows by the weather's index; "other" is any other weather, that of
  // the steps before the first draw.
  const std::pair<const char*, size_t> rows[] = {{"Dry", 1}, {"Sunny", 2}, {"Rainy", 3}, {"Frozen", 4}, {"other", 0}};
  for (const auto& [name, index] : rows) {
    const size_t w = index;  // a copy: Clang 14's lambdas capture no structured binding
    const std::string group = "weather." + std::string(name) + ".";
    const std::string when = w == 0 ? " before the first weather draw" : " in this weather";
    table.push_back(Entry(
        group + "CoefficientOfPlantIncrease", "plant growth is times 1 + this" + when,
        Above(-1, 10), [w](auto& p) -> auto& { return p.weather.coefficients[w].CoefficientOfPlantIncrease; }));
    table.push_back(Entry(
        group + "CoefficientOfLakeIncrease", "added to lake.baseRatio" + when + "; the radius never goes below 0",
        Range{kDryLake, {10}}, [w](auto& p) -> auto& { return p.weather.coefficients[w].CoefficientOfLakeIncrease; }));
    table.push_back(Entry(
        group + "CoefficientOfMovingSpeedIncrease", "every family's new velocity is times 1 + this" + when,
        Between(-1, 10), [w](auto& p) -> auto& { return p.weather.coefficients[w].CoefficientOfMovingSpeedIncrease; }));
    table.push_back(Entry(
        group + "CoefficientOfAnimalGrowthRateIncrease", "every species' GrowthRate is times 1 + this" + when,
        Between(-10, 10), [w](auto& p) -> auto& {
          return p.weather.coefficients[w].CoefficientOfAnimalGrowthRateIncrease;
        }));
  }
}

void AddMotion(std::vector<Parameter>& table) {
  table.push_back(Entry(
      "motion.speed_threshold",
      "speed below which a family draws a fresh propulsion direction, world units per unit of time", Between(0, kFar),
      [](auto& p) -> auto& { return p.motion.speedThreshold; }));
  table.push_back(Entry(
      "motion.turnStrength", "largest turn of the propulsion direction per steering, in radians", Between(-1000, 1000),
      [](auto& p) -> auto& { return p.motion.turnStrength; }));
  table.push_back(Entry(
      "motion.propulsionStrength", "acceleration a family's propulsion direction gives", Between(0, kFar),
      [](auto& p) -> auto& { return p.motion.propulsionStrength; }));
  table.push_back(Entry(
      "motion.separation_weight", "factor on the separation push of prey and predators", Between(0, kFar),
      [](auto& p) -> auto& { return p.motion.separationWeight; }));
  table.push_back(Entry(
      "motion.neutral_propulsion_factor", "factor on the propulsion of neutral families", Between(0, kFar),
      [](auto& p) -> auto& { return p.motion.neutralPropulsionFactor; }));
  table.push_back(Entry(
      "motion.dthreshold", "distance below which families push each other apart, in world units", Between(0, kFar),
      [](auto& p) -> auto& { return p.motion.dthreshold; }));
  table.push_back(Entry(
      "motion.maxFamilySpeed", "speed limit before the weather's factor, in world units per unit of time",
      Between(0, kFar), [](auto& p) -> auto& { return p.motion.maxFamilySpeed; }));
  table.push_back(Entry(
      "motion.initialSpeedMagnitude", "speed of every family at the start, world units per unit of time",
      Between(0, kFar), [](auto& p) -> auto& { return p.motion.initialSpeedMagnitude; }));
  for (size_t role = 0; role < RoleNames.size(); ++role) {
    table.push_back(Entry(
        "motion.separationCoefficient." + std::string(RoleNames[role]),
        "strength of the push a " + std::string(RoleNames[role]) +
            " family gets from each close neighbour, divided by their distance",
        Between(-1000, 1000), [role](auto& p) -> auto& { return p.motion.separationCoefficient[role]; }));
  }
}

void AddFeeding(std::vector<Parameter>& table) {
  table.push_back(Entry(
      "feeding.consumption_rate", "most mass a prey family takes from one plant in one step", Between(0, kFar),
      [](auto& p) -> auto& { return p.feeding.consumptionRate; }));
  table.push_back(Entry(
      "feeding.Eating_Threshold", "reach of grazing and of predator-prey contact (strictly closer), in world units",
      Between(0, kFar), [](auto& p) -> auto& { return p.feeding.Eating_Threshold; }));
  table.push_back(Entry(
      "feeding.food_gain", "growth rate added per unit of plant mass a prey family ate", Between(-100, 100),
      [](auto& p) -> auto& { return p.feeding.foodGain; }));
  table.push_back(Entry(
      "feeding.lake_bonus", "growth rate added while a family stands in the lake", Between(-100, 100),
      [](auto& p) -> auto& { return p.feeding.lakeBonus; }));
  table.push_back(Entry(
      "feeding.lone_death_chance", "chance per step that a family of one with a negative growth rate dies",
      Between(0, 1), [](auto& p) -> auto& { return p.feeding.loneDeathChance; }));
  table.push_back(Entry(
      "feeding.crowding_floor",
      "least value of the crowding factor 1 - head count/carrying_capacity; \"none\": no floor", Between(-1e6, 1),
      [](auto& p) -> auto& { return p.feeding.crowdingFloor; }));
  table.push_back(Entry(
      "feeding.contact",
      "what a contact counts in predation = \"contact\": each family of the other side in reach, or each head",
      [](auto& p) -> auto& { return p.feeding.contact; }));
  table.push_back(Entry(
      "feeding.predation",
      "contact: ContactGrowthRate per contact; linear or holling: predators eat prey heads in reach "
      "(Holling type I or II) and gain conversion_efficiency heads per head eaten",
      [](auto& p) -> auto& { return p.feeding.predation; }));
  table.push_back(Entry(
      "feeding.attack_rate", "prey heads eaten per predator head, per prey head in reach, per unit of time",
      Between(0, 1e6), [](auto& p) -> auto& { return p.feeding.attackRate; }));
  table.push_back(Entry(
      "feeding.handling_time", "time a predator spends on each prey head it eats (holling)", Between(0, 1e6),
      [](auto& p) -> auto& { return p.feeding.handlingTime; }));
  table.push_back(Entry(
      "feeding.conversion_efficiency", "predator heads gained per prey head eaten", Between(0, 1e6),
      [](auto& p) -> auto& { return p.feeding.conversionEfficiency; }));
}

void AddFamilies(std::vector<Parameter>& table) {
  table.push_back(Entry(
      "families.Smallest_Family_Size",
      "a smaller family merges into a close one of its species; the least share at the start", Between(1, 1e9),
      [](auto& p) -> auto& { return p.families.Smallest_Family_Size; }));
  table.push_back(Entry(
      "families.Max_Family_Size", "a larger family splits in two, each half at least Smallest_Family_Size",
      Range{kSplittable, {1e15}}, [](auto& p) -> auto& { return p.families.Max_Family_Size; }));
  table.push_back(Entry(
      "families.splitSpeedBoost", "speed each half of a split gets, in opposite directions", Between(0, kFar),
      [](auto& p) -> auto& { return p.families.splitSpeedBoost; }));
  table.push_back(Entry(
      "families.merge_distance", "farthest a merge partner may be, in world units", Between(0, kFar),
      [](auto& p) -> auto& { return p.families.mergeDistance; }));
  table.push_back(Entry(
      "families.split_offset", "largest offset per axis of a new family from its parent, in world units",
      Between(0, kFar), [](auto& p) -> auto& { return p.families.splitOffset; }));
}

// Every parameter in the order of the file: the keys of each TOML table
// together, each table after the one it lies in.
const std::vector<Parameter>& Parameters() {
  static const std::vector<Parameter> table = [] {
    std::vector<Parameter> entries;
    for (auto add : {AddWorld, AddPlants, AddSpecies, AddWeather, AddMotion, AddFeeding, AddFamilies}) add(entries);
    return entries;
  }();
  return table;
}

const Parameter* Find(std::string_view key) {
  for (const Parameter& parameter : Parameters())
    if (parameter.key == key) return &parameter;
  return nullptr;
}

// The table a key lies in: "species.wolf" for "species.wolf.GrowthRate".
std::string_view TableOf(std::string_view key) { return key.substr(0, key.rfind('.')); }

// Whether `key` lies in `table`, directly or in a table inside it.
bool LiesIn(std::string_view key, std::string_view table) {
  return key.size() > table.size() && key.starts_with(table) && key[table.size()] == '.';
}

// A table of the file, "lake" or "lake.Position".
bool IsTable(std::string_view name) {
  return std::any_of(Parameters().begin(), Parameters().end(),
                     [&](const Parameter& parameter) { return LiesIn(parameter.key, name); });
}

size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The key nearest to an unknown name by edit distance, or the table when
// `tables` (in a file, a name may be either). A table's name given a value
// is nearest to its first key.
std::string Nearest(std::string_view name, bool tables) {
  for (const Parameter& parameter : Parameters())
    if (LiesIn(parameter.key, name)) return parameter.key;
  std::string nearest;
  size_t best = SIZE_MAX;
  auto consider = [&](std::string_view candidate) {
    const size_t d = EditDistance(name, candidate);
    if (d < best) {
      best = d;
      nearest = candidate;
    }
  };
  for (const Parameter& parameter : Parameters()) {
    consider(parameter.key);
    if (tables) consider(TableOf(parameter.key));
  }
  return nearest;
}

// "ecosim: unknown parameter "wolf.x" (--set); did you mean
// species.wolf.Type?": the name quoted, since it may hold anything. A name
// longer than every key is near none of them, and is not compared with
// each (which would take time growing with its length).
std::string Unknown(const std::string& name, const std::string& where, bool tables) {
  const auto longer = [](const Parameter& a, const Parameter& b) { return a.key.size() < b.key.size(); };
  const size_t longestKey = std::max_element(Parameters().begin(), Parameters().end(), longer)->key.size();
  const std::string hint = name.size() > longestKey ? "" : "; did you mean " + Nearest(name, tables) + "?";
  return "ecosim: unknown parameter " + Quoted(name) + " (" + where + ")" + hint + kSeeParameters;
}

// --- Reading ----------------------------------------------------------------

// A value as it was given, on one line.
std::string ShownValue(const toml::node& node) {
  if (node.is_table()) return "{...}";
  if (const auto* text = node.as_string()) return Quoted(text->get());
  std::ostringstream text;
  text << toml::node_view<const toml::node>(node);
  // An array may be as long as the command line; it is cut like a string.
  return text.str().size() > kMaxQuoted ? Quoted(text.str()) : ecosim::Shown(text.str());
}

std::string Refused(const std::string& key, const std::string& value, const std::string& where,
                    const std::string& why) {
  return "ecosim: invalid parameter " + key + " = " + value + " (" + where + "): " + why + kSeeParameters;
}

// Reads the TOML file's tables into `p`, noting where each value was given.
// The first problem in the file's order wins.
class FileReader {
 public:
  FileReader(std::string name, ModelParameters& p, std::map<std::string, std::string>& given)
      : name_(Quoted(name)), p_(p), given_(given) {}

  bool Read(const toml::table& root, std::string* err) {
    Walk(root, "");
    if (error_.empty()) return true;
    *err = error_;
    return false;
  }

 private:
  void Walk(const toml::table& table, const std::string& path) {
    for (const auto& [name, node] : table) {
      const std::string key = path.empty() ? std::string(name.str()) : path + "." + std::string(name.str());
      const std::string where = name_ + " line " + std::to_string(node.source().begin.line);
      if (const Parameter* parameter = Find(key)) {
        if (!parameter->read(node, p_)) {
          Problem(node, Refused(key, ShownValue(node), where, "not " + parameter->accepted));
        } else {
          given_[key] = where;
        }
      } else if (IsTable(key)) {
        if (node.is_table()) {
          Walk(*node.as_table(), key);
        } else {
          Problem(node, Refused(key, ShownValue(node), where, "not a table"));
        }
      } else {
        Problem(node, Unknown(key, where, true));
      }
    }
  }

  void Problem(const toml::node& node, const std::string& message) {
    if (node.source().begin.line < line_) {
      line_ = node.source().begin.line;
      error_ = message;
    }
  }

  std::string name_;
  ModelParameters& p_;
  std::map<std::string, std::string>& given_;
  toml::source_index line_ = std::numeric_limits<toml::source_index>::max();
  std::string error_;
};

// The most a parameter file may hold. The complete file of every key is
// some 11 KB; the cap ends the reading of an endless source (/dev/zero)
// at once, where it would otherwise take every byte of memory.
constexpr size_t kMostParameterFileBytes = 1 << 20;

// Reads the bytes of `file` into `text`. False, with `*why` set to the
// system's text, when they cannot be read, or to the cap when there are
// more. A signal cuts a wait short (for a writer to open a FIFO, or to
// write more): the reading then fails with EINTR, and the caller looks for
// the interruption.
bool ReadBytes(const std::string& file, std::string* text, std::string* why) {
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (!in) {
    *why = std::strerror(errno);
    return false;
  }
  char buffer[4096];
  for (size_t got; text->size() <= kMostParameterFileBytes && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
    text->append(buffer, got);
  }
  const bool failed = std::ferror(in);
  if (failed) *why = std::strerror(errno);  // a folder opens, and fails to read with EISDIR
  std::fclose(in);
  if (!failed && text->size() > kMostParameterFileBytes) {
    *why = "more than 1 MiB, which no parameter file holds";
    return false;
  }
  return !failed;
}

bool ReadFile(const std::string& file, ModelParameters& p, std::map<std::string, std::string>& given,
              std::string* err) {
  std::string text;
  std::string why;
  if (!ReadBytes(file, &text, &why)) {
    *err = "ecosim: invalid --params " + Quoted(file) + ": " + why + " (see ecosim --help)";
    return false;
  }
  toml::parse_result parsed = toml::parse(text, file);
  if (!parsed) {
    const toml::parse_error& error = parsed.error();
    *err = "ecosim: invalid TOML (" + Quoted(file) + " line " + std::to_string(error.source().begin.line) +
           "): " + Shown(error.description()) + kSeeParameters;
    return false;
  }
  return FileReader(file, p, given).Read(parsed.table(), err);
}

// The value of a --set read as TOML, or as text when it is not one value of
// TOML on its own ("prey", "none", "1\nx = 2").
toml::table SettingValue(std::string_view value) {
  toml::parse_result parsed = toml::parse("value = " + std::string(value));
  if (parsed && parsed.table().size() == 1 && parsed.table().contains("value")) return std::move(parsed.table());
  return toml::table{{"value", value}};
}

std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

bool ApplySetting(std::string_view setting, ModelParameters& p, std::map<std::string, std::string>& given,
                  std::string* err) {
  const size_t equals = setting.find('=');
  const std::string key = Trimmed(setting.substr(0, equals));
  const Parameter* parameter = Find(key);
  if (!parameter) {
    *err = Unknown(key, "--set", false);
    return false;
  }
  const toml::table value = SettingValue(setting.substr(equals + 1));
  const toml::node& node = *value.get("value");
  if (!parameter->read(node, p)) {
    *err = Refused(key, ShownValue(node), "--set", "not " + parameter->accepted);
    return false;
  }
  given[key] = "--set";
  return true;
}

// Holds every value to its range, in table order. The key, the value and
// where it was given are named.
bool CheckRanges(const ModelParameters& p, const std::map<std::string, std::string>& given, std::string* err) {
  for (const Parameter& parameter : Parameters()) {
    std::string why;
    if (parameter.check(p, &why)) continue;
    auto where = given.find(parameter.key);
    *err = Refused(parameter.key, parameter.print(p), where == given.end() ? "default" : where->second, why);
    return false;
  }
  return true;
}

}  // namespace

std::string ParameterFileText(const ModelParameters& parameters) {
  std::string text =
      "# The parameters of the ecosim model, in TOML. A file given to --params may\n"
      "# hold any of these keys; those it leaves out keep their defaults (ecosim\n"
      "# --print-params). Each key follows a comment: its meaning; accepted: range.\n";
  std::string_view table;
  for (const Parameter& parameter : Parameters()) {
    if (TableOf(parameter.key) != table) {
      table = TableOf(parameter.key);
      text += "\n[" + std::string(table) + "]\n";
    }
    text += "# " + parameter.meaning + "; accepted: " + parameter.accepted + "\n";
    text += parameter.key.substr(table.size() + 1) + " = " + parameter.print(parameters) + "\n";
  }
  return text;
}

std::vector<ParameterRow> ParameterRows(const ModelParameters& parameters) {
  std::vector<ParameterRow> rows;
  for (const Parameter& parameter : Parameters())
    rows.push_back({parameter.key, parameter.print(parameters), parameter.accepted, parameter.meaning});
  return rows;
}

bool ReadParameters(const std::string& file, const std::vector<std::string>& settings, ModelParameters* parameters,
                    std::string* err) {
  *parameters = *DefaultParameters();
  std::map<std::string, std::string> given;  // where each value was given
  if (!file.empty() && !ReadFile(file, *parameters, given, err)) return false;
  for (const std::string& setting : settings)
    if (!ApplySetting(setting, *parameters, given, err)) return false;
  return CheckRanges(*parameters, given, err);
}

}  // namespace ecosim
