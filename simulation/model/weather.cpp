#include "simulation/model/weather.h"

#include "simulation/model/phase_checks.h"
#include "simulation/model/random.h"

namespace ecosim {
namespace {

const WeatherEffects& EffectsOf(Weather weather) { return WeatherTable[static_cast<size_t>(weather)]; }

constexpr double kPlantGrowthRate = 0.05;

}  // namespace

double CoefficientOfPlantIncrease(Weather weather) { return EffectsOf(weather).plantIncrease; }
double CoefficientOfLakeIncrease(Weather weather) { return EffectsOf(weather).lakeIncrease; }
double CoefficientOfMovingSpeedIncrease(Weather weather) { return EffectsOf(weather).movingSpeedIncrease; }
double CoefficientOfAnimalGrowthRateIncrease(Weather weather) {
  return EffectsOf(weather).animalGrowthRateIncrease;
}

void UpdateWeather(Ecosystem& ecosystem) {
  ecosystem.weather = WeatherChoices[RandomInt(WeatherChoices.size())];
}

void PlantGrowth(std::vector<Plant>& plants, double growthCoeff) {
  for (Plant& plant : plants) {
    if (plant.size > 0) plant.size = plant.size + (kPlantGrowthRate * plant.size) * growthCoeff;
  }
}

void AdvanceWeather(Ecosystem& ecosystem) {
  NotePhase(Phase::Weather);
  ecosystem.weatherChangeCounter += 1;
  if (ecosystem.weatherChangeCounter < Weather_Change_Interval) return;
  UpdateWeather(ecosystem);
  ecosystem.weatherChangeCounter = 0;
}

void GrowPlants(Ecosystem& ecosystem) {
  NotePhase(Phase::PlantGrowth);
  PlantGrowth(ecosystem.Plants, 1 + CoefficientOfPlantIncrease(ecosystem.weather));
}

}  // namespace ecosim
