// Elementary functions from IEEE + − × ÷ √ alone.
//
// Every step below is one correctly rounded IEEE operation in round-to-
// nearest (the project builds without contraction into fused multiply-adds
// and without reassociation), or an exact operation on bits and integers, so
// every machine computes every intermediate value alike. The error bounds
// below count units of 2^-53 relative (u) and units in the last place (ulp).
//
// Tools: a double-double is an unevaluated sum hi + lo with |lo| <= ulp(hi)/2,
// worth about 106 bits. TwoSum gives a + b exactly as such a pair (Knuth), and
// TwoProduct gives a · b exactly (Dekker, with Veltkamp's split of each
// factor into two 26-bit halves whose products are exact).
//
// Sine and cosine. Range reduction writes x = k·π/2 + r with |r| <= π/4 and r
// as a double-double. For |x| < 2^20·π/2 (Cody and Waite) π/2 is split into
// three 33-bit pieces and a 53-bit tail: k·piece is exact for |k| < 2^20, the
// first difference is exact (Sterbenz), the rest are kept exactly with TwoSum,
// and the result's error is below 2^-130 absolute, far below the smallest |r|
// a double in that range can leave. Beyond it (Payne and Hanek) x = m·2^e
// with m a 53-bit integer is multiplied in integers by the 192 bits of 2/π
// that matter at that e (those before give multiples of 4, those after less
// than 2^-130), leaving k mod 4 and a fraction of 128 or more good bits,
// which times π/2 in double-double gives r to better than 2^-66 relative.
// Then sin r = r + r³·S(r²) and cos r = 1 − r²/2 + r⁴·C(r²) with S and C the
// Taylor series to the r^17 and r^18 terms (truncation below 2^-62 relative
// on |r| <= π/4); the leading terms take r's low part and cos's r²/2 is
// subtracted exactly, so the only sizable errors are the final rounding
// (0.5 ulp) and a few u in a tail at most 0.11 of the result: < 0.85 ulp.
//
// Hypotenuse. Both scaled by a power of 2 when large or small (exact), then
// x² + y² summed exactly in double-double, its square root h taken, and h
// corrected once by the residual (x² + y² − h²)/2h, h² being exact: within
// 0.5 ulp plus 2^-100 relative. One far smaller than the other (by 2^-30) is
// left out: it changes the exact result by less than 2^-61 relative.
//
// Arcsine. For |x| <= 1/2 the Taylor series x + x³·A(x²), to x^61
// (truncation below 2^-66); the tail is under 5% of the result, so the
// error is the final rounding plus about 0.05 · 4u: < 0.6 ulp. Above 1/2,
// asin x = π/2 − 2·asin s with s = √((1 − x)/2), 1 − x exact and s kept as a
// double-double; π/2 − 2·asin s is at least π/6 so the subtraction at most
// doubles the tail's relative error: < 0.7 ulp.
//
// Log10, Power. ln x = k·ln 2 + 2·atanh t, t = (m − 1)/(m + 1) with
// x = 2^k·m, m in [√½, √2), |t| <= 0.1716, the series of atanh to t^27
// (truncation below 2^-68), its first three terms in double-double and the
// rest, below 2^-17 of the sum, in doubles: relative error below 2^-69.
// log10 x = ln x · log10 e in double-double, rounded once: the powers of 10
// come out exact. Power is exp(exponent · ln base), exp of a double-double y
// being 2^k·e^r with r = y − k·ln 2, |r| <= 0.35, and e^r by Horner's rule on
// its Taylor series to r^20 (truncation below 2^-90), in double-double:
// within 0.5 ulp + 2^-59 relative, ln's error carried through |y| <= 746
// included (results in the subnormal range are rounded twice: < 1 ulp).
#include "numerics/elementary.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ecosim {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// π/2 in three 33-bit pieces and a tail, and as a double-double.
constexpr double kHalfPi1 = 0x1.921fb54400000p+0;
constexpr double kHalfPi2 = 0x1.0b4611a600000p-34;
constexpr double kHalfPi3 = 0x1.3198a2e000000p-69;
constexpr double kHalfPi3Tail = 0x1.b839a252049c1p-104;
constexpr double kHalfPiHi = 0x1.921fb54442d18p+0;
constexpr double kHalfPiLo = 0x1.1a62633145c07p-54;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kLn2Hi = 0x1.62e42fefa39efp-1;
constexpr double kLn2Lo = 0x1.abc9e3b39803fp-56;
constexpr double kLog10eHi = 0x1.bcb7b1526e50ep-2;
constexpr double kLog10eLo = 0x1.95355baaafad3p-57;
// The bits of 2/π after the binary point, 64 to a word.
constexpr uint64_t kTwoOverPiBits[] = {
    0xa2f9836e4e441529, 0xfc2757d1f534ddc0, 0xdb6295993c439041, 0xfe5163abdebbc561, 0xb7246e3a424dd2e0,
    0x06492eea09d1921c, 0xfe1deb1cb129a73e, 0xe88235f52ebb4484, 0xe99c7026b45f7e41, 0x3991d639835339f4,
    0x9c845f8bbdf9283b, 0x1ff897ffde05980f, 0xef2f118b5a0a6d1f, 0x6d367ecf27cb09b7, 0x4f463f669e5fea2d,
    0x7527bac7ebe5f17b, 0x3d0739f78a5292ea, 0x6bfb5fb11f8d5d08, 0x56033046fc7b6bab, 0xf0cfbc209af4361d,
};

struct DoubleDouble {
  double hi;
  double lo;
};

constexpr DoubleDouble TwoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// Exact when |a| >= |b| or a is 0.
constexpr DoubleDouble FastTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

constexpr DoubleDouble Split(double a) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  const double hi = c - (c - a);
  return {hi, a - hi};
}

constexpr DoubleDouble TwoProduct(double a, double b) {
  const double p = a * b;
  const DoubleDouble sa = Split(a);
  const DoubleDouble sb = Split(b);
  return {p, ((sa.hi * sb.hi - p) + sa.hi * sb.lo + sa.lo * sb.hi) + sa.lo * sb.lo};
}

constexpr DoubleDouble Add(DoubleDouble a, DoubleDouble b) {
  const DoubleDouble s = TwoSum(a.hi, b.hi);
  const DoubleDouble t = TwoSum(a.lo, b.lo);
  const DoubleDouble u = FastTwoSum(s.hi, s.lo + t.hi);
  return FastTwoSum(u.hi, u.lo + t.lo);
}

constexpr DoubleDouble Multiply(DoubleDouble a, DoubleDouble b) {
  const DoubleDouble p = TwoProduct(a.hi, b.hi);
  return FastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

constexpr DoubleDouble Multiply(DoubleDouble a, double b) { return Multiply(a, DoubleDouble{b, 0}); }

constexpr DoubleDouble Divide(DoubleDouble a, DoubleDouble b) {
  const double q = a.hi / b.hi;
  const DoubleDouble qb = Multiply(b, q);
  const DoubleDouble rest = Add(a, {-qb.hi, -qb.lo});
  return FastTwoSum(q, rest.hi / b.hi);
}

// 2^k for k in the normal range, built from its bits.
double PowerOfTwo(int k) { return std::bit_cast<double>(static_cast<uint64_t>(1023 + k) << 52); }

// v · 2^k for any k that leaves the result in range, in steps of normal
// powers of 2.
double Scale(double v, int k) {
  while (k > 1000) v *= PowerOfTwo(1000), k -= 1000;
  while (k < -1000) v *= PowerOfTwo(-1000), k += 1000;
  return v * PowerOfTwo(k);
}

// The nearest integer to v (|v| < 2^51), ties to even.
double NearestInteger(double v) {
  constexpr double kShifter = 0x1.8p52;
  return (v + kShifter) - kShifter;
}

// ---- Sine and cosine ----

// x = quadrant·π/2 + r, quadrant taken mod 4.
struct Reduced {
  DoubleDouble r;
  int quadrant;
};

Reduced ReduceMedium(double x) {
  const double k = NearestInteger(x * kTwoOverPi);
  const double t1 = x - k * kHalfPi1;
  const DoubleDouble t2 = TwoSum(t1, -(k * kHalfPi2));
  const DoubleDouble t3 = TwoSum(t2.hi, -(k * kHalfPi3));
  return {TwoSum(t3.hi, (t2.lo + t3.lo) - k * kHalfPi3Tail), static_cast<int>(static_cast<int64_t>(k) & 3)};
}

// GCC and Clang on 64-bit targets; the extension marker keeps -Wpedantic quiet.
__extension__ using Unsigned128 = unsigned __int128;

// 64 bits of 2/π from bit `position` on (0 the first after the point;
// negative positions are the zeros before it).
uint64_t TwoOverPiBitsAt(int position) {
  if (position < 0) return kTwoOverPiBits[0] >> -position;
  const int word = position / 64;
  const int offset = position % 64;
  if (offset == 0) return kTwoOverPiBits[word];
  return (kTwoOverPiBits[word] << offset) | (kTwoOverPiBits[word + 1] >> (64 - offset));
}

Reduced ReduceLarge(double x) {
  const uint64_t bits = std::bit_cast<uint64_t>(x) & ~(uint64_t{1} << 63);
  const int e = static_cast<int>(bits >> 52) - 1075;  // |x| = m·2^e
  const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  // W holds bits e − 1 to e + 190 of 2/π (counting the first after the
  // point as 1), so that |x|·2/π ≡ m·W·2^-190 (mod 4).
  const uint64_t w0 = TwoOverPiBitsAt(e - 2), w1 = TwoOverPiBitsAt(e + 62), w2 = TwoOverPiBitsAt(e + 126);
  const Unsigned128 p2 = static_cast<Unsigned128>(m) * w2;
  const Unsigned128 p1 = static_cast<Unsigned128>(m) * w1 + static_cast<uint64_t>(p2 >> 64);
  const Unsigned128 p0 = static_cast<Unsigned128>(m) * w0 + static_cast<uint64_t>(p1 >> 64);
  // The 192 low bits of m·W: r2 r1 r0, the point after r2's second bit.
  const uint64_t r2 = static_cast<uint64_t>(p0), r1 = static_cast<uint64_t>(p1), r0 = static_cast<uint64_t>(p2);
  int quadrant = static_cast<int>(r2 >> 62);
  // The fraction, 190 bits, as three words from the point on.
  uint64_t f[3] = {(r2 << 2) | (r1 >> 62), (r1 << 2) | (r0 >> 62), r0 << 2};
  const bool negative = f[0] >> 63;  // fraction >= 1/2: take fraction − 1
  if (negative) {
    ++quadrant;
    f[2] = ~f[2] + 1;
    f[1] = ~f[1] + (f[2] == 0);
    f[0] = ~f[0] + (f[2] == 0 && f[1] == 0);
  }
  // Normalised, its top 106 bits become two doubles. The fraction is never
  // below 2^-62 (no double lies nearer a multiple of π/2).
  const int shift = std::countl_zero(f[0]);
  const uint64_t top = shift == 0 ? f[0] : (f[0] << shift) | (f[1] >> (64 - shift));
  const uint64_t next = shift == 0 ? f[1] : (f[1] << shift) | (f[2] >> (64 - shift));
  const double hi = static_cast<double>(top >> 11) * PowerOfTwo(-53 - shift);
  const double lo = static_cast<double>(((top & 0x7ff) << 42) | (next >> 22)) * PowerOfTwo(-106 - shift);
  DoubleDouble r = Multiply(FastTwoSum(hi, lo), DoubleDouble{kHalfPiHi, kHalfPiLo});
  if (negative) r = {-r.hi, -r.lo};
  if (x < 0) return {{-r.hi, -r.lo}, (4 - quadrant) & 3};
  return {r, quadrant & 3};
}

// sin(a + b) for |a| <= π/4, |b| <= ulp(a).
double SineKernel(double a, double b) {
  const double z = a * a;
  const double s = -1.0 / 6 +
                   z * (1.0 / 120 +
                        z * (-1.0 / 5040 +
                             z * (1.0 / 362880 +
                                  z * (-1.0 / 39916800 +
                                       z * (1.0 / 6227020800 +
                                            z * (-1.0 / 1307674368000 + z * (1.0 / 355687428096000)))))));
  return a + (z * a * s + (b - 0.5 * z * b));
}

// cos(a + b) for |a| <= π/4, |b| <= ulp(a).
double CosineKernel(double a, double b) {
  const DoubleDouble z = TwoProduct(a, a);
  const double c = 1.0 / 24 +
                   z.hi * (-1.0 / 720 +
                           z.hi * (1.0 / 40320 +
                                   z.hi * (-1.0 / 3628800 +
                                           z.hi * (1.0 / 479001600 +
                                                   z.hi * (-1.0 / 87178291200 +
                                                           z.hi * (1.0 / 20922789888000 +
                                                                   z.hi * (-1.0 / 6402373705728000)))))));
  const double half = 0.5 * z.hi;
  const double w = 1 - half;
  return w + (((1 - w) - half) + (z.hi * z.hi * c - (0.5 * z.lo + a * b)));
}

}  // namespace

SineAndCosine SineCosine(double angle) {
  const double magnitude = angle < 0 ? -angle : angle;
  if (!(magnitude <= std::numeric_limits<double>::max())) return {kNaN, kNaN};
  if (magnitude < 0x1p-27) return {angle, 1};
  Reduced reduced{{angle, 0}, 0};
  if (magnitude > kHalfPiHi / 2) reduced = magnitude < 0x1p20 * kHalfPiHi ? ReduceMedium(angle) : ReduceLarge(angle);
  const double s = SineKernel(reduced.r.hi, reduced.r.lo);
  const double c = CosineKernel(reduced.r.hi, reduced.r.lo);
  switch (reduced.quadrant) {
    case 0: return {s, c};
    case 1: return {c, -s};
    case 2: return {-s, -c};
    default: return {-c, s};
  }
}

// ---- Hypotenuse ----

double Hypotenuse(double x, double y) {
  double a = x < 0 ? -x : x;
  double b = y < 0 ? -y : y;
  if (a == kInfinity || b == kInfinity) return kInfinity;
  if (a != a || b != b) return kNaN;
  if (a < b) std::swap(a, b);
  if (b == 0 || b < a * 0x1p-30) return a;
  int scale = 0;
  if (a > 0x1p500) {
    scale = 600;
  } else if (a < 0x1p-450) {
    scale = -600;
  }
  a = Scale(a, -scale);
  b = Scale(b, -scale);
  const DoubleDouble aa = TwoProduct(a, a);
  const DoubleDouble bb = TwoProduct(b, b);
  const DoubleDouble sum = Add(aa, bb);
  const double h = std::sqrt(sum.hi);
  const DoubleDouble hh = TwoProduct(h, h);
  const double residual = ((sum.hi - hh.hi) - hh.lo) + sum.lo;
  return Scale(h + residual / (2 * h), scale);
}

// ---- Arcsine ----

namespace {

// The Taylor coefficients of asin after x: c_n of x^(2n+1), n = 1 .. 30,
// c_n = c_(n-1)·(2n − 1)²/(2n·(2n + 1)) from c_0 = 1.
struct ArcSineSeries {
  double c[30];
  constexpr ArcSineSeries() : c{} {
    double previous = 1;
    for (int n = 1; n <= 30; ++n) {
      previous = previous * (2.0 * n - 1) * (2.0 * n - 1) / ((2.0 * n) * (2.0 * n + 1));
      c[n - 1] = previous;
    }
  }
};
constexpr ArcSineSeries kArcSine;

// asin(a + b) − a for |a| <= 1/2, |b| <= ulp(a).
double ArcSineTail(double a, double b) {
  const double z = a * a;
  double p = kArcSine.c[29];
  for (int n = 28; n >= 0; --n) p = kArcSine.c[n] + z * p;
  // d asin/dx = 1/√(1 − a²) ≈ 1 + a²/2 carries b.
  return z * a * p + (b + 0.5 * z * b);
}

}  // namespace

double ArcSine(double x) {
  const double magnitude = x < 0 ? -x : x;
  if (!(magnitude <= 1)) return kNaN;
  if (magnitude < 0x1p-27) return x;  // x³/6 is below 2^-56·x
  if (magnitude <= 0.5) return x + ArcSineTail(x, 0);
  // asin |x| = π/2 − 2·asin s, s = √((1 − |x|)/2).
  const double t = (1 - magnitude) * 0.5;
  const double s = std::sqrt(t);
  double tail = 0;
  if (s > 0) {
    const DoubleDouble ss = TwoProduct(s, s);
    tail = ArcSineTail(s, ((t - ss.hi) - ss.lo) / (2 * s));  // s's own rounding error as its low part
  }
  const DoubleDouble twice = TwoSum(2 * s, 2 * tail);
  const DoubleDouble result = Add({kHalfPiHi, kHalfPiLo}, {-twice.hi, -twice.lo});
  const double value = result.hi + result.lo;
  return x < 0 ? -value : value;
}

// ---- Logarithm, exponential, power ----

namespace {

// 1/n! for n = 0 .. 20, as double-doubles.
struct ExpSeries {
  DoubleDouble c[21];
  constexpr ExpSeries() : c{} {
    double factorial = 1;  // exact to 22!
    for (int n = 0; n <= 20; ++n) {
      if (n > 0) factorial *= n;
      c[n] = Divide({1, 0}, {factorial, 0});
    }
  }
};
constexpr ExpSeries kExp;

// ln x for finite x > 0.
DoubleDouble NaturalLog(double x) {
  int k = 0;
  if (x < 0x1p-1022) {  // subnormal: made normal
    x *= 0x1p54;
    k = -54;
  }
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  k += static_cast<int>(bits >> 52) - 1023;
  double m = std::bit_cast<double>((bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1023} << 52));
  if (m > 0x1.6a09e667f3bcdp0) {  // √2
    m *= 0.5;
    ++k;
  }
  const DoubleDouble t = Divide({m - 1, 0}, TwoSum(m, 1));
  // atanh t / t = 1 + z/3 + z²/5 + z³/7 ... with z = t²: the terms after
  // z²/5, below 2^-17 of the whole, in plain doubles.
  const DoubleDouble z = Multiply(t, t);
  double rest = 1.0 / 27;
  for (int j = 12; j >= 3; --j) rest = 1.0 / (2 * j + 1) + z.hi * rest;
  constexpr DoubleDouble kThird = Divide({1, 0}, {3, 0});
  constexpr DoubleDouble kFifth = Divide({1, 0}, {5, 0});
  const DoubleDouble inner = Add(kFifth, {z.hi * rest, 0});
  const DoubleDouble series = Add({1, 0}, Multiply(z, Add(kThird, Multiply(z, inner))));
  const DoubleDouble lnM = Multiply(series, DoubleDouble{2 * t.hi, 2 * t.lo});
  return Add(Multiply(DoubleDouble{kLn2Hi, kLn2Lo}, static_cast<double>(k)), lnM);
}

// e^y for a finite double-double y.
double Exponential(DoubleDouble y) {
  if (y.hi > 710) return kInfinity;
  if (y.hi < -746) return 0;
  const double k = NearestInteger(y.hi * (1 / kLn2Hi));
  const DoubleDouble r = Add(y, Multiply(DoubleDouble{-kLn2Hi, -kLn2Lo}, k));
  DoubleDouble e = kExp.c[20];
  for (int n = 19; n >= 0; --n) e = Add(kExp.c[n], Multiply(e, r));
  return Scale(e.hi + e.lo, static_cast<int>(k));
}

// Whether v, finite, is an integer; and an odd one.
bool IsInteger(double v) {
  const double magnitude = v < 0 ? -v : v;
  return magnitude >= 0x1p52 || static_cast<double>(static_cast<int64_t>(v)) == v;
}
bool IsOddInteger(double v) {
  const double magnitude = v < 0 ? -v : v;
  return magnitude < 0x1p53 && IsInteger(v) && (static_cast<int64_t>(v) & 1) != 0;
}

}  // namespace

double Log10(double x) {
  if (x != x || x < 0) return kNaN;
  if (x == 0) return -kInfinity;
  if (x == kInfinity) return kInfinity;
  const DoubleDouble l = Multiply(NaturalLog(x), DoubleDouble{kLog10eHi, kLog10eLo});
  return l.hi + l.lo;
}

double Power(double base, double exponent) {
  if (exponent == 0 || base == 1) return 1;
  if (base != base || exponent != exponent) return kNaN;
  if (std::bit_cast<uint64_t>(base) >> 63) {  // below 0, or -0
    const double magnitude = Power(-base, exponent);
    const bool finite = exponent - exponent == 0;
    if (finite && IsOddInteger(exponent)) return -magnitude;
    if (base == 0 || !finite || IsInteger(exponent)) return magnitude;
    return kNaN;
  }
  const DoubleDouble lnBase = base == 0 ? DoubleDouble{-kInfinity, 0}
                              : base == kInfinity ? DoubleDouble{kInfinity, 0}
                                                  : NaturalLog(base);
  const double product = exponent * lnBase.hi;
  if (!(product - product == 0)) return product > 0 ? kInfinity : 0;
  return Exponential(Multiply(lnBase, exponent));
}

}  // namespace ecosim
