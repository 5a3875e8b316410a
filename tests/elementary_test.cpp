// The elementary functions against MPFR computing the exact values to 160
// bits: every result within one unit in the last place over millions of
// seeded inputs (each function's whole range, the arguments the program
// gives it, the edges of each range reduction; a tenth of them in the
// sanitizer builds) and the special values.
#include "numerics/elementary.h"

#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace ecosim {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();
constexpr double kPi = 3.141592653589793;

// How many of a sample's seeded inputs to check. The sanitizer builds look
// for undefined behaviour and races in the functions' code, whose every
// branch a tenth of the sample still takes many times over; their accuracy is
// measured on the whole sample in the optimised build, at a tenth of the time.
#ifdef ECOSIM_SANITIZED_BUILD
constexpr int kSampleFraction = 10;
#else
constexpr int kSampleFraction = 1;
#endif
int Sample(int count) { return count / kSampleFraction; }

// An MPFR number of 160 bits, exact enough to measure 2^-100 of an ulp.
class Exact {
 public:
  Exact() { mpfr_init2(v_, 160); }
  ~Exact() { mpfr_clear(v_); }
  Exact(const Exact&) = delete;
  Exact& operator=(const Exact&) = delete;
  mpfr_ptr get() { return v_; }

 private:
  mpfr_t v_;
};

// |got − exact| in units in the last place of the exact value (as a double
// holds it: subnormal units below 2^-1022); NaN where got is not finite.
double UlpError(double got, mpfr_ptr exact) {
  if (!std::isfinite(got)) return kNaN;
  if (mpfr_zero_p(exact)) return got == 0 ? 0 : kInf;
  Exact diff;
  mpfr_sub_d(diff.get(), exact, got, MPFR_RNDN);
  mpfr_abs(diff.get(), diff.get(), MPFR_RNDN);
  const long exponent = std::max<long>(mpfr_get_exp(exact) - 53, -1074);
  mpfr_mul_2si(diff.get(), diff.get(), -exponent, MPFR_RNDN);
  return mpfr_get_d(diff.get(), MPFR_RNDN);
}

// Largest error seen, and the input that gave it.
struct Worst {
  double error = 0;
  std::string where;
  int64_t count = 0;
  void Note(double e, const std::string& input) {
    ++count;
    if (!(e <= error)) error = e, where = input;
  }
  ~Worst() { std::cout << "largest error " << error << " ulp at " << where << " of " << count << " inputs\n"; }
};

std::string Show(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", x);
  return text;
}

// Seeded inputs: doubles drawn in a few ways.
class Inputs {
 public:
  explicit Inputs(uint64_t seed) : engine_(seed) {}
  double Uniform(double lo, double hi) { return lo + (hi - lo) * static_cast<double>(engine_() >> 11) * 0x1p-53; }
  // Any finite double, every binade alike.
  double AnyFinite() {
    for (;;) {
      const double x = std::bit_cast<double>(engine_());
      if (std::isfinite(x)) return x;
    }
  }
  // A positive double of magnitude 2^lo .. 2^hi, every binade alike.
  double LogUniform(int lo, int hi) { return std::ldexp(Uniform(1, 2), lo + static_cast<int>(engine_() % (hi - lo))); }
  uint64_t Bits() { return engine_(); }

 private:
  std::mt19937_64 engine_;
};

// One of ours against MPFR's exact value, of one argument or two.
void CheckOne(double (*ours)(double), int (*exact)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t), double x, Worst& worst) {
  Exact a, r;
  mpfr_set_d(a.get(), x, MPFR_RNDN);
  exact(r.get(), a.get(), MPFR_RNDN);
  worst.Note(UlpError(ours(x), r.get()), Show(x));
}

void CheckTwo(double (*ours)(double, double), int (*exact)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t), double x,
              double y, Worst& worst) {
  Exact a, b, r;
  mpfr_set_d(a.get(), x, MPFR_RNDN);
  mpfr_set_d(b.get(), y, MPFR_RNDN);
  exact(r.get(), a.get(), b.get(), MPFR_RNDN);
  worst.Note(UlpError(ours(x, y), r.get()), Show(x) + ", " + Show(y));
}

void CheckSineCosine(double x, Worst& worst) {
  const SineAndCosine got = SineCosine(x);
  Exact s, c, in;
  mpfr_set_d(in.get(), x, MPFR_RNDN);
  mpfr_sin_cos(s.get(), c.get(), in.get(), MPFR_RNDN);
  worst.Note(std::max(UlpError(got.sine, s.get()), UlpError(got.cosine, c.get())), Show(x));
}

TEST(Elementary, SineAndCosineWithinOneUlp) {
  Inputs in(1);
  Worst worst;
  // 0x1.6ac5b262ca1ffp+849 is the double nearest to a multiple of π/2.
  const double edges[] = {0, -0.0, kTiny, -kTiny, 0x1p-1022, 0x1p-27, 0x1.fffffffffffffp-28, kPi / 4,
                          std::nextafter(kPi / 4, 1), 0x1p20 * 1.5707963267948966, kMax, -kMax,
                          0x1.6ac5b262ca1ffp+849, 1e22, 1000, -1000};
  for (double x : edges) CheckSineCosine(x, worst);
  for (int i = 0; i < Sample(400000); ++i) CheckSineCosine(in.Uniform(-2 * kPi, 2 * kPi), worst);
  for (int i = 0; i < Sample(200000); ++i) CheckSineCosine(in.Uniform(-1000, 1000), worst);
  for (int i = 0; i < Sample(200000); ++i) CheckSineCosine(in.AnyFinite(), worst);
  // Next to multiples of π/2, where the reduction cancels most.
  for (int i = 0; i < Sample(200000); ++i) {
    const double k = static_cast<double>(in.Bits() % (i % 2 ? (1u << 21) : 2000));
    double x = k * 1.5707963267948966;
    const double towards = in.Bits() % 2 ? kInf : 0;
    for (int steps = static_cast<int>(in.Bits() % 5); steps > 0; --steps) x = std::nextafter(x, towards);
    CheckSineCosine(i % 4 < 2 ? x : -x, worst);
  }
  EXPECT_LT(worst.error, 1) << "at " << worst.where << " of " << worst.count;
  for (double x : {kInf, -kInf, kNaN}) {
    const SineAndCosine got = SineCosine(x);
    EXPECT_TRUE(std::isnan(got.sine) && std::isnan(got.cosine)) << x;
  }
  EXPECT_TRUE(std::signbit(SineCosine(-0.0).sine));
}

TEST(Elementary, HypotenuseWithinOneUlpAndNeverOverflowsOnTheWay) {
  Inputs in(2);
  Worst worst;
  for (int i = 0; i < Sample(400000); ++i) {
    CheckTwo(Hypotenuse, mpfr_hypot, in.Uniform(-500, 500), in.Uniform(-500, 500), worst);
  }
  for (int i = 0; i < Sample(300000); ++i) {
    // Both anywhere, or the second within 2^-40 .. 1 of the first.
    const double x = in.AnyFinite();
    const double y = i % 2 ? in.AnyFinite() : x * in.LogUniform(-40, 0);
    if (std::isfinite(std::hypot(x, y))) CheckTwo(Hypotenuse, mpfr_hypot, x, y, worst);
  }
  // Subnormal and huge ones, whose squares underflow or overflow.
  for (int i = 0; i < Sample(100000); ++i) {
    CheckTwo(Hypotenuse, mpfr_hypot, in.LogUniform(-1074, -1000), in.LogUniform(-1074, -1000), worst);
    CheckTwo(Hypotenuse, mpfr_hypot, in.LogUniform(1000, 1023), in.LogUniform(990, 1023) * 0.5, worst);
  }
  EXPECT_LT(worst.error, 1) << "at " << worst.where << " of " << worst.count;
  struct Case {
    double x, y, expected;
  };
  const Case cases[] = {
      {3, 4, 5}, {-3, 4, 5}, {0, 0, 0}, {-0.0, 0, 0}, {kTiny, 0, kTiny}, {kMax, 0, kMax}, {kMax, kMax, kInf},
      {kInf, kNaN, kInf}, {kNaN, -kInf, kInf}, {kNaN, 1, kNaN}, {0x1p1023, 0x1p1023, 0x1.6a09e667f3bcdp+1023},
      {3 * kTiny, 4 * kTiny, 5 * kTiny}, {0x1p-1074, 0x1p-1074, 0x1p-1074},
  };
  for (const Case& c : cases) {
    const double got = Hypotenuse(c.x, c.y);
    EXPECT_TRUE(got == c.expected || (std::isnan(got) && std::isnan(c.expected)))
        << Show(c.x) << ", " << Show(c.y) << " gave " << Show(got);
  }
}

TEST(Elementary, ArcSineWithinOneUlp) {
  Inputs in(3);
  Worst worst;
  for (double x : {0.0, -0.0, kTiny, 0.5, -0.5, std::nextafter(0.5, 1), 1.0, -1.0, std::nextafter(1.0, 0)})
    CheckOne(ArcSine, mpfr_asin, x, worst);
  for (int i = 0; i < Sample(500000); ++i) CheckOne(ArcSine, mpfr_asin, in.Uniform(-1, 1), worst);
  for (int i = 0; i < Sample(250000); ++i) CheckOne(ArcSine, mpfr_asin, (i % 2 ? 1 : -1) * (1 - in.LogUniform(-53, -1)), worst);
  // The canvas's arguments: √(t/2) for small t; and every binade below 1.
  for (int i = 0; i < Sample(250000); ++i) CheckOne(ArcSine, mpfr_asin, in.LogUniform(-1074, 0) * (i % 2 ? 1 : -1), worst);
  EXPECT_LT(worst.error, 1) << "at " << worst.where << " of " << worst.count;
  for (double x : {std::nextafter(1.0, 2), -1.5, kInf, kNaN}) EXPECT_TRUE(std::isnan(ArcSine(x))) << x;
  EXPECT_TRUE(std::signbit(ArcSine(-0.0)));
}

TEST(Elementary, Log10WithinOneUlpAndExactAtPowersOfTen) {
  Inputs in(4);
  Worst worst;
  for (int i = 0; i < Sample(500000); ++i) CheckOne(Log10, mpfr_log10, std::fabs(in.AnyFinite()), worst);
  for (int i = 0; i < Sample(300000); ++i) CheckOne(Log10, mpfr_log10, in.Uniform(0.5, 2), worst);
  for (int i = 0; i < Sample(200000); ++i) CheckOne(Log10, mpfr_log10, in.LogUniform(-60, 200), worst);
  for (int n = -323; n <= 308; ++n) {
    CheckOne(Log10, mpfr_log10, std::strtod(("1e" + std::to_string(n)).c_str(), nullptr), worst);
  }
  EXPECT_LT(worst.error, 1) << "at " << worst.where << " of " << worst.count;
  double power = 1;
  for (int n = 0; n <= 22; ++n, power *= 10) EXPECT_EQ(Log10(power), n);
  EXPECT_EQ(Log10(0.0), -kInf);
  EXPECT_EQ(Log10(-0.0), -kInf);
  EXPECT_EQ(Log10(kInf), kInf);
  for (double x : {-1.0, -kTiny, -kInf, kNaN}) EXPECT_TRUE(std::isnan(Log10(x))) << x;
}

TEST(Elementary, PowerWithinOneUlpAndExactWhereTheResultIsADouble) {
  Inputs in(5);
  Worst worst;
  // The plot's colours and its decades.
  for (int i = 0; i < Sample(300000); ++i) CheckTwo(Power, mpfr_pow, in.Uniform(0, 1), 2.4, worst);
  for (int d = -323; d <= 308; ++d) CheckTwo(Power, mpfr_pow, 10, d, worst);
  for (int i = 0; i < Sample(400000); ++i) CheckTwo(Power, mpfr_pow, in.LogUniform(-20, 20), in.Uniform(-30, 30), worst);
  // Results across the whole range, subnormal ones included.
  for (int i = 0; i < Sample(300000); ++i) {
    const double x = in.Uniform(0.01, 100);
    const double y = in.Uniform(-1070, 1020) * std::log(2) / std::log(x);
    if (std::isfinite(y)) CheckTwo(Power, mpfr_pow, x, y, worst);
  }
  EXPECT_LT(worst.error, 1) << "at " << worst.where << " of " << worst.count;
  double power = 1;
  for (int n = 0; n <= 22; ++n, power *= 10) EXPECT_EQ(Power(10, n), power) << n;
  for (int n = 0; n <= 1023; ++n) EXPECT_EQ(Power(2, n), std::ldexp(1, n)) << n;
  struct Case {
    double base, exponent, expected;
  };
  const Case cases[] = {
      {kNaN, 0, 1}, {1, kNaN, 1}, {kNaN, 1, kNaN}, {2, kNaN, kNaN}, {0, 2.4, 0}, {0, -1, kInf},
      {-0.0, 3, -0.0}, {-0.0, -3, -kInf}, {-2, 3, -8}, {-2, 2, 4}, {-2, 0.5, kNaN}, {kInf, 2, kInf},
      {kInf, -2, 0}, {2, kInf, kInf}, {2, -kInf, 0}, {0.5, kInf, 0}, {-1, kInf, 1}, {2, 1024, kInf},
      {2, -1075, 0}, {2, -1074, kTiny}, {10, 400, kInf},
  };
  for (const Case& c : cases) {
    const double got = Power(c.base, c.exponent);
    EXPECT_TRUE((got == c.expected && std::signbit(got) == std::signbit(c.expected)) ||
                (std::isnan(got) && std::isnan(c.expected)))
        << Show(c.base) << " ^ " << Show(c.exponent) << " gave " << Show(got);
  }
}

}  // namespace
}  // namespace ecosim
