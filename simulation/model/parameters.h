// Every number of the model, grouped by subject, with the values the model
// has always had as defaults: a world built from DefaultParameters() is the
// world the program has always made, bit for bit. The starting world keeps
// the parameters it was built from (Ecosystem::parameters), and every phase
// of the time step reads its numbers there.
//
// The names follow the model's own where it has one (`Max_Family_Size`,
// `turnStrength`); the parameter file (simulation/program/parameter_file)
// uses the same names as its keys.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "simulation/model/species.h"

namespace ecosim {

// A species' part in the food chain: prey graze and are eaten, predators eat
// prey, and neutral families (people) neither eat nor are eaten.
enum class Role : uint8_t { Prey, Predator, Neutral };

// The species table's text of each role, by Role.
inline constexpr std::array<std::string_view, 3> RoleNames = {"prey", "predator", "neutral"};

// The weather of a state: None until the first change, then one of the four
// that UpdateWeather draws. Their names are in weather.h.
enum class Weather : uint8_t { None, Dry, Sunny, Rainy, Frozen };

// How one weather changes the world. Each is added to 1 to make a factor.
struct WeatherCoefficients {
  double CoefficientOfPlantIncrease;
  double CoefficientOfLakeIncrease;
  double CoefficientOfMovingSpeedIncrease;
  double CoefficientOfAnimalGrowthRateIncrease;
};

// What plant growth and Weather_Change_Interval are counted in: time steps,
// as the model has them, or units of simulated time, which makes the time
// step a pure numerical resolution.
enum class Clock : uint8_t { Steps, Time };

// What one predator–prey contact counts (ContactGrowthRate is added per
// contact): each family of the other side in reach, as the model has it, or
// each head of them.
enum class Contact : uint8_t { Families, Heads };

// How predators feed. Contact: both sides' rates change by their
// ContactGrowthRate per contact, and no head moves from prey to predator.
// Linear and Holling: predators eat prey heads in reach at a rate per
// predator head that is linear in the prey heads there (Holling's type I)
// or saturates with a handling time (type II); the heads eaten leave the
// prey, and the predators gain conversion_efficiency heads per head eaten.
// docs/model.md gives the equations.
enum class Predation : uint8_t { Contact, Linear, Holling };

struct SpeciesParameters {
  Role Type = Role::Neutral;
  double GrowthRate = 0;         // per head and unit of time
  double ContactGrowthRate = 0;  // per predator–prey contact
  int64_t initialPopulation = 0;
  std::optional<int64_t> carryingCapacity;  // none: no crowding
  double DeathRate = 0;  // per head and unit of time, whatever the crowding
};

struct ModelParameters {
  struct World {
    double width = 500;  // side of the square world
  } world;

  struct LakeParameters {
    double x = 250;  // centre
    double y = 250;
    double MaxRadius = 75;  // the radius at start, and the one the weather scales
    double baseRatio = 0.8;  // the radius, as a share of MaxRadius, before the weather's coefficient
  } lake;

  struct Plants {
    int64_t attempts = 200;  // places tried at start; those in the lake are dropped
    double smallestInitialSize = 5;
    double largestInitialSize = 15;
    double growthRate = 0.05;  // per step (or unit of time), times 1 + the weather's coefficient
    std::optional<double> largestSize;  // none: plants grow without bound
  } plants;

  struct SpeciesTable {
    int64_t initial_family_number = 3;  // families per species at start
    // By SpeciesId: rabbit, sheep, deer, wolf, human.
    std::array<SpeciesParameters, kSpeciesCount> species = {{
        {Role::Prey, 0.02, -0.4, 50, 1200, 0},
        {Role::Prey, 0.08, -0.1, 40, 800, 0},
        {Role::Prey, 0.06, -0.1, 30, 500, 0},
        {Role::Predator, -0.01, 0.3, 80, 150, 0},
        {Role::Neutral, 0, 0, 2, std::nullopt, 0},
    }};
  } species;

  struct WeatherParameters {
    int64_t Weather_Change_Interval = 100;
    Clock counting = Clock::Steps;
    // By Weather; the first row, for the steps before any weather is drawn,
    // is the row of any weather the table does not name.
    std::array<WeatherCoefficients, 5> coefficients = {{
        {-0.4, 0, -0.15, -0.2},
        {-0.2, -0.2, -0.05, -0.1},
        {0, 0, 0.07, 0.1},
        {0.2, 0.2, 0, 0},
        {-0.4, 0, -0.15, -0.2},
    }};
  } weather;

  struct Motion {
    double speedThreshold = 0.1;  // below it a family draws a fresh direction
    double turnStrength = 0.3;    // radians
    double propulsionStrength = 3.0;
    double separationWeight = 2;
    double neutralPropulsionFactor = 2;
    double dthreshold = 20.0;  // reach of the separation pushes
    double maxFamilySpeed = 40.0;
    double initialSpeedMagnitude = 10;
    std::array<double, 3> separationCoefficient = {1.0, 1.5, 1.0};  // by Role
  } motion;

  struct Feeding {
    double consumptionRate = 0.1;  // most taken from one plant in one step
    double Eating_Threshold = 15.0;
    double foodGain = 0.5;   // growth rate per unit of plant mass eaten
    double lakeBonus = 0.1;  // growth rate while in the lake
    double loneDeathChance = 0.1;
    std::optional<double> crowdingFloor;  // none: crowding is not limited
    Contact contact = Contact::Families;
    Predation predation = Predation::Contact;
    double attackRate = 0.001;  // prey heads eaten per predator head, per prey head in reach, per unit of time
    double handlingTime = 0;    // time a predator spends on each prey head (Holling)
    double conversionEfficiency = 0.1;  // predator heads gained per prey head eaten
  } feeding;

  struct Families {
    int64_t Smallest_Family_Size = 5;
    int64_t Max_Family_Size = 100;
    double splitSpeedBoost = 30.0;
    double mergeDistance = 20.0;
    double splitOffset = 1.0;  // largest offset per axis of a new family from its parent
  } families;

  const SpeciesParameters& Of(SpeciesId id) const { return species.species[IndexOf(id)]; }
  const WeatherCoefficients& Of(Weather w) const { return weather.coefficients[static_cast<size_t>(w)]; }
};

// The model as specified; shared by every state that was given no others.
const std::shared_ptr<const ModelParameters>& DefaultParameters();

}  // namespace ecosim
