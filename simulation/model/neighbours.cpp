#include "simulation/model/neighbours.h"

#include <algorithm>
#include <limits>

namespace ecosim {
namespace {

// Cells a hair wider than reach / kCellsPerReach absorb the rounding of the
// offsets and of the division that places a point in its cell. Two cells per
// reach make the searched block 2.5 reaches wide instead of 3 with one.
constexpr int64_t kCellsPerReach = 2;
constexpr double kCellMargin = 1 + 1e-9;
constexpr double kMaxColumns = 1024;

void SizeGrid(PointGrid& grid, double reach, double worldWidth) {
  const double cell = reach / kCellsPerReach * kCellMargin;
  const double columns = std::ceil(worldWidth / cell);
  if (!(columns >= 2)) return;  // one cell: every point a candidate
  grid.reachInCells = kCellsPerReach;
  if (columns > kMaxColumns) {
    // Cells wider than needed only propose more candidates.
    grid.columns = static_cast<int64_t>(kMaxColumns);
    grid.cellSize = worldWidth / kMaxColumns;
    return;
  }
  grid.columns = static_cast<int64_t>(columns);
  grid.cellSize = cell;
}

}  // namespace

int64_t CellCoordinate(const PointGrid& grid, double v) {
  const double q = v / grid.cellSize;
  if (!(q >= 1)) return 0;
  if (q >= static_cast<double>(grid.columns - 1)) return grid.columns - 1;
  return static_cast<int64_t>(q);
}

namespace {

// The grid of `count` points, point i at pointAt(i).
template <typename PointAt>
PointGrid BuildGrid(size_t count, PointAt pointAt, double reach, double worldWidth, PairSearch search) {
  PointGrid grid;
  if (search == PairSearch::Grid) SizeGrid(grid, reach, worldWidth);
  const bool everyPoint = grid.columns == 1;
  constexpr uint32_t kNoCell = UINT32_MAX;
  std::vector<uint32_t> cellOf(count, 0);
  std::vector<uint32_t> cellCount(grid.columns * grid.columns + 1, 0);
  for (size_t i = 0; i < count; ++i) {
    const OrderedPair p = pointAt(i);
    if (!everyPoint && !(std::isfinite(p.x) && std::isfinite(p.y))) {
      cellOf[i] = kNoCell;
      continue;
    }
    cellOf[i] = static_cast<uint32_t>(CellCoordinate(grid, p.y) * grid.columns + CellCoordinate(grid, p.x));
    ++cellCount[cellOf[i] + 1];
  }
  grid.cellStart = std::move(cellCount);
  for (size_t c = 1; c < grid.cellStart.size(); ++c) grid.cellStart[c] += grid.cellStart[c - 1];
  const uint32_t slots = grid.cellStart.back();
  grid.pointOfSlot.resize(slots);
  grid.xOfSlot.resize(slots);
  grid.yOfSlot.resize(slots);
  std::vector<uint32_t> nextSlot(grid.cellStart.begin(), grid.cellStart.end() - 1);
  for (size_t i = 0; i < count; ++i) {
    if (cellOf[i] == kNoCell) continue;
    const uint32_t slot = nextSlot[cellOf[i]]++;
    const OrderedPair p = pointAt(i);
    grid.pointOfSlot[slot] = static_cast<uint32_t>(i);
    grid.xOfSlot[slot] = p.x;
    grid.yOfSlot[slot] = p.y;
  }
  return grid;
}

}  // namespace

PointGrid BuildPointGrid(const std::vector<OrderedPair>& points, double reach, double worldWidth,
                         PairSearch search) {
  return BuildGrid(points.size(), [&](size_t i) { return points[i]; }, reach, worldWidth, search);
}

PointGrid BuildPointGrid(const std::vector<Family>& families, double reach, double worldWidth, PairSearch search) {
  return BuildGrid(families.size(), [&](size_t i) { return families[i].Position; }, reach, worldWidth, search);
}

PreyGrid BuildPreyGrid(const std::vector<Family>& families, double reach, double worldWidth, PairSearch search) {
  PreyGrid prey;
  for (size_t i = 0; i < families.size(); ++i) {
    if (families[i].species->Type == Role::Prey) prey.prey.push_back(i);
  }
  prey.grid = BuildGrid(
      prey.prey.size(), [&](size_t k) { return families[prey.prey[k]].Position; }, reach, worldWidth, search);
  return prey;
}

DistanceLimit MakeDistanceLimit(double limit, bool strict) {
  // Far from 1 the squares could underflow or overflow: decide every pair
  // exactly there.
  if (!(limit > 1e-100 && limit < 1e100)) return {limit, strict, 0, std::numeric_limits<double>::infinity()};
  // The band is 1e-9 of the square wide on either side: the rounding of the
  // offset from its middle, some 1e-16 of it, cannot take a square across.
  const double squared = limit * limit;
  return {limit, strict, squared, squared * 1e-9};
}

int64_t SortedPointsWithin(const PointGrid& grid, const DistanceLimit& reach, OrderedPair p,
                           std::vector<uint32_t>& inReach) {
  inReach.clear();
  int64_t lookedAt = 0;
  ForEachRunNear(grid, p, [&](uint32_t begin, uint32_t end) {
    lookedAt += end - begin;
    // Every slot of the run is written and only those within reach kept,
    // with no branch on the distance, which goes either way at random.
    size_t kept = inReach.size();
    inReach.resize(kept + (end - begin));
    for (uint32_t k = begin; k < end; ++k) {
      inReach[kept] = grid.pointOfSlot[k];
      kept += IsWithin(reach, {grid.xOfSlot[k], grid.yOfSlot[k]}, p);
    }
    inReach.resize(kept);
  });
  std::sort(inReach.begin(), inReach.end());
  return lookedAt;
}

bool IsExactlyWithin(const DistanceLimit& limit, OrderedPair a, OrderedPair b) {
  const double d = distance(a, b);
  return limit.strict ? d < limit.limit : d <= limit.limit;
}

}  // namespace ecosim
