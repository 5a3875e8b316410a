#include "simulation/neighbours.h"

namespace ecosim {
namespace {

// Cells a hair wider than the reach absorb the rounding of the offsets and
// of the division that places a point in its cell.
constexpr double kCellMargin = 1 + 1e-9;
constexpr double kMaxColumns = 1024;

void SizeGrid(PointGrid& grid, double reach, double worldWidth) {
  const double cell = reach * kCellMargin;
  const double columns = std::ceil(worldWidth / cell);
  if (!(columns >= 2)) return;  // one cell: every point a candidate
  if (columns > kMaxColumns) {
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

PointGrid BuildPointGrid(const std::vector<OrderedPair>& points, double reach, double worldWidth,
                         PairSearch search) {
  PointGrid grid;
  if (search == PairSearch::Grid) SizeGrid(grid, reach, worldWidth);
  const bool everyPoint = grid.columns == 1;
  std::vector<uint32_t> cellOf(points.size(), 0);
  std::vector<uint32_t> count(grid.columns * grid.columns + 1, 0);
  for (size_t i = 0; i < points.size(); ++i) {
    const OrderedPair p = points[i];
    if (!everyPoint && !(std::isfinite(p.x) && std::isfinite(p.y))) {
      cellOf[i] = UINT32_MAX;
      continue;
    }
    cellOf[i] = static_cast<uint32_t>(CellCoordinate(grid, p.y) * grid.columns + CellCoordinate(grid, p.x));
    ++count[cellOf[i] + 1];
  }
  grid.cellStart = std::move(count);
  for (size_t c = 1; c < grid.cellStart.size(); ++c) grid.cellStart[c] += grid.cellStart[c - 1];
  grid.entries.resize(grid.cellStart.back());
  grid.entryPoints.resize(grid.cellStart.back());
  std::vector<uint32_t> fill(grid.cellStart.begin(), grid.cellStart.end() - 1);
  for (size_t i = 0; i < points.size(); ++i) {
    if (cellOf[i] == UINT32_MAX) continue;
    const uint32_t slot = fill[cellOf[i]]++;
    grid.entries[slot] = static_cast<uint32_t>(i);
    grid.entryPoints[slot] = points[i];
  }
  return grid;
}

bool IsWithin(OrderedPair a, OrderedPair b, double limit, bool strict) {
  const auto decideExactly = [&] {
    const double d = distance(a, b);
    return strict ? d < limit : d <= limit;
  };
  if (!(limit > 1e-100 && limit < 1e100)) return decideExactly();
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  const double squared = dx * dx + dy * dy;
  const double limitSquared = limit * limit;
  // The squared offset is within a few ulps of the true one, far inside these
  // margins, so only a pair within a hair of the limit needs `distance`.
  if (squared < limitSquared * (1 - 1e-9)) return true;
  if (squared > limitSquared * (1 + 1e-9)) return false;
  return decideExactly();
}

}  // namespace ecosim
