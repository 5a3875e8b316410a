// Weather and what it drives directly: the table of the four coefficients
// that the phases read, the weather change every Weather_Change_Interval
// steps (phase 1) and the growth of plants (phase 5). The lake's radius
// follows the weather in lake.h.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "simulation/model/world.h"

namespace ecosim {

// What each weather is called and how it changes the world, by Weather.
struct WeatherEffects {
  std::string_view name;
  double plantIncrease;
  double lakeIncrease;
  double movingSpeedIncrease;
  double animalGrowthRateIncrease;
};

inline constexpr std::array<WeatherEffects, 5> WeatherTable = {{
    // The first steps, before any weather is drawn, have always grown and
    // moved as under Frozen skies (the frames show them as Dry).
    {"", -0.4, 0, -0.15, -0.2},
    {"Dry", -0.2, -0.2, -0.05, -0.1},
    {"Sunny", 0, 0, 0.07, 0.1},
    {"Rainy", 0.2, 0.2, 0, 0},
    {"Frozen", -0.4, 0, -0.15, -0.2},
}};

// The weathers UpdateWeather draws from, in the order of the draw.
inline constexpr std::array<Weather, 4> WeatherChoices = {Weather::Dry, Weather::Sunny, Weather::Rainy,
                                                          Weather::Frozen};

double CoefficientOfPlantIncrease(Weather weather);
double CoefficientOfLakeIncrease(Weather weather);
double CoefficientOfMovingSpeedIncrease(Weather weather);
double CoefficientOfAnimalGrowthRateIncrease(Weather weather);

// Replaces the weather with a uniformly drawn choice (one integer draw).
void UpdateWeather(Ecosystem& ecosystem);

// Grows every plant of positive size by 5 % times growthCoeff.
void PlantGrowth(std::vector<Plant>& plants, double growthCoeff);

// Phase 1: counts the step and changes the weather every
// Weather_Change_Interval steps.
void AdvanceWeather(Ecosystem& ecosystem);

// Phase 5: plant growth under the current weather.
void GrowPlants(Ecosystem& ecosystem);

}  // namespace ecosim
