// A design on the unit cube: one row per run, one column per parameter,
// each value in [0, 1], before it is stretched over the parameters' ranges.
// Row-major, so that a row is one run's values side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ecosim::sweep {

struct UnitDesign {
  size_t columns = 0;
  std::vector<double> values;

  size_t rows() const { return columns == 0 ? 0 : values.size() / columns; }
  const double* Row(size_t row) const { return values.data() + row * columns; }
};

// Sobol's sequence in Saltelli's layout, as SALib lays it out: for each of
// the `samples` points, the row of matrix A, then D rows A_B(i) (A with
// column i taken from B), then with `secondOrder` D rows B_A(i), then the
// row of B; N(D+2) or N(2D+2) rows. A and B are the first and the last D
// dimensions of one 2D-dimensional Sobol point, from point 0 on.
bool SaltelliDesign(size_t parameters, uint64_t samples, bool secondOrder, UnitDesign* design, std::string* err);

// A Latin hypercube: each column cuts [0, 1) into `samples` equal strata
// and puts one row in each, at a random place within it, the strata of the
// columns paired at random.
void LatinHypercube(size_t parameters, uint64_t samples, uint64_t seed, UnitDesign* design);

// Morris's elementary-effect design: `trajectories` trajectories of D+1
// rows on a grid of `levels` levels (even), each row moving one parameter,
// chosen in a random order, by Delta = levels / (2 (levels - 1)) up or down
// from a random start. Trajectory after trajectory, as SALib lays them out.
bool MorrisDesign(size_t parameters, uint64_t trajectories, int levels, uint64_t seed, UnitDesign* design,
                  std::string* err);

}  // namespace ecosim::sweep
