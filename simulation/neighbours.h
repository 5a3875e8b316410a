// Which points may lie within a given reach of a query point.
//
// A uniform grid of square cells covers the world [0, width]²; each cell is
// at least `reach` wide, so every point within `reach` of a query lies in the
// query's cell or one of its eight neighbours. Points outside the world are
// clamped into the border cells. Clamping never moves two points further
// apart in cell coordinates, so a close pair still lands in neighbouring
// cells; points far outside just crowd the border cells, which costs time,
// never correctness. Points that are not finite are never within any
// distance of anything and are left out of the grid.
//
// The grid only proposes candidates, a superset of the near points, visited
// in no particular order; the callers test the exact distance and make their
// results independent of the visiting order. PairSearch::Scan builds a single
// cell holding every point, so the same callers run the straightforward
// all-pairs scan.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "simulation/world.h"

namespace ecosim {

enum class PairSearch { Grid, Scan };

struct PointGrid {
  double cellSize = 1;
  int64_t columns = 1;  // the grid has columns × columns cells, row by row
  // The points of cell c are entries[cellStart[c] .. cellStart[c + 1]), in
  // ascending point index, with their positions alongside in entryPoints.
  std::vector<uint32_t> cellStart;
  std::vector<uint32_t> entries;
  std::vector<OrderedPair> entryPoints;
};

PointGrid BuildPointGrid(const std::vector<OrderedPair>& points, double reach, double worldWidth,
                         PairSearch search);

// Cell column (or row) of one coordinate, clamped into the grid.
int64_t CellCoordinate(const PointGrid& grid, double v);

// Calls visit(index, position) for every point of the grid that may lie
// within the grid's reach of p.
template <typename Visit>
void ForEachPointNear(const PointGrid& grid, OrderedPair p, Visit&& visit) {
  const int64_t n = grid.columns;
  int64_t firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
  if (n > 1) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    const int64_t cx = CellCoordinate(grid, p.x);
    const int64_t cy = CellCoordinate(grid, p.y);
    firstColumn = cx > 0 ? cx - 1 : 0;
    lastColumn = cx < n - 1 ? cx + 1 : n - 1;
    firstRow = cy > 0 ? cy - 1 : 0;
    lastRow = cy < n - 1 ? cy + 1 : n - 1;
  }
  for (int64_t row = firstRow; row <= lastRow; ++row) {
    // The cells of one row lie next to each other in the entry list.
    const uint32_t begin = grid.cellStart[row * n + firstColumn];
    const uint32_t end = grid.cellStart[row * n + lastColumn + 1];
    for (uint32_t k = begin; k < end; ++k) visit(grid.entries[k], grid.entryPoints[k]);
  }
}

// Whether distance(a, b) < limit (strict) or <= limit, deciding clear cases
// from the squared offset and asking `distance` only near the limit, so the
// answer is always the one `distance` gives.
bool IsWithin(OrderedPair a, OrderedPair b, double limit, bool strict);

}  // namespace ecosim
