// Weather and what it drives directly: the table of the four coefficients
// that the phases read, the weather change every Weather_Change_Interval
// steps (phase 1) and the growth of plants (phase 5). The lake's radius
// follows the weather in lake.h.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "simulation/model/random.h"
#include "simulation/model/world.h"

namespace ecosim {

// What each weather is called, by Weather; the weather of the first steps
// has no name.
inline constexpr std::array<std::string_view, 5> WeatherNames = {"", "Dry", "Sunny", "Rainy", "Frozen"};

// The weathers UpdateWeather draws from, in the order of the draw.
inline constexpr std::array<Weather, 4> WeatherChoices = {Weather::Dry, Weather::Sunny, Weather::Rainy,
                                                          Weather::Frozen};

// The weather's coefficients in the table of the parameters. The first
// steps, before any weather is drawn, take the row of any other weather,
// which by default is Frozen's (the frames show them as Dry).
double CoefficientOfPlantIncrease(Weather weather, const ModelParameters& parameters);
double CoefficientOfLakeIncrease(Weather weather, const ModelParameters& parameters);
double CoefficientOfMovingSpeedIncrease(Weather weather, const ModelParameters& parameters);
double CoefficientOfAnimalGrowthRateIncrease(Weather weather, const ModelParameters& parameters);

// Steps from one weather change to the next: Weather_Change_Interval, or
// with the weather counted in time, as many steps of timeStep as come
// nearest to that much time (at least one; a zero step never gets there).
int64_t StepsBetweenWeatherChanges(const ModelParameters& parameters, double timeStep);

// Replaces the weather with a uniformly drawn choice (one integer draw).
void UpdateWeather(Ecosystem& ecosystem, RandomSource& random);

// Grows every plant of positive size by its growth rate times growthCoeff,
// to at most the largest plant size when there is one; a plant that would
// shrink below nothing (a negative time step) ends at 0.
void PlantGrowth(std::vector<Plant>& plants, double growthCoeff, const ModelParameters::Plants& parameters);

// Phase 1: counts the step and changes the weather every
// StepsBetweenWeatherChanges steps.
void AdvanceWeather(Ecosystem& ecosystem, RandomSource& random, double timeStep);

// Phase 5: plant growth under the current weather, per step or, with time
// counted, per unit of time.
void GrowPlants(Ecosystem& ecosystem, double timeStep);

}  // namespace ecosim
