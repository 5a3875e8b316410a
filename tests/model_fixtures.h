// Small worlds for the model tests.
#pragma once

#include <bit>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "simulation/model/world.h"

namespace ecosim::testing {

// A species record that lives as long as the test program, for the
// families that refer to it.
inline const Species* KeptSpecies(Species record) {
  static std::mutex mutex;
  static std::deque<Species> kept;
  const std::lock_guard lock(mutex);
  return &kept.emplace_back(std::move(record));
}

// The records of the five species as the default parameters make them.
inline const SpeciesRegistry& DefaultSpeciesRegistry() {
  static const std::shared_ptr<const SpeciesRegistry> registry = SpeciesRegistryOf(*DefaultParameters());
  return *registry;
}

// A family of one of the five species, as the default parameters make it; any other name gives a
// species of that name alone (the glyph tests draw such families).
inline Family MakeFamily(const std::string& species, int64_t size, OrderedPair position,
                         OrderedPair speed = {10, 0}) {
  Family f;
  f.Size = size;
  f.Position = position;
  f.MovementSpeed = speed;
  f.MovementDirection = speed;
  f.PropulsionDirection = {1, 0};
  if (const std::optional<SpeciesId> id = SpeciesNamed(species)) {
    f.species = &DefaultSpeciesRegistry()[IndexOf(*id)];
  } else {
    f.species = KeptSpecies({.Name = species});
  }
  return f;
}

// A species of the given role and rate, counted as human: without a
// carrying capacity in EmptyWorld.
inline const Species* MakeSpecies(Role role, double growthRate, double contactGrowthRate = 0) {
  const SpeciesId human = SpeciesId::Human;
  return KeptSpecies({std::string(TraitsOf(human).name), human, role, role, growthRate, contactGrowthRate});
}

// The starting world's geometry and capacities, with no families or plants,
// and the lake of the first weather-less steps (radius 60).
inline Ecosystem EmptyWorld() {
  Ecosystem eco;
  eco.width = 500;
  eco.Lake = {60, 75, {250, 250}};
  eco.CarryingCapacity = std::make_shared<const CapacityTable>(CapacityTable{1200, 800, 500, 150, std::nullopt});
  return eco;
}

inline uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

inline void ExpectSameBits(OrderedPair a, OrderedPair b, const std::string& what) {
  EXPECT_EQ(Bits(a.x), Bits(b.x)) << what << ".x: " << a.x << " vs " << b.x;
  EXPECT_EQ(Bits(a.y), Bits(b.y)) << what << ".y: " << a.y << " vs " << b.y;
}

// Every field of two states, doubles compared to the last bit.
inline void ExpectSameState(const Ecosystem& a, const Ecosystem& b) {
  ASSERT_EQ(a.Families.size(), b.Families.size());
  for (size_t i = 0; i < a.Families.size(); ++i) {
    const Family& fa = a.Families[i];
    const Family& fb = b.Families[i];
    const std::string at = "family " + std::to_string(i);
    EXPECT_EQ(fa.Size, fb.Size) << at;
    EXPECT_EQ(fa.species->Name, fb.species->Name) << at;
    ExpectSameBits(fa.Position, fb.Position, at + " Position");
    ExpectSameBits(fa.MovementSpeed, fb.MovementSpeed, at + " MovementSpeed");
    ExpectSameBits(fa.MovementDirection, fb.MovementDirection, at + " MovementDirection");
    ExpectSameBits(fa.Acceleration, fb.Acceleration, at + " Acceleration");
    ExpectSameBits(fa.PropulsionDirection, fb.PropulsionDirection, at + " PropulsionDirection");
  }
  ASSERT_EQ(a.Plants.size(), b.Plants.size());
  for (size_t i = 0; i < a.Plants.size(); ++i) {
    EXPECT_EQ(Bits(a.Plants[i].size), Bits(b.Plants[i].size)) << "plant " << i;
  }
  EXPECT_EQ(a.weather, b.weather);
  EXPECT_EQ(a.weatherChangeCounter, b.weatherChangeCounter);
  EXPECT_EQ(Bits(a.Lake.Radius), Bits(b.Lake.Radius));
}

}  // namespace ecosim::testing
