#include "simulation/model/weather.h"

#include "simulation/model/random.h"

namespace ecosim {
namespace {

struct WeatherEffects {
  double plantIncrease;
  double lakeIncrease;
  double movingSpeedIncrease;
  double animalGrowthRateIncrease;
};

constexpr WeatherEffects kDry = {-0.2, -0.2, -0.05, -0.1};
constexpr WeatherEffects kSunny = {0, 0, 0.07, 0.1};
constexpr WeatherEffects kRainy = {0.2, 0.2, 0, 0};
constexpr WeatherEffects kFrozen = {-0.4, 0, -0.15, -0.2};

const WeatherEffects& EffectsOf(std::string_view weather) {
  if (weather == "Dry") return kDry;
  if (weather == "Sunny") return kSunny;
  if (weather == "Rainy") return kRainy;
  return kFrozen;
}

constexpr double kLakeBaseRatio = 0.8;
constexpr double kPlantGrowthRate = 0.05;

}  // namespace

double CoefficientOfPlantIncrease(std::string_view weather) { return EffectsOf(weather).plantIncrease; }
double CoefficientOfLakeIncrease(std::string_view weather) { return EffectsOf(weather).lakeIncrease; }
double CoefficientOfMovingSpeedIncrease(std::string_view weather) {
  return EffectsOf(weather).movingSpeedIncrease;
}
double CoefficientOfAnimalGrowthRateIncrease(std::string_view weather) {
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
  ecosystem.weatherChangeCounter += 1;
  if (ecosystem.weatherChangeCounter < Weather_Change_Interval) return;
  UpdateWeather(ecosystem);
  ecosystem.weatherChangeCounter = 0;
}

void UpdateLakeRadius(Ecosystem& ecosystem) {
  const double lakeRadiusCoeff = CoefficientOfLakeIncrease(ecosystem.weather);
  ecosystem.Lake.Radius = (kLakeBaseRatio + lakeRadiusCoeff) * ecosystem.Lake.MaxRadius;
}

void GrowPlants(Ecosystem& ecosystem) {
  PlantGrowth(ecosystem.Plants, 1 + CoefficientOfPlantIncrease(ecosystem.weather));
}

}  // namespace ecosim
