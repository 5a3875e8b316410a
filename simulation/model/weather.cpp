/*
 * Redraws the weather once enough steps have passed, and grows the plants at a rate scaled by the
 * current weather. AdvanceWeather runs before GrowPlants within a step, so newly drawn weather
 * already governs that step's growth. The counter and the weather live in the ecosystem between
 * steps.
 */
#include "simulation/model/weather.h"

#include <algorithm>
#include <cmath>

#include "simulation/model/phase_checks.h"

namespace ecosim {

double CoefficientOfPlantIncrease(Weather weather, const ModelParameters& parameters) {
  return parameters.Of(weather).CoefficientOfPlantIncrease;
}
double CoefficientOfLakeIncrease(Weather weather, const ModelParameters& parameters) {
  return parameters.Of(weather).CoefficientOfLakeIncrease;
}
double CoefficientOfMovingSpeedIncrease(Weather weather, const ModelParameters& parameters) {
  return parameters.Of(weather).CoefficientOfMovingSpeedIncrease;
}
double CoefficientOfAnimalGrowthRateIncrease(Weather weather, const ModelParameters& parameters) {
  return parameters.Of(weather).CoefficientOfAnimalGrowthRateIncrease;
}

// When counting by time, an interval of 10 with a step of 0.25 gives 40 steps; a negative step
// counts by its magnitude.
int64_t StepsBetweenWeatherChanges(const ModelParameters& parameters, double timeStep) {
  const int64_t interval = parameters.weather.Weather_Change_Interval;
  if (parameters.weather.counting == Clock::Steps) return interval;
  const double steps = std::round(static_cast<double>(interval) / std::fabs(timeStep));
  // The bound keeps the cast below within int64, and the negated comparison also catches NaN.
  if (!(steps < 0x1p62)) return INT64_MAX;  // a zero (or NaN) step never reaches it
  return std::max<int64_t>(1, static_cast<int64_t>(steps));
}

void UpdateWeather(Ecosystem& ecosystem, RandomSource& random) {
  ecosystem.weather = WeatherChoices[random.Int(WeatherChoices.size())];
}

void PlantGrowth(std::vector<Plant>& plants, double growthCoeff, const ModelParameters::Plants& parameters) {
  const double rate = parameters.growthRate;
  for (Plant& plant : plants) {
    // Zero and NaN sizes stay as they are, so an emptied plant never regrows here.
    if (!(plant.size > 0)) continue;
    plant.size = std::max(0.0, plant.size + (rate * plant.size) * growthCoeff);
    if (parameters.largestSize) plant.size = std::min(plant.size, *parameters.largestSize);
  }
}

void AdvanceWeather(Ecosystem& ecosystem, RandomSource& random, double timeStep) {
  NotePhase(Phase::Weather);
  ecosystem.weatherChangeCounter += 1;
  // With an interval of 3, two steps return without a draw; the third draws and resets the
  // counter.
  if (ecosystem.weatherChangeCounter < StepsBetweenWeatherChanges(*ecosystem.parameters, timeStep)) return;
  UpdateWeather(ecosystem, random);
  ecosystem.weatherChangeCounter = 0;
}

void GrowPlants(Ecosystem& ecosystem, double timeStep) {
  NotePhase(Phase::PlantGrowth);
  const ModelParameters& p = *ecosystem.parameters;
  const double growthCoeff = 1 + CoefficientOfPlantIncrease(ecosystem.weather, p);
  // When counting by steps, growth ignores timeStep.
  PlantGrowth(ecosystem.Plants, p.weather.counting == Clock::Time ? growthCoeff * timeStep : growthCoeff, p.plants);
}

}  // namespace ecosim
