// The parameter file read and written in-process: the printed file reads
// back to the same bits, values are accepted in every form TOML gives them,
// later values win, and refusals name the key, the value and where it was
// given.
#include "simulation/program/parameter_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>

#include "tests/parameter_fields.h"
#include "tests/parameter_reading.h"
#include "tests/program_runner.h"
#include "tests/refused_arguments.h"
#include "tests/refused_parameters.h"

namespace ecosim_test {
namespace {

using ecosim::ModelParameters;

// Reads `text` as the --params file, then the settings.
ParameterReading ReadText(const std::string& text, const std::vector<std::string>& settings = {}) {
  TempFolder folder;
  std::ofstream(folder.path() / kParameterFile) << text;
  return ReadParametersOf(folder.Inside(kParameterFile), settings);
}

const ModelParameters& Defaults() { return *ecosim::DefaultParameters(); }

TEST(ParameterFile, PrintedDefaultsReadBackToTheDefaultsBitForBit) {
  ParameterReading reading = ReadText(ecosim::ParameterFileText(Defaults()));
  ASSERT_EQ(reading.error, "");
  EXPECT_EQ(Fields(reading.parameters), Fields(Defaults()));
  // So does no file at all, and an empty one.
  EXPECT_EQ(Fields(ReadParametersOf("", {}).parameters), Fields(Defaults()));
  EXPECT_EQ(Fields(ReadText("").parameters), Fields(Defaults()));
}

// The smallest positive real a parameter file is read with. libc++'s
// streams, which toml++ reads reals with where the library has no
// floating-point from_chars (libc++ 14), refuse subnormal numbers; there the
// smallest normal double stands in, and the refusal is checked below.
#ifdef _LIBCPP_VERSION
#define ECOSIM_TINIEST_REAL "2.2250738585072014e-308"
#else
#define ECOSIM_TINIEST_REAL "5e-324"
#endif

// Every key given a value other than its default, at the ends of the
// ranges, "none" where there was a number and a number where there was
// "none", reals whose shortest form is long or tiny, and -0.0 for 0.
// Written by hand, in tables, dotted keys and both at once.
const char* const kEveryParameterChanged = R"(
world.width = 1000.5

[lake]
MaxRadius = 123.456
baseRatio = 0.9
Position = { x = 0.30000000000000004, y = 1000.5 }

[plants]
attempts = 10_000_000
smallest_initial_size = )" ECOSIM_TINIEST_REAL R"(
largest_initial_size = 1e12
growth_rate = 0.07
largest_size = 1e300

[species]
initial_family_number = 4
rabbit = { Type = "predator", GrowthRate = -0.5, ContactGrowthRate = 0.4, initial_population = 0, carrying_capacity = "none", DeathRate = 0.5 }
sheep.Type = "neutral"
sheep.GrowthRate = 1e-5
sheep.ContactGrowthRate = 0.25
sheep.initial_population = 1000000
sheep.carrying_capacity = 1
sheep.DeathRate = 100

[species.deer]
Type = "predator"
GrowthRate = 99.99
ContactGrowthRate = -7
initial_population = 7
carrying_capacity = 9007199254740992
DeathRate = 1e-9

[species.wolf]
Type = "prey"
GrowthRate = -100
ContactGrowthRate = -0.3
initial_population = 81
carrying_capacity = "none"
DeathRate = 0.25

[species.human]
Type = "prey"
GrowthRate = -0.0
ContactGrowthRate = 100
initial_population = 3
carrying_capacity = 1000
DeathRate = 2

[weather]
Weather_Change_Interval = 1000000000000000
counting = "time"
Dry = { CoefficientOfPlantIncrease = -0.9999999999999999, CoefficientOfLakeIncrease = -0.9, CoefficientOfMovingSpeedIncrease = -1, CoefficientOfAnimalGrowthRateIncrease = -10 }
Sunny = { CoefficientOfPlantIncrease = 10, CoefficientOfLakeIncrease = 10, CoefficientOfMovingSpeedIncrease = 0.5, CoefficientOfAnimalGrowthRateIncrease = 10 }
Rainy = { CoefficientOfPlantIncrease = 0.25, CoefficientOfLakeIncrease = 0.1, CoefficientOfMovingSpeedIncrease = 2, CoefficientOfAnimalGrowthRateIncrease = 0.5 }

[weather.Frozen]
CoefficientOfPlantIncrease = -0.5
CoefficientOfLakeIncrease = 0.5
CoefficientOfMovingSpeedIncrease = -0.25
CoefficientOfAnimalGrowthRateIncrease = -0.3

[weather.other]
CoefficientOfPlantIncrease = 3
CoefficientOfLakeIncrease = -0.25
CoefficientOfMovingSpeedIncrease = 1e-3
CoefficientOfAnimalGrowthRateIncrease = 2.5

[motion]
speed_threshold = 0.2
turnStrength = -1000
propulsionStrength = 1e6
separation_weight = 0
neutral_propulsion_factor = 0.5
dthreshold = 35.5
maxFamilySpeed = 12
initialSpeedMagnitude = 0
separationCoefficient = { prey = -1, predator = 1000, neutral = 2 }

[feeding]
consumption_rate = 0.25
Eating_Threshold = 1e6
food_gain = -100
lake_bonus = 100
lone_death_chance = 1
crowding_floor = 0.0
contact = "heads"
predation = "holling"
attack_rate = 0.5
handling_time = 3
conversion_efficiency = 0.25

[families]
Smallest_Family_Size = 7
Max_Family_Size = 13
splitSpeedBoost = 0.5
merge_distance = 1e6
split_offset = 0
)";

TEST(ParameterFile, EveryParameterChangedRoundTripsThroughThePrintedFile) {
  ParameterReading changed = ReadText(kEveryParameterChanged);
  ASSERT_EQ(changed.error, "");
  const std::map<std::string, std::string> defaults = Fields(Defaults());
  const std::map<std::string, std::string> read = Fields(changed.parameters);
  for (const auto& [key, value] : defaults) EXPECT_NE(read.at(key), value) << key << " kept its default";
  ParameterReading again = ReadText(ecosim::ParameterFileText(changed.parameters));
  ASSERT_EQ(again.error, "");
  EXPECT_EQ(Fields(again.parameters), read);
}

#ifdef _LIBCPP_VERSION
// A subnormal real is refused with a message naming it, never read as
// another number.
TEST(ParameterFile, ASubnormalRealIsRefusedWhereTheLibraryCannotReadIt) {
  ParameterReading reading = ReadText("plants.smallest_initial_size = 5e-324\n");
  EXPECT_FALSE(reading.accepted);
  EXPECT_NE(reading.error.find("5e-324"), std::string::npos) << reading.error;
}
#endif

struct AcceptedCase {
  std::string file;
  std::vector<std::string> settings;
  std::function<void(ModelParameters&)> expected;  // applied to the defaults
};

// Values in every form TOML and the command line give them; the later of
// two values wins before any range is checked.
TEST(ParameterFile, AcceptsEveryFormOfAValueAndTheLastValueGivenWins) {
  const AcceptedCase cases[] = {
      {"", {"world.width=600"}, [](ModelParameters& p) { p.world.width = 600; }},           // an integer for a real
      {"", {"plants.attempts=1e3"}, [](ModelParameters& p) { p.plants.attempts = 1000; }},  // a whole real
      {"", {"species.wolf.Type=prey"}, [](ModelParameters& p) { p.species.species[3].Type = ecosim::Role::Prey; }},
      {"",
       {"species.wolf.Type=\"neutral\""},
       [](ModelParameters& p) { p.species.species[3].Type = ecosim::Role::Neutral; }},
      {"", {" feeding.crowding_floor = 0 # a comment"}, [](ModelParameters& p) { p.feeding.crowdingFloor = 0.0; }},
      {"", {"feeding.crowding_floor=-1", "feeding.crowding_floor=none"}, [](ModelParameters&) {}},
      {"",
       {"species.human.carrying_capacity=9007199254740992"},
       [](ModelParameters& p) { p.species.species[4].carryingCapacity = int64_t{1} << 53; }},
      {"", {"weather.counting=time"}, [](ModelParameters& p) { p.weather.counting = ecosim::Clock::Time; }},
      {"",
       {"species.wolf.GrowthRate=1", "species.wolf.GrowthRate=-0.02"},
       [](ModelParameters& p) { p.species.species[3].GrowthRate = -0.02; }},
      // A second value mends what the first alone would break.
      {"",
       {"world.width=100", "lake.MaxRadius=50", "lake.Position.x=50", "lake.Position.y=50"},
       [](ModelParameters& p) { p.world.width = 100, p.lake.MaxRadius = 50, p.lake.x = 50, p.lake.y = 50; }},
      {"",
       {"lake.baseRatio=0.1", "weather.Dry.CoefficientOfLakeIncrease=-0.1"},
       [](ModelParameters& p) { p.lake.baseRatio = 0.1, p.weather.coefficients[1].CoefficientOfLakeIncrease = -0.1; }},
      {"species.wolf.GrowthRate = 0.5\nworld.width = -1\n",
       {"world.width=800", "species.wolf.GrowthRate=0.25"},
       [](ModelParameters& p) { p.world.width = 800, p.species.species[3].GrowthRate = 0.25; }},
      {"families.Max_Family_Size = 9.0\nfamilies.Smallest_Family_Size = 5\n",
       {},
       [](ModelParameters& p) { p.families.Max_Family_Size = 9; }},
      // The most a parameter file may hold.
      {std::string(1 << 20, '\n'), {}, [](ModelParameters&) {}},
  };
  for (const AcceptedCase& c : cases) {
    SCOPED_TRACE(c.file + Shown(c.settings));
    ParameterReading reading = ReadText(c.file, c.settings);
    ASSERT_EQ(reading.error, "");
    ModelParameters expected = Defaults();
    c.expected(expected);
    EXPECT_EQ(Fields(reading.parameters), Fields(expected));
  }
}

// The reader's half of the table the built program is held to too.
TEST(ParameterFile, RefusesWithOneLineNamingTheKeyTheValueAndWhereItWasGiven) {
  for (const RefusedParameters& c : RefusedParameterCases()) {
    SCOPED_TRACE(c.file.value_or("") + Shown(c.settings));
    TempFolder folder;
    std::string path;
    if (c.file) {
      path = folder.Inside(kParameterFile);
      if (*c.file != kNoSuchFile) std::ofstream(path) << *c.file;
    }
    const std::string error = ReadParametersOf(path, c.settings).error;
    EXPECT_EQ(error.rfind("ecosim: ", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    for (const std::string& word : c.words)
      EXPECT_NE(error.find(word), std::string::npos) << error << "\nlacks " << word;
  }
}

// One key of a parameter file, as printed or as documented.
struct KeyLine {
  std::string key;
  std::string value;
  std::string accepted;
  bool operator==(const KeyLine&) const = default;
};

std::ostream& operator<<(std::ostream& out, const KeyLine& line) {
  return out << line.key << " = " << line.value << " (" << line.accepted << ")";
}

// The printed file's keys: each under its table, after a comment that gives
// its meaning and, after "; accepted: ", its range.
std::vector<KeyLine> PrintedKeys(const std::string& text) {
  static const std::regex table(R"(\[([\w.]+)\])"), comment(R"(# .+; accepted: (.+))"), key(R"((\w+) = (.+))");
  std::vector<KeyLine> keys;
  std::string inTable, accepted;
  std::smatch m;
  for (const std::string& line : Lines(text)) {
    if (std::regex_match(line, m, table)) {
      inTable = m[1];
    } else if (std::regex_match(line, m, comment)) {
      accepted = m[1];
    } else if (std::regex_match(line, m, key)) {
      EXPECT_NE(accepted, "") << line << " follows no comment";
      keys.push_back({inTable + "." + m[1].str(), m[2], accepted});
      accepted.clear();
    }
  }
  return keys;
}

// The rows of the reference's tables: | `key` | meaning | `default` | `range` |.
std::vector<KeyLine> DocumentedKeys(const std::string& text) {
  static const std::regex row(R"(\| `([\w.]+)` \| [^|]+ \| `([^`]+)` \| `([^`]+)` \|)");
  std::vector<KeyLine> keys;
  std::smatch m;
  for (const std::string& line : Lines(text))
    if (std::regex_match(line, m, row)) keys.push_back({m[1], m[2], m[3]});
  return keys;
}

// The reference cannot drift from the program: the same keys in the same
// order, with the defaults and ranges it prints. Every real prints as a TOML
// float, so that a reader of the file sees its kind.
TEST(ParameterFile, TheReferenceInDocsHoldsEveryPrintedKeyWithItsDefaultAndRange) {
  const std::vector<KeyLine> printed = PrintedKeys(ecosim::ParameterFileText(Defaults()));
  EXPECT_EQ(printed.size(), Fields(Defaults()).size());
  EXPECT_EQ(DocumentedKeys(ReadFile(fs::path(ECOSIM_SOURCE_DIR) / "docs" / "parameters.md")), printed);
  static const std::regex real(R"(-?\d+(\.\d+(e-?\d+)?|e-?\d+))");
  for (const KeyLine& line : printed) {
    if (Fields(Defaults()).at(line.key).starts_with("real")) {
      EXPECT_TRUE(std::regex_match(line.value, real)) << line;
    }
  }
}

}  // namespace
}  // namespace ecosim_test
