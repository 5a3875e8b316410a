// The analysers on functions whose indices are known in closed form: the
// estimate must hold the analytic value within its own 95% interval.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>

#include "simulation/sweep/parameter_ranges.h"
#include "simulation/sweep/seeded_random.h"
#include "simulation/sweep/sensitivity_indices.h"
#include "simulation/sweep/unit_design.h"

namespace ecosim::sweep {
namespace {

// Tests the Sobol', Morris and PRCC analysers against answers worked out apart from them. The
// Sobol' tests build a design, turn its rows into outputs with Outputs, and hand those to
// AnalyzeSobol with the parameter count and second-order flag the design was built with. The
// Morris tests pass stretched or hand-written rows beside their outputs, and the PRCC test
// compares with a formula on Spearman's correlations. The tests share no state, and the random
// ones use fixed arguments.
constexpr double kPi = std::numbers::pi;

void ExpectWithin(const Estimate& estimate, double truth, const std::string& what) {
  EXPECT_LE(estimate.low, truth) << what << " = " << estimate.value;
  EXPECT_GE(estimate.high, truth) << what << " = " << estimate.value;
  // An interval wide enough to hold anything would prove nothing.
  EXPECT_LT(estimate.high - estimate.low, 0.15) << what;
}

// The model's outputs over a Saltelli design of the unit cube.
template <typename Model>
std::vector<double> Outputs(const UnitDesign& design, Model model) {
  // Output r must stay at position r. AnalyzeSobol receives no design, so it can tell the kinds of
  // row apart just by their place within a block.
  std::vector<double> y(design.rows());
  for (size_t row = 0; row < y.size(); ++row) y[row] = model(design.Row(row));
  return y;
}

TEST(SobolAnalysis, IshigamiIndicesLieWithinTheirIntervals) {
  constexpr double a = 7, b = 0.1;
  auto ishigami = [](const double* u) {
    // Stretches the unit interval onto [-pi, pi], so u = 0.5 gives 0. The closed forms below hold
    // for inputs uniform on that interval.
    const double x1 = -kPi + 2 * kPi * u[0], x2 = -kPi + 2 * kPi * u[1], x3 = -kPi + 2 * kPi * u[2];
    return std::sin(x1) + a * std::sin(x2) * std::sin(x2) + b * std::pow(x3, 4) * std::sin(x1);
  };
  // Its variance and partial variances in closed form (Ishigami and Homma 1990).
  const double pi4 = std::pow(kPi, 4), pi8 = std::pow(kPi, 8);
  // Here v1 is about 4.346, v2 is 6.125 and v13 about 3.374, 13.845 in all. x3 acts only together
  // with x1, so its first-order index is 0 while its total is 3.374 / 13.845 = 0.244.
  const double v1 = 0.5 * (1 + b * pi4 / 5) * (1 + b * pi4 / 5), v2 = a * a / 8, v13 = 8 * b * b * pi8 / 225;
  const double v = v1 + v2 + v13;
  const double s1[3] = {v1 / v, v2 / v, 0}, st[3] = {(v1 + v13) / v, v2 / v, v13 / v};
  // The values as published, to three places.
  const double published1[3] = {0.314, 0.442, 0}, publishedT[3] = {0.558, 0.442, 0.244};
  // Checks the closed forms before they judge the analyser. The tolerance is half a unit in the
  // third decimal place, the rounding of the published values.
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(s1[k], published1[k], 5e-4);
    EXPECT_NEAR(st[k], publishedT[k], 5e-4);
  }
  // The flag changes the block from 5 rows to 8, so 4096 samples give 20480 or 32768 outputs.
  // Design and analysis must be given the same flag, or the rows are read in the wrong roles.
  for (bool secondOrder : {false, true}) {
    UnitDesign design;
    std::string err;
    ASSERT_TRUE(SaltelliDesign(3, 4096, secondOrder, &design, &err));
    SobolIndices indices;
    ASSERT_TRUE(AnalyzeSobol(Outputs(design, ishigami), 3, secondOrder, 1000, &indices, &err)) << err;
    for (size_t k = 0; k < 3; ++k) {
      ExpectWithin(indices.first[k], s1[k], "S1 of x" + std::to_string(k + 1));
      ExpectWithin(indices.total[k], st[k], "ST of x" + std::to_string(k + 1));
    }
    if (secondOrder) {
      // Pair (i, j) sits at i * 3 + j with i below j, counting from 0, so S13 is element 2. No
      // term joins x2 to another input, which makes S12 and S23 zero.
      ExpectWithin(indices.second[0 * 3 + 1], 0, "S12");
      ExpectWithin(indices.second[0 * 3 + 2], v13 / v, "S13");
      ExpectWithin(indices.second[1 * 3 + 2], 0, "S23");
    }
  }
}

TEST(SobolAnalysis, GFunctionIndicesLieWithinTheirIntervals) {
  // The smaller the coefficient, the stronger the input: 0 gives a partial variance of 1/3, 1
  // gives 1/12, and 99 gives 1/30000. The last four inputs therefore test indices close to zero.
  const double coefficients[] = {0, 1, 4.5, 9, 99, 99, 99, 99};
  constexpr size_t kD = 8;
  auto g = [&](const double* u) {
    double product = 1;
    for (size_t k = 0; k < kD; ++k) product *= (std::fabs(4 * u[k] - 2) + coefficients[k]) / (1 + coefficients[k]);
    return product;
  };
  // V_k = 1 / (3 (1 + a_k)^2); V = prod(1 + V_k) - 1 (Sobol' 1993).
  double partial[kD], product = 1;
  for (size_t k = 0; k < kD; ++k) {
    partial[k] = 1 / (3 * (1 + coefficients[k]) * (1 + coefficients[k]));
    product *= 1 + partial[k];
  }
  const double v = product - 1;
  UnitDesign design;
  std::string err;
  ASSERT_TRUE(SaltelliDesign(kD, 4096, false, &design, &err));
  SobolIndices indices;
  ASSERT_TRUE(AnalyzeSobol(Outputs(design, g), kD, false, 1000, &indices, &err)) << err;
  for (size_t k = 0; k < kD; ++k) {
    ExpectWithin(indices.first[k], partial[k] / v, "S1 of x" + std::to_string(k + 1));
    // Dividing the product by 1 + partial[k] takes out the input's own factor, leaving its
    // variance times the factors of the others. For x1, v is about 0.465, the first-order index
    // 0.716 and the total 0.787.
    ExpectWithin(indices.total[k], partial[k] * product / (1 + partial[k]) / v, "ST of x" + std::to_string(k + 1));
  }
}

TEST(SobolAnalysis, RefusesOutputsThatDoNotFitOrDoNotVary) {
  SobolIndices indices;
  std::string err;
  // Three parameters without second order make blocks of 3 + 2 = 5 rows. Eleven outputs fail on
  // length; ten fill two blocks, so the calls below get past that check to the constant and NaN
  // ones. The message counts rows from 1, so index 3 is row 4.
  EXPECT_FALSE(AnalyzeSobol(std::vector<double>(11, 1.0), 3, false, 10, &indices, &err));
  EXPECT_NE(err.find("blocks of 5"), std::string::npos) << err;
  EXPECT_FALSE(AnalyzeSobol(std::vector<double>(10, 1.0), 3, false, 10, &indices, &err));
  EXPECT_NE(err.find("do not vary"), std::string::npos) << err;
  std::vector<double> withNan(10, 1.0);
  withNan[3] = std::nan("");
  EXPECT_FALSE(AnalyzeSobol(withNan, 3, false, 10, &indices, &err));
  EXPECT_NE(err.find("row 4"), std::string::npos) << err;
}

TEST(SobolAnalysis, IntervalsRepeatExactly) {
  UnitDesign design;
  std::string err;
  ASSERT_TRUE(SaltelliDesign(2, 64, false, &design, &err));
  auto model = [](const double* u) { return u[0] + 3 * u[1] * u[1]; };
  SobolIndices first, again;
  ASSERT_TRUE(AnalyzeSobol(Outputs(design, model), 2, false, 200, &first, &err));
  ASSERT_TRUE(AnalyzeSobol(Outputs(design, model), 2, false, 200, &again, &err));
  for (size_t k = 0; k < 2; ++k) {
    // Compared exactly, with no tolerance: both calls get equal outputs and no seed, so the bounds
    // may depend on nothing but the arguments.
    EXPECT_EQ(first.first[k].low, again.first[k].low);
    EXPECT_EQ(first.total[k].high, again.total[k].high);
  }
}

TEST(MorrisAnalysis, LinearModelHasItsSlopesAndNoSpread) {
  // The ranges differ in width and offset, so an analyser that left out the scaling would fail.
  // The expected effects are 3 * 2 = 6, -2 * 2 = -4 and 0.5 * 10 = 5.
  const std::vector<ParameterRange> ranges = {{"a.x", 0, 2}, {"a.y", -1, 1}, {"a.z", 10, 20}};
  const double slopes[] = {3, -2, 0.5};
  UnitDesign unit;
  std::string err;
  ASSERT_TRUE(MorrisDesign(3, 20, 4, 11, &unit, &err));
  // The design lies in the unit cube. The model and the analyser must both see the stretched rows,
  // since effects are taken from the steps between them.
  const std::vector<double> rows = StretchDesign(unit, ranges);
  std::vector<double> y(unit.rows());
  for (size_t r = 0; r < y.size(); ++r) {
    for (size_t k = 0; k < 3; ++k) y[r] += slopes[k] * rows[r * 3 + k];
  }
  MorrisMeasures measures;
  ASSERT_TRUE(AnalyzeMorris(rows, y, ranges, 100, &measures, &err)) << err;
  for (size_t k = 0; k < 3; ++k) {
    // An effect is the change over a step in units of the range.
    const double effect = slopes[k] * (ranges[k].upper - ranges[k].lower);
    EXPECT_NEAR(measures.mean[k].value, effect, 1e-9);
    EXPECT_NEAR(measures.meanAbsolute[k].value, std::fabs(effect), 1e-9);
    // A linear model gives the same effect wherever the step starts, so what spread remains is
    // rounding.
    EXPECT_NEAR(measures.deviation[k].value, 0, 1e-9);
  }
}

TEST(MorrisAnalysis, EffectsOfBothSignsShowInMuStarAndSigma) {
  // y = (x - 0.5)^2: the effects of a step up from 0 and down from 1 have
  // opposite signs; on 4 levels (Delta = 2/3) they are -1/3 and +1/3
  // divided by 2/3 in some trajectories, each of magnitude 1/2.
  const std::vector<ParameterRange> ranges = {{"a.x", 0, 1}};
  // One parameter makes trajectories of two rows: 0 to 2/3, 1 to 1/3, and 1/3 to 1. Two effects
  // are positive and one negative, so the plain mean partly cancels while the mean of magnitudes
  // does not.
  const std::vector<double> rows = {0, 2.0 / 3, 1, 1.0 / 3, 1.0 / 3, 1};
  std::vector<double> y;
  for (double x : rows) y.push_back((x - 0.5) * (x - 0.5));
  MorrisMeasures measures;
  std::string err;
  ASSERT_TRUE(AnalyzeMorris(rows, y, ranges, 0, &measures, &err)) << err;
  // Effects: (1/36 - 1/4) / (2/3) = -1/3, (1/36 - 1/4) / (-2/3) = 1/3, (1/4 - 1/36) / (2/3) = 1/3.
  EXPECT_NEAR(measures.mean[0].value, 1.0 / 9, 1e-12);
  EXPECT_NEAR(measures.meanAbsolute[0].value, 1.0 / 3, 1e-12);
  // The sample deviation, divided by 3 - 1: the effects lie -4/9, 2/9 and 2/9 from their mean of
  // 1/9, which gives about 0.385.
  EXPECT_NEAR(measures.deviation[0].value, std::sqrt(((4.0 / 9) * (4.0 / 9) + 2 * (2.0 / 9) * (2.0 / 9)) / 2), 1e-12);
}

TEST(MorrisAnalysis, RefusesAStepThatMovesTwoParameters) {
  const std::vector<ParameterRange> ranges = {{"a.x", 0, 1}, {"a.y", 0, 1}};
  // The first step goes from (0, 0) to (1, 1), so its change in output cannot be credited to
  // either parameter. The second step is a proper one.
  const std::vector<double> rows = {0, 0, 1, 1, 1, 0};
  MorrisMeasures measures;
  std::string err;
  EXPECT_FALSE(AnalyzeMorris(rows, {0, 1, 2}, ranges, 0, &measures, &err));
  EXPECT_NE(err.find("rows 1 and 2"), std::string::npos) << err;
}

// Spearman's correlation of two columns, by the textbook formula on ranks
// without ties: 1 - 6 sum d^2 / (n (n^2 - 1)).
double Spearman(const std::vector<double>& x, const std::vector<double>& y) {
  const size_t n = x.size();
  auto ranks = [n](const std::vector<double>& v) {
    std::vector<double> r(n);
    for (size_t i = 0; i < n; ++i) {
      // A rank is the number of smaller values, so 5, 2, 9 become 1, 0, 2. Starting at 0 does no
      // harm, as the formula uses differences of ranks. Equal values would share a rank and break
      // it.
      for (size_t j = 0; j < n; ++j) r[i] += v[j] < v[i] ? 1 : 0;
    }
    return r;
  };
  const std::vector<double> rx = ranks(x), ry = ranks(y);
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += (rx[i] - ry[i]) * (rx[i] - ry[i]);
  const double count = static_cast<double>(n);
  return 1 - 6 * sum / (count * (count * count - 1));
}

TEST(PrccAnalysis, TwoColumnsMatchThePartialCorrelationFormula) {
  SeededRandom random(5);
  constexpr size_t kN = 60;
  std::vector<double> x1(kN), x2(kN), y(kN), rows;
  for (size_t i = 0; i < kN; ++i) {
    x1[i] = random.Unit();
    // x2 is partly made from x1, so the two are correlated and the partial correlation differs
    // from the plain one. The exponential below is curved but monotone, which ranks do not notice.
    x2[i] = 0.5 * x1[i] + random.Unit();
    y[i] = std::exp(2 * x1[i]) - x2[i] + 0.3 * random.Unit();
    rows.insert(rows.end(), {x1[i], x2[i]});
  }
  std::vector<Estimate> prcc;
  std::string err;
  ASSERT_TRUE(AnalyzePrcc(rows, 2, y, &prcc, &err)) << err;
  const double r12 = Spearman(x1, x2), r1y = Spearman(x1, y), r2y = Spearman(x2, y);
  // The correlation of one column with y once the other is held fixed, from the three pairwise
  // rank correlations.
  const double partial[2] = {(r1y - r12 * r2y) / std::sqrt((1 - r12 * r12) * (1 - r2y * r2y)),
                             (r2y - r12 * r1y) / std::sqrt((1 - r12 * r12) * (1 - r1y * r1y))};
  // Fisher's transform with one column controlled for: 1.96 / sqrt(60 - 3 - 1) is about 0.262.
  // Adding it on the atanh scale and going back through tanh keeps the bounds inside -1 and 1.
  const double z = 1.959963984540054 / std::sqrt(kN - 3.0 - 1);
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_NEAR(prcc[k].value, partial[k], 1e-12) << k;
    EXPECT_NEAR(prcc[k].low, std::tanh(std::atanh(partial[k]) - z), 1e-12) << k;
    EXPECT_NEAR(prcc[k].high, std::tanh(std::atanh(partial[k]) + z), 1e-12) << k;
  }
  // Constant columns have no order to rank, so the call must fail rather than return a
  // coefficient.
  EXPECT_FALSE(AnalyzePrcc(std::vector<double>(10, 0.0), 2, std::vector<double>(5, 0.0), &prcc, &err));
}

}  // namespace
}  // namespace ecosim::sweep
