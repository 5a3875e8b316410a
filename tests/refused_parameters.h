// Parameters the program refuses, each with words its one line of refusal
// must hold: held once, for the reader's tests and for the built program's.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ecosim_test {

struct RefusedParameters {
  std::optional<std::string> file;    // the text of the --params file; none: no --params
  std::vector<std::string> settings;  // each --set, in order
  std::vector<std::string> words;
};

// The file of a case that names a file that does not exist.
inline const std::string kNoSuchFile = "(no such file)";

// The cases' --params file, as the messages name it.
inline constexpr const char* kParameterFile = "parameters.toml";

inline const std::vector<RefusedParameters>& RefusedParameterCases() {
  static const std::string inFile = "parameters.toml\" line ";
  static const std::vector<RefusedParameters> cases = {
      // Unknown keys and tables, with the nearest known one.
      {"[species.wolf]\nGrowthRate = 0.1\nGrowthRat = 1\n",
       {},
       {"unknown parameter \"species.wolf.GrowthRat\"", inFile + "3", "did you mean species.wolf.GrowthRate?"}},
      {"# a comment\n[weather.Cloudy]\n", {}, {"unknown parameter \"weather.Cloudy\"", inFile + "2", "weather.Dry?"}},
      {"lake.Position.z = 1\n", {}, {"unknown parameter \"lake.Position.z\"", inFile + "1", "lake.Position.x?"}},
      {std::nullopt,
       {"species.wolf.Growthrate=1"},
       {"unknown parameter \"species.wolf.Growthrate\" (--set)", "did you mean species.wolf.GrowthRate?"}},
      {std::nullopt,
       {"species=3"},
       {"unknown parameter \"species\" (--set)", "did you mean species.initial_family_number?"}},
      // An unknown name is echoed escaped: a NUL neither cuts it to a known
      // key nor the line short, a newline does not split it, an escape
      // sequence does not reach the terminal.
      {"[world]\n\"width\\u0000\" = 1\n", {}, {"unknown parameter \"world.width\\x00\" (", "world.width?"}},
      {std::nullopt, {"lake.x\n\x1b[31m=1"}, {"unknown parameter \"lake.x\\x0a\\x1b[31m\" (--set)"}},
      // A name longer than every key is cut, and is near none of them.
      {std::nullopt,
       {std::string(300, 'w') + "=1"},
       {"unknown parameter \"" + std::string(200, 'w') + "...\" (300 bytes) (--set) (see ecosim --print-params)"}},
      // The first problem in the file's order is named, not the first key in sorted order.
      {"[world]\nwidth = \"wide\"\n[families]\nbogus = 1\n", {}, {"world.width = \"wide\"", inFile + "2"}},
      // Wrong types.
      {"species.wolf.Type = 3\n",
       {},
       {"species.wolf.Type = 3", inFile + "1", "not \"prey\", \"predator\" or \"neutral\""}},
      {std::nullopt, {"species.wolf.Type=wolfish"}, {"species.wolf.Type = \"wolfish\" (--set)", "\"predator\""}},
      {"[plants]\nattempts = 1.5\n", {}, {"plants.attempts = 1.5", inFile + "2", "not an integer in [0, 1e7]"}},
      {std::nullopt, {"world.width=wide"}, {"world.width = \"wide\" (--set)", "not a real in (0, 1e9]"}},
      {"feeding.crowding_floor = true\n", {}, {"feeding.crowding_floor = true", "not a real in [-1e6, 1] or \"none\""}},
      {std::nullopt, {"weather.counting=days"}, {"weather.counting = \"days\"", "not \"steps\" or \"time\""}},
      {std::nullopt, {"feeding.predation=type3"},
       {"feeding.predation = \"type3\"", "not \"contact\", \"linear\" or \"holling\""}},
      {std::nullopt, {"species.wolf.DeathRate=-0.1"}, {"species.wolf.DeathRate = -0.1", "not a real in [0, 100]"}},
      {"[world.width]\n", {}, {"world.width", inFile + "1", "not a real"}},
      {"species = 3\n", {}, {"species = 3", inFile + "1", "not a table"}},
      {std::nullopt, {"world.width=[1, 2]"}, {"world.width = [", "not a real"}},
      // A long value is cut like a long name.
      {std::nullopt, {"world.width=[" + std::string(3000, '1') + "]"}, {"world.width = \"[", " bytes) (--set): not a real"}},
      // Each kind of range: excluded and included ends, integers, "none" beside a range.
      {"world.width = 0\n", {}, {"world.width = 0.0", inFile + "1", "not a real in (0, 1e9]"}},
      {std::nullopt, {"feeding.lone_death_chance=1.5"}, {"feeding.lone_death_chance = 1.5 (--set)", "[0, 1]"}},
      {std::nullopt, {"weather.Frozen.CoefficientOfPlantIncrease=-1"}, {"(-1, 10]"}},
      {"species.initial_family_number = 0\n", {}, {"species.initial_family_number = 0", "[1, 1e5]"}},
      // Past 2^53 a real would round it to the bound.
      {std::nullopt,
       {"species.deer.carrying_capacity=9007199254740993"},
       {"species.deer.carrying_capacity = 9007199254740993", "[1, 9007199254740992] or \"none\""}},
      {std::nullopt, {"plants.largest_size=0"}, {"plants.largest_size = 0.0", "(0, 1e300] or \"none\""}},
      {std::nullopt, {"plants.attempts=-1"}, {"plants.attempts = -1", "[0, 1e7]"}},
      // The bounds set by other parameters, named whichever value is the one given.
      {"[world]\nwidth = 100\n", {}, {"lake.MaxRadius = 75.0 (default)", "[0, world.width/2] = [0, 50]"}},
      {std::nullopt, {"lake.Position.x=500.5"}, {"lake.Position.x = 500.5 (--set)", "[0, world.width] = [0, 500]"}},
      {std::nullopt,
       {"plants.smallest_initial_size=20"},
       {"plants.largest_initial_size = 15.0 (default)", "[plants.smallest_initial_size, 1e12] = [20, 1e12]"}},
      {"families.Smallest_Family_Size = 60\n",
       {},
       {"families.Max_Family_Size = 100 (default)", "[2*families.Smallest_Family_Size-1, 1e15] = [119, 1e15]"}},
      {"[lake]\nbaseRatio = 0.1\n",
       {},
       {"weather.Dry.CoefficientOfLakeIncrease = -0.2 (default)", "[-lake.baseRatio, 10] = [-0.1, 10]"}},
      {std::nullopt,
       {"weather.other.CoefficientOfLakeIncrease=-0.9"},
       {"weather.other.CoefficientOfLakeIncrease = -0.9 (--set)", "= [-0.8, 10]"}},
      // Not finite, in a file and on the command line.
      {"lake.baseRatio = nan\n", {}, {"lake.baseRatio = nan", inFile + "1", "not a finite number"}},
      {std::nullopt, {"motion.turnStrength=-inf"}, {"motion.turnStrength = -inf (--set)", "not a finite number"}},
      {std::nullopt, {"feeding.crowding_floor=+inf"}, {"feeding.crowding_floor = inf", "not a finite number"}},
      // Files that are not TOML, or not there.
      {"[world]\nwidth = = 5\n", {}, {"invalid TOML", inFile + "2", "could not determine value type"}},
      {"[plants]\nattempts = 99999999999999999999\n", {}, {"invalid TOML", inFile + "2", "64 bits"}},
      {"[world]\nwidth = 1\n[world]\n", {}, {"invalid TOML", inFile + "3", "redefine"}},
      {kNoSuchFile, {}, {"invalid --params", "No such file or directory"}},
      // An 11 KB file holds every key; a file past 1 MiB is not read on.
      {std::string((1 << 20) + 1, '\n'), {}, {"invalid --params", "more than 1 MiB, which no parameter file holds"}},
      // A --set is read after the file, whatever their order on the line.
      {"species.wolf.GrowthRate = 0.5\n", {"species.wolf.GrowthRate=101"}, {"species.wolf.GrowthRate = 101.0 (--set)"}},
  };
  return cases;
}

}  // namespace ecosim_test
