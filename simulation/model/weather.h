// Weather and what it drives directly: the four coefficients that the phases
// read, the weather change every Weather_Change_Interval steps, the lake
// radius and the growth of plants.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "simulation/model/world.h"

namespace ecosim {

inline constexpr std::array<std::string_view, 4> WeatherChoices = {"Dry", "Sunny", "Rainy", "Frozen"};

// Any text other than the four choices, including the empty weather of the
// first steps, reads as "Frozen".
double CoefficientOfPlantIncrease(std::string_view weather);
double CoefficientOfLakeIncrease(std::string_view weather);
double CoefficientOfMovingSpeedIncrease(std::string_view weather);
double CoefficientOfAnimalGrowthRateIncrease(std::string_view weather);

// Replaces the weather with a uniformly drawn choice (one integer draw).
void UpdateWeather(Ecosystem& ecosystem);

// Grows every plant of positive size by 5 % times growthCoeff.
void PlantGrowth(std::vector<Plant>& plants, double growthCoeff);

// Phase 1: counts the step and changes the weather every
// Weather_Change_Interval steps.
void AdvanceWeather(Ecosystem& ecosystem);

// Phase 2: the lake radius follows the weather at once.
void UpdateLakeRadius(Ecosystem& ecosystem);

// Phase 5: plant growth under the current weather.
void GrowPlants(Ecosystem& ecosystem);

}  // namespace ecosim
