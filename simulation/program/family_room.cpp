/*
 * Estimates the memory the next time step may need and compares it with the room the process has
 * left. NextStepNeedBytes gives the estimate from the family list alone, and FamilyRoom keeps the
 * last room reading so that most of its answers can come without a new one. Only a refusal pays
 * for the walk over all families that names the largest species.
 */
#include "simulation/program/family_room.h"

#include <array>
#include <cstdio>

#include "simulation/program/memory_room.h"

namespace ecosim {
namespace {

// The species with the most families, with its family and head counts.
struct LargestSpecies {
  std::string name;
  size_t families = 0;
  int64_t heads = 0;
};

LargestSpecies SpeciesWithMostFamilies(const Ecosystem& world) {
  std::array<LargestSpecies, kSpeciesCount> bySpecies;
  for (size_t id = 0; id < kSpeciesCount; ++id) bySpecies[id].name = kSpecies[id].name;
  for (const Family& family : world.Families) {
    LargestSpecies& s = bySpecies[IndexOf(family.species->Id)];
    ++s.families;
    s.heads += family.Size;  // a species' total fits 64 bits: the census counted it
  }
  LargestSpecies largest = bySpecies[0];
  // The comparison is strict, so on a tie the species with the lower index is named.
  for (const LargestSpecies& s : bySpecies) {
    if (s.families > largest.families) largest = s;
  }
  return largest;
}

}  // namespace

double NextStepNeedBytes(const Ecosystem& world, double besideBytesPerFamily) {
  // One million families at 200 bytes, doubled for the splits, give a peak of 400 MB when nothing
  // is held beside them.
  const double peak = 2 * static_cast<double>(world.Families.size()) * (kStepPeakBytesPerFamily + besideBytesPerFamily);
  // Capacity rather than size, because the list's spare room is already allocated and need not be
  // found again.
  const double held = static_cast<double>(world.Families.capacity() * sizeof(Family));
  return peak > held ? peak - held : 0;
}

bool FamilyRoom::NextStepFits(const Ecosystem& world, int64_t nextGeneration, std::string* why) {
  const double need = NextStepNeedBytes(world, besideBytesPerFamily_);
  // The kept reading may be out of date, so it is relied on only up to half: with 8 GB read, a
  // need of 3 GB passes at once and 5 GB triggers a new reading.
  if (room_ >= 0 && need <= room_ / 2) return true;
  std::string limitedBy;
  room_ = MemoryRoomBytes(&limitedBy);
  if (need <= room_) return true;
  const LargestSpecies largest = SpeciesWithMostFamilies(world);
  char text[400];
  std::snprintf(text, sizeof text,
                "the %s families would not fit in memory in generation %lld: %zu families of %lld heads, and the "
                "time step may split every family in two, needing about %.1f MB more than the %.1f MB that %s "
                "leaves",
                largest.name.c_str(), static_cast<long long>(nextGeneration), largest.families,
                static_cast<long long>(largest.heads), need / 1e6, room_ / 1e6, limitedBy.c_str());
  *why = text;
  return false;
}

}  // namespace ecosim
