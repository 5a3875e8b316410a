// The elementary functions that the program's outputs depend on, computed
// here rather than by the C library so that the same seed gives the same
// bytes with every compiler, C library and CPU: each is a fixed sequence of
// IEEE additions, subtractions, multiplications, divisions and square roots
// (and exact operations on bits and integers), each rounded on its own, so
// every conforming machine gets the same result. Each result lies within
// one unit in the last place of the exact value (elementary.cpp says how).
#pragma once

namespace ecosim {

struct SineAndCosine {
  double sine;
  double cosine;
};

// Both of one angle, in radians, from one reduction. NaN for an infinite or
// NaN angle.
SineAndCosine SineCosine(double angle);

// sqrt(x² + y²) without overflow or underflow in between; infinite when
// either is infinite (even if the other is NaN).
double Hypotenuse(double x, double y);

// In [-π/2, π/2]; NaN outside [-1, 1].
double ArcSine(double x);

// -∞ at ±0, NaN below 0; exact at the powers of 10 that doubles hold.
double Log10(double x);

// base raised to exponent; exact where the result is a double (10 to the
// powers 0 to 22, say). A negative base (or -0) gives its magnitude's
// power, negated for an odd integer exponent, and NaN for an exponent that
// is not an integer; an exponent of 0 or a base of 1 gives 1, even with NaN.
double Power(double base, double exponent);

}  // namespace ecosim
