// Which points may lie within a given reach of a query point.
//
// A uniform grid of square cells covers the world [0, width]²; the cells are
// a hair wider than half the reach, so every point within the reach of a
// query lies in the 5 × 5 block of cells around the query's cell. Points
// outside the world are clamped into the border cells. Clamping never moves
// two points further apart in cell coordinates, so a close pair still lands
// in nearby cells; points far outside just crowd the border cells, which
// costs time, never correctness. Points that are not finite are never within
// any distance of anything and are left out of the grid.
//
// The grid only proposes candidates, a superset of the near points, in no
// particular order; the callers test the exact distance and make their
// results independent of the proposing order. PairSearch::Scan builds a
// single cell holding every point, so the same callers run the
// straightforward all-pairs scan.
//
// The points are stored cell by cell ("slots"), ascending in point index
// within a cell and row by row, so the cells of one row of a block are one
// run of consecutive slots, and the callers' inner loops run over plain
// arrays.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "simulation/model/world.h"

namespace ecosim {

enum class PairSearch { Grid, Scan };

struct PointGrid {
  double cellSize = 1;
  int64_t columns = 1;  // the grid has columns × columns cells, row by row
  int64_t reachInCells = 0;
  // The points of cell c fill slots cellStart[c] .. cellStart[c + 1] - 1.
  std::vector<uint32_t> cellStart;
  std::vector<uint32_t> pointOfSlot;
  std::vector<double> xOfSlot;
  std::vector<double> yOfSlot;
};

PointGrid BuildPointGrid(const std::vector<OrderedPair>& points, double reach, double worldWidth,
                         PairSearch search);

// The grid of the families' positions, point i being family i: read from
// the list itself, as a copy of the positions would add to the memory of
// the largest worlds.
PointGrid BuildPointGrid(const std::vector<Family>& families, double reach, double worldWidth, PairSearch search);

// The prey families of a list, in list order, and the grid of their
// positions: grid point k is family prey[k].
struct PreyGrid {
  std::vector<size_t> prey;
  PointGrid grid;
};

PreyGrid BuildPreyGrid(const std::vector<Family>& families, double reach, double worldWidth, PairSearch search);

// Cell column (or row) of one coordinate, clamped into the grid.
int64_t CellCoordinate(const PointGrid& grid, double v);

// Calls visitRun(begin, end) for runs of slots that together hold every
// point of the grid within its reach of p.
template <typename VisitRun>
void ForEachRunNear(const PointGrid& grid, OrderedPair p, VisitRun&& visitRun) {
  const int64_t n = grid.columns;
  if (n == 1) {
    visitRun(grid.cellStart[0], grid.cellStart[1]);
    return;
  }
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
  const int64_t m = grid.reachInCells;
  const int64_t cx = CellCoordinate(grid, p.x);
  const int64_t cy = CellCoordinate(grid, p.y);
  const int64_t firstColumn = cx > m ? cx - m : 0;
  const int64_t lastColumn = cx < n - 1 - m ? cx + m : n - 1;
  const int64_t firstRow = cy > m ? cy - m : 0;
  const int64_t lastRow = cy < n - 1 - m ? cy + m : n - 1;
  for (int64_t row = firstRow; row <= lastRow; ++row) {
    visitRun(grid.cellStart[row * n + firstColumn], grid.cellStart[row * n + lastColumn + 1]);
  }
}

// Calls visit(pointIndex, position) for every point the runs near p hold,
// and returns how many those were.
template <typename Visit>
int64_t ForEachPointNear(const PointGrid& grid, OrderedPair p, Visit&& visit) {
  int64_t visited = 0;
  ForEachRunNear(grid, p, [&](uint32_t begin, uint32_t end) {
    visited += end - begin;
    for (uint32_t k = begin; k < end; ++k) visit(grid.pointOfSlot[k], OrderedPair{grid.xOfSlot[k], grid.yOfSlot[k]});
  });
  return visited;
}

// Decides distance(a, b) < limit (strict) or <= limit with the answer
// `distance` gives, but mostly from the squared offset alone: that is within
// a few ulps of the true square, far inside the band below, so only pairs
// whose square falls in the band, within a hair of the limit, need the
// square root.
struct DistanceLimit {
  double limit;
  bool strict;
  double bandMiddle;     // squared offsets below the band are within the limit,
  double bandHalfWidth;  // those above it beyond
};

DistanceLimit MakeDistanceLimit(double limit, bool strict);

// Puts the points of `grid` within `reach` of p into `inReach`, in
// ascending order, whatever order the grid proposed them in; returns how
// many points were looked at. `inReach` is the caller's, to keep its
// storage from one query to the next.
int64_t SortedPointsWithin(const PointGrid& grid, const DistanceLimit& reach, OrderedPair p,
                           std::vector<uint32_t>& inReach);

bool IsExactlyWithin(const DistanceLimit& limit, OrderedPair a, OrderedPair b);

inline double SquaredOffset(OrderedPair a, OrderedPair b) {
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  return dx * dx + dy * dy;
}

inline bool IsWithin(const DistanceLimit& limit, OrderedPair a, OrderedPair b) {
  const double squared = SquaredOffset(a, b);
  // One test for the band (and for NaN), taken by few pairs, so that in a
  // loop over pairs the common answers, near or far alike, come without a
  // misprediction.
  if (!(std::fabs(squared - limit.bandMiddle) > limit.bandHalfWidth)) return IsExactlyWithin(limit, a, b);
  return squared < limit.bandMiddle;
}

}  // namespace ecosim
