// The designs: the Sobol' sequence against points Joe and Kuo's generator
// publishes, the stratification every dimension of the table must show,
// and the layouts of the Saltelli, Morris and Latin-hypercube designs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "simulation/sweep/parameter_ranges.h"
#include "simulation/sweep/sobol_sequence.h"
#include "simulation/sweep/unit_design.h"

namespace ecosim::sweep {
namespace {

TEST(SobolSequence, FirstPointsAreJoeAndKuos) {
  // The first eight points of the three-dimensional sequence as Joe and
  // Kuo's sobol.cc prints them with new-joe-kuo-6.21201.
  const double expected[8][3] = {{0, 0, 0},           {0.5, 0.5, 0.5},       {0.75, 0.25, 0.25},
                                 {0.25, 0.75, 0.75},  {0.375, 0.375, 0.625}, {0.875, 0.875, 0.125},
                                 {0.625, 0.125, 0.875}, {0.125, 0.625, 0.375}};
  SobolSequence sequence(3);
  double point[3];
  for (uint64_t i = 0; i < 8; ++i) {
    sequence.Point(i, point);
    for (int d = 0; d < 3; ++d) EXPECT_EQ(point[d], expected[i][d]) << "point " << i << " dimension " << d;
  }
}

TEST(SobolSequence, EveryDimensionStratifiesAndPairsDiffer) {
  // A table entry copied wrong shows as a dimension whose first 2^m points
  // are not the 2^m multiples of 2^-m, or as two dimensions alike.
  constexpr uint64_t kPoints = 1024;
  SobolSequence sequence(kSobolDimensions);
  std::vector<std::vector<double>> columns(kSobolDimensions);
  std::vector<double> point(kSobolDimensions);
  for (uint64_t i = 0; i < kPoints; ++i) {
    sequence.Point(i, point.data());
    for (int d = 0; d < kSobolDimensions; ++d) columns[static_cast<size_t>(d)].push_back(point[static_cast<size_t>(d)]);
  }
  std::set<std::vector<double>> distinct;
  for (int d = 0; d < kSobolDimensions; ++d) {
    std::vector<double> sorted = columns[static_cast<size_t>(d)];
    std::sort(sorted.begin(), sorted.end());
    for (uint64_t i = 0; i < kPoints; ++i) ASSERT_EQ(sorted[i], static_cast<double>(i) / kPoints) << "dimension " << d + 1;
    distinct.insert(columns[static_cast<size_t>(d)]);
  }
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kSobolDimensions));
  // Every table row holds its degree's count of odd initial numbers below 2^k.
  for (const SobolDirection& row : kSobolDirections) {
    for (int k = 0; k < row.degree; ++k) {
      EXPECT_EQ(row.initial[k] % 2, 1u) << row.dimension;
      EXPECT_LT(row.initial[k], 1u << (k + 1)) << row.dimension;
    }
  }
}

// SALib's documented layout: per sample, A, then A_B(i) for each i, then
// B_A(i) with second order, then B.
TEST(SaltelliDesign, RowsFollowSalibLayout) {
  for (bool secondOrder : {false, true}) {
    constexpr size_t kD = 3;
    constexpr uint64_t kN = 8;
    UnitDesign design;
    std::string err;
    ASSERT_TRUE(SaltelliDesign(kD, kN, secondOrder, &design, &err)) << err;
    const size_t block = secondOrder ? 2 * kD + 2 : kD + 2;
    ASSERT_EQ(design.rows(), kN * block);
    SobolSequence sequence(2 * kD);
    double point[2 * kD];
    for (uint64_t i = 0; i < kN; ++i) {
      sequence.Point(i, point);
      const double* a = point;
      const double* b = point + kD;
      const double* rows = design.Row(i * block);
      for (size_t k = 0; k < kD; ++k) {
        EXPECT_EQ(rows[k], a[k]);
        EXPECT_EQ(rows[(block - 1) * kD + k], b[k]);
        for (size_t j = 0; j < kD; ++j) {
          EXPECT_EQ(rows[(1 + j) * kD + k], k == j ? b[k] : a[k]);
          if (secondOrder) {
            EXPECT_EQ(rows[(1 + kD + j) * kD + k], k == j ? a[k] : b[k]);
          }
        }
      }
    }
  }
}

TEST(SaltelliDesign, RefusesMoreParametersThanTheTableHolds) {
  UnitDesign design;
  std::string err;
  EXPECT_TRUE(SaltelliDesign(kSobolDimensions / 2, 2, false, &design, &err));
  EXPECT_FALSE(SaltelliDesign(kSobolDimensions / 2 + 1, 2, false, &design, &err));
  EXPECT_NE(err.find("1 to 100 parameters"), std::string::npos) << err;
}

TEST(LatinHypercube, EachColumnHasOneRowInEachStratumAndRepeats) {
  UnitDesign design, again;
  LatinHypercube(4, 50, 7, &design);
  LatinHypercube(4, 50, 7, &again);
  EXPECT_EQ(design.values, again.values);
  ASSERT_EQ(design.rows(), 50u);
  for (size_t column = 0; column < 4; ++column) {
    std::set<int> strata;
    for (size_t row = 0; row < 50; ++row) strata.insert(static_cast<int>(std::floor(design.Row(row)[column] * 50)));
    EXPECT_EQ(strata.size(), 50u) << column;
  }
}

TEST(MorrisDesign, EachStepMovesOneParameterByDelta) {
  constexpr size_t kD = 5;
  constexpr int kLevels = 4;
  UnitDesign design;
  std::string err;
  ASSERT_TRUE(MorrisDesign(kD, 10, kLevels, 3, &design, &err)) << err;
  ASSERT_EQ(design.rows(), 10 * (kD + 1));
  const double delta = kLevels / (2.0 * (kLevels - 1));
  for (size_t t = 0; t < 10; ++t) {
    std::set<size_t> moved;
    for (size_t s = 0; s < kD; ++s) {
      const double* before = design.Row(t * (kD + 1) + s);
      const double* after = before + kD;
      for (size_t k = 0; k < kD; ++k) {
        EXPECT_GE(after[k], 0.0);
        EXPECT_LE(after[k], 1.0);
        // On the grid of levels.
        EXPECT_NEAR(after[k] * (kLevels - 1), std::round(after[k] * (kLevels - 1)), 1e-12);
        if (after[k] != before[k]) {
          EXPECT_NEAR(std::fabs(after[k] - before[k]), delta, 1e-12);
          moved.insert(k);
        }
      }
    }
    EXPECT_EQ(moved.size(), kD) << "trajectory " << t;
  }
  EXPECT_FALSE(MorrisDesign(kD, 10, 5, 3, &design, &err));
}

TEST(ParameterRanges, IntegerValuesShareTheUnitIntervalEvenly) {
  ParameterRange whole{"a.b", 1, 4, true};
  const struct {
    double unit, value;
  } cases[] = {{0.0, 1}, {0.2499, 1}, {0.25, 2}, {0.74, 3}, {0.75, 4}, {1.0, 4}};
  for (const auto& c : cases) EXPECT_EQ(ValueInRange(whole, c.unit), c.value) << c.unit;
  ParameterRange real{"a.b", -2, 2, false};
  EXPECT_EQ(ValueInRange(real, 0.25), -1.0);
}

}  // namespace
}  // namespace ecosim::sweep
