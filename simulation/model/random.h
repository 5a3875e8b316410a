// A run's random source. Every draw of the model goes through the two
// operations of the run's RandomSource, in the order the phases state, so a
// run is a pure function of its seed. Each run owns its source (in its
// RunContext), so two runs in one process draw independently of each other.
// Tests seed a source, or script its exact draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ecosim {

class ScriptedDraws;

// An xoshiro256** generator, or the scripted draws attached to it. Not
// shared between threads: a run draws on the thread that steps it alone.
class RandomSource {
 public:
  // The generator's fixed starting state: the draws of a source never
  // seeded are the same from run to run.
  RandomSource() = default;
  explicit RandomSource(uint64_t seed) { Seed(seed); }
  RandomSource(const RandomSource&) = delete;
  RandomSource& operator=(const RandomSource&) = delete;

  // Seeds the generator: the same seed gives the same sequence of draws.
  // The four state words of xoshiro256** are the first four outputs of
  // SplitMix64 started at `seed`, so every 64-bit seed gives a valid,
  // distinct state.
  void Seed(uint64_t seed);

  // A real in [0, 1) carrying 53 random bits.
  double Real();

  // An unbiased integer in [0, n), n >= 1.
  int64_t Int(int64_t n);

 private:
  friend class ScriptedDraws;

  uint64_t Next();

  uint64_t state_[4] = {0x180ec6d33cfd0abaULL, 0xd5a61266f0c9392cULL, 0xa9582618e03fc9aaULL,
                        0x39abdc4529b1661cULL};
  ScriptedDraws* script_ = nullptr;  // the innermost script attached, if any
};

// A fresh seed from the system's entropy source mixed with the clock, so
// that two runs that are not given a seed differ.
uint64_t FreshSeed();

// While alive, the calling thread is inside a part of a split loop, where
// a draw breaks the first threading rule (worker_pool.h): in the sanitizer
// build a draw there reports itself on standard error and ends the process.
// Elsewhere it does nothing. Guards nest.
class NoRandomDraws {
 public:
  NoRandomDraws();
  ~NoRandomDraws();
  NoRandomDraws(const NoRandomDraws&) = delete;
  NoRandomDraws& operator=(const NoRandomDraws&) = delete;
};

// One scripted draw: either a real for Real or an integer for Int.
struct ScriptedDraw {
  enum class Kind { Real, Integer };
  Kind kind;
  double real = 0;
  int64_t integer = 0;
};

inline ScriptedDraw ScriptedReal(double u) { return {ScriptedDraw::Kind::Real, u, 0}; }
inline ScriptedDraw ScriptedInt(int64_t k) { return {ScriptedDraw::Kind::Integer, 0, k}; }

// While alive, replaces the generator of `source`, and of no other source:
// every draw from it returns the next scripted value in order. A draw of
// the wrong kind, an integer outside [0, n), or a draw beyond the end of
// the script throws std::logic_error, so a test that takes the draws in a
// different order fails loudly. Scripts on one source nest; the innermost
// one serves.
class ScriptedDraws {
 public:
  ScriptedDraws(RandomSource& source, std::vector<ScriptedDraw> draws);
  ~ScriptedDraws();
  ScriptedDraws(const ScriptedDraws&) = delete;
  ScriptedDraws& operator=(const ScriptedDraws&) = delete;

  // Draws not yet taken; a test that scripted a whole operation expects 0.
  size_t Remaining() const { return draws_.size() - next_; }

  double NextReal();
  int64_t NextInt(int64_t n);

 private:
  const ScriptedDraw& Take(ScriptedDraw::Kind kind);

  RandomSource& source_;
  std::vector<ScriptedDraw> draws_;
  size_t next_ = 0;
  ScriptedDraws* outer_;
};

}  // namespace ecosim
