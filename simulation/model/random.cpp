// xoshiro256** (Blackman and Vigna): 256 bits of state, period 2^256 - 1,
// passes BigCrush, and costs a handful of shifts and multiplies per draw.
// Reals take the top 53 bits; integers use Lemire's multiply-and-reject
// method, which is unbiased and almost never rejects.
#include "simulation/model/random.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>

namespace ecosim {
namespace {

__extension__ typedef unsigned __int128 Uint128;

struct Xoshiro256 {
  uint64_t s[4];
};

uint64_t RotateLeft(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

uint64_t Next(Xoshiro256& g) {
  const uint64_t result = RotateLeft(g.s[1] * 5, 7) * 9;
  const uint64_t t = g.s[1] << 17;
  g.s[2] ^= g.s[0];
  g.s[3] ^= g.s[1];
  g.s[1] ^= g.s[2];
  g.s[0] ^= g.s[3];
  g.s[2] ^= t;
  g.s[3] = RotateLeft(g.s[3], 45);
  return result;
}

// SplitMix64 spreads one 64-bit seed over the four state words, which must
// not all be zero; it never yields four zeros in a row.
uint64_t SplitMix64(uint64_t& x) {
  uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

#ifdef ECOSIM_CHECK_DRAWS
// NoRandomDraws guards alive on this thread.
thread_local int guardsHere = 0;

void CheckDrawAllowed() {
  if (guardsHere > 0) {
    std::fputs("ecosim: a random draw inside a part of a split loop, whose order threads would change\n", stderr);
    std::abort();
  }
}
#else
void CheckDrawAllowed() {}
#endif

Xoshiro256 generator = {{0x180ec6d33cfd0abaULL, 0xd5a61266f0c9392cULL, 0xa9582618e03fc9aaULL,
                         0x39abdc4529b1661cULL}};
ScriptedDraws* activeScript = nullptr;

}  // namespace

double RandomReal() {
  CheckDrawAllowed();
  if (activeScript) [[unlikely]] return activeScript->NextReal();
  return static_cast<double>(Next(generator) >> 11) * 0x1p-53;
}

int64_t RandomInt(int64_t n) {
  if (n < 1) throw std::invalid_argument("RandomInt needs n >= 1, got " + std::to_string(n));
  CheckDrawAllowed();
  if (activeScript) [[unlikely]] return activeScript->NextInt(n);
  const uint64_t range = static_cast<uint64_t>(n);
  Uint128 product = static_cast<Uint128>(Next(generator)) * range;
  uint64_t low = static_cast<uint64_t>(product);
  if (low < range) {
    const uint64_t threshold = (0 - range) % range;  // 2^64 mod range
    while (low < threshold) {
      product = static_cast<Uint128>(Next(generator)) * range;
      low = static_cast<uint64_t>(product);
    }
  }
  return static_cast<int64_t>(product >> 64);
}

#ifdef ECOSIM_CHECK_DRAWS
NoRandomDraws::NoRandomDraws() { ++guardsHere; }
NoRandomDraws::~NoRandomDraws() { --guardsHere; }
#else
NoRandomDraws::NoRandomDraws() = default;
NoRandomDraws::~NoRandomDraws() = default;
#endif

void SeedRandom(uint64_t seed) {
  for (uint64_t& word : generator.s) word = SplitMix64(seed);
}

uint64_t FreshSeed() {
  std::random_device device;
  const uint64_t entropy = (static_cast<uint64_t>(device()) << 32) ^ device();
  const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  return entropy ^ static_cast<uint64_t>(ticks);
}

ScriptedDraws::ScriptedDraws(std::vector<ScriptedDraw> draws)
    : draws_(std::move(draws)), outer_(activeScript) {
  activeScript = this;
}

ScriptedDraws::~ScriptedDraws() { activeScript = outer_; }

const ScriptedDraw& ScriptedDraws::Take(ScriptedDraw::Kind kind) {
  const char* wanted = kind == ScriptedDraw::Kind::Real ? "a real" : "an integer";
  if (next_ >= draws_.size()) {
    throw std::logic_error("scripted draws exhausted: draw " + std::to_string(next_ + 1) +
                           " asked for " + wanted + " beyond the " +
                           std::to_string(draws_.size()) + " scripted");
  }
  if (draws_[next_].kind != kind) {
    throw std::logic_error("scripted draw " + std::to_string(next_ + 1) + " asked for " + wanted +
                           " but the script holds the other kind");
  }
  return draws_[next_++];
}

double ScriptedDraws::NextReal() { return Take(ScriptedDraw::Kind::Real).real; }

int64_t ScriptedDraws::NextInt(int64_t n) {
  const int64_t k = Take(ScriptedDraw::Kind::Integer).integer;
  if (k < 0 || k >= n) {
    throw std::logic_error("scripted draw " + std::to_string(next_) + " is " + std::to_string(k) +
                           ", outside [0, " + std::to_string(n) + ")");
  }
  return k;
}

}  // namespace ecosim
