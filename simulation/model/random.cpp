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

uint64_t RotateLeft(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// SplitMix64 spreads one 64-bit seed over the four state words, which must
// not all be zero; it never yields four zeros in a row.
uint64_t SplitMix64(uint64_t& x) {
  uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

#ifdef ECOSIM_CHECK_DRAWS
// NoRandomDraws guards alive on this thread. Thread-local, not the run's:
// a guard says that this thread is inside a part, whichever run's source
// it would draw from.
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

}  // namespace

uint64_t RandomSource::Next() {
  uint64_t* s = state_;
  const uint64_t result = RotateLeft(s[1] * 5, 7) * 9;
  const uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = RotateLeft(s[3], 45);
  return result;
}

double RandomSource::Real() {
  CheckDrawAllowed();
  if (script_) [[unlikely]] return script_->NextReal();
  return static_cast<double>(Next() >> 11) * 0x1p-53;
}

int64_t RandomSource::Int(int64_t n) {
  if (n < 1) throw std::invalid_argument("RandomSource::Int needs n >= 1, got " + std::to_string(n));
  CheckDrawAllowed();
  if (script_) [[unlikely]] return script_->NextInt(n);
  const uint64_t range = static_cast<uint64_t>(n);
  Uint128 product = static_cast<Uint128>(Next()) * range;
  uint64_t low = static_cast<uint64_t>(product);
  if (low < range) {
    const uint64_t threshold = (0 - range) % range;  // 2^64 mod range
    while (low < threshold) {
      product = static_cast<Uint128>(Next()) * range;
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

void RandomSource::Seed(uint64_t seed) {
  for (uint64_t& word : state_) word = SplitMix64(seed);
}

uint64_t FreshSeed() {
  std::random_device device;
  const uint64_t entropy = (static_cast<uint64_t>(device()) << 32) ^ device();
  const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  return entropy ^ static_cast<uint64_t>(ticks);
}

ScriptedDraws::ScriptedDraws(RandomSource& source, std::vector<ScriptedDraw> draws)
    : source_(source), draws_(std::move(draws)), outer_(source.script_) {
  source_.script_ = this;
}

ScriptedDraws::~ScriptedDraws() { source_.script_ = outer_; }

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
