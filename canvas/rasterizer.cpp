// Exact-area scan conversion by signed-area accumulation (the method of
// FreeType's "gray" rasterizer and font-rs), folded for the even-odd rule.
//
// Every edge of the outline is walked through the pixel cells it crosses.
// In each cell it leaves two numbers in an accumulation row: the area of the
// cell to the right of the edge (into the cell itself) and the rest of its
// height (into the next cell). Edges going down count positive, edges going
// up negative.
//
//        cell x        cell x+1
//     +----------+------------+
//     |    \     |            |     edge piece from (xa, ya) to (xb, yb),
//     |     \####|            |     fa, fb its x offsets in cell x (0..1),
//     |      \###|            |     dy = yb - ya:
//     +----------+------------+
//       acc[x]   += dy * (1 - (fa + fb) / 2)     the hatched area
//       acc[x+1] += dy * (fa + fb) / 2           the rest of dy
//
// Summing acc from the left along a row then gives, for each pixel, the
// integral of the winding number over the pixel's area: edges wholly to its
// left contribute their full signed height, edges through it the part of its
// area that lies to their right.
//
// Even-odd rule: a pixel whose area sees only two neighbouring winding
// numbers k and k+1 (a fraction f of it at k+1) sums to k + f, so its even-odd
// coverage is the triangle wave of the sum:
//
//     c = |sum| mod 2,   coverage = c <= 1 ? c : 2 - c
//
//   coverage
//       1 |   /\    /\    coverage rises and falls
//         |  /  \  /  \   with the sum, period 2
//       0 |_/____\/____\_ sum
//           0  1  2  3  4
//
// That is exact wherever at most one outline edge passes through a pixel or
// all that pass keep the winding within two neighbouring values, which holds
// everywhere along a simple outline. It only approximates in pixels where
// edges of overlapping parts of the outline meet (two edges in one pixel
// raising the winding from 0 to 2 give a sum of 2f, drawn as a sliver rather
// than nothing).
//
// Units and exactness: coordinates are rounded to 1/64 pixel, and sums are
// kept in units of 1/8192 pixel (twice the area in 1/64 x 1/64 squares), so
// every piece's contribution is an integer and a row's contributions add up
// to exactly zero past the outline. The sums are unsigned 32-bit and may wrap:
// the fold only needs them modulo 2 pixels (16384 units), which divides 2^32.
//
// Clipping happens before the conversion to fixed point, in double precision:
// edge parts above or below the raster are dropped, and parts left or right
// of it become vertical edges on the raster's left or right border, which keep
// their effect on the winding of every pixel to their right. So coordinates of
// any size end up within the raster (an infinite one counts as the largest
// double of its sign), and the fill only visits the bounding box of the
// clipped outline.
//
// Bands: every row's sums depend only on the clipped edges and on that row
// (each edge's crossing of a row border is worked out from its ends alone),
// so a fill can paint any run of rows on its own, and rows painted band by
// band come out bit for bit as a fill of the whole raster paints them. A
// frame is drawn that way a band at a time, each band's rows clipping the
// same edges; inside a band the rows are taken in chunks that bound the
// accumulation buffer.
//
// Painting a row: only the cells that edges passed through hold anything.
// Between them lie runs of untouched cells, whose pixels all share the
// coverage of the sum so far: outside the outline nothing is done, inside it
// the run is stored as flat colour, and only partly covered runs are blended
// pixel by pixel. Where an edge passed, the cells are summed and their
// pixels blended four at a time in vector registers, without a branch per
// pixel: a glyph a few pixels across is mostly such edge pixels, a few in a
// row. The cells are zeroed as they are read, so the next fill starts clean
// without clearing anything.
//
//     cells    . . a b c . . . . . . d e . .
//     pixels   - - [blend] = = = = = = [bl] -     - untouched, = flat colour
//
// Blending is source-over with the coverage as alpha, rounded once; with an
// opaque colour (every colour the program paints with) coverage 0 leaves a
// pixel as it was and full coverage gives the colour exactly, so the same
// arithmetic serves every pixel.
#include "canvas/rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace canvas {
namespace {

constexpr uint32_t kFullCover = 2 * 64 * 64;    // sum of a fully covered pixel
constexpr uint32_t kEvenOddPeriod = 2 * kFullCover;
constexpr int64_t kChunkCells = int64_t{1} << 18;  // accumulation cells per chunk of rows

uint32_t Div255(uint32_t v) {
  v += 128;
  return (v + (v >> 8)) >> 8;
}

double Lerp(double p, double q, double t) { return p * (1 - t) + q * t; }

// How far v lies along the way from `from` to `to`, within [0, 1]. The halved
// differences cannot overflow even for values near the largest doubles; a
// difference lost below the smallest double counts as no way at all.
double Fraction(double v, double from, double to) {
  double t = (v * 0.5 - from * 0.5) / (to * 0.5 - from * 0.5);
  if (!(t > 0)) return 0;
  return std::min(t, 1.0);
}

// An infinite coordinate (a point of a huge arc past the largest double)
// moved to the largest double of its sign, which lies as far outside any
// raster as it: clipping then only interpolates between finite values,
// where an infinite end would give inf * 0, a NaN, for the crossing.
Point Finite(Point p) {
  constexpr double kLargest = std::numeric_limits<double>::max();
  return {std::clamp(p.x, -kLargest, kLargest), std::clamp(p.y, -kLargest, kLargest)};
}

// Where a -> b meets the horizontal line y = yc.
Point AtY(Point a, Point b, double yc) { return {Lerp(a.x, b.x, Fraction(yc, a.y, b.y)), yc}; }

// Where a -> b meets the vertical line x = xc.
Point AtX(Point a, Point b, double xc) {
  double y = Lerp(a.y, b.y, Fraction(xc, a.x, b.x));
  return {xc, std::clamp(y, std::min(a.y, b.y), std::max(a.y, b.y))};
}

Point ClipY(Point p, Point a, Point b, double height) {
  if (p.y < 0) return AtY(a, b, 0);
  if (p.y > height) return AtY(a, b, height);
  return p;
}

// The pixel row or column of a coordinate within the raster, which is never
// negative: v / kSubpixels, in a shift.
int64_t PixelOf(int64_t v) { return v >> 6; }
static_assert(kSubpixels == 1 << 6);

// The nearest 1/64 pixel of a coordinate within the raster (so >= 0).
int64_t ToSubpixels(double v) { return static_cast<int64_t>(v * kSubpixels + 0.5); }

// Adds a piece that lies wholly left of, inside or right of the raster;
// pieces outside become vertical edges on the nearer border.
void AddPiece(std::vector<FixedEdge>& edges, Point a, Point b, double width) {
  FixedEdge e{ToSubpixels(std::clamp(a.x, 0.0, width)), ToSubpixels(a.y), ToSubpixels(std::clamp(b.x, 0.0, width)),
              ToSubpixels(b.y)};
  if (e.y0 != e.y1) edges.push_back(e);
}

// a / b rounded to the nearest integer, for b > 0.
int64_t DivideRounded(int64_t a, int64_t b) {
  int64_t q = a / b;
  int64_t r = a % b;
  if (2 * (r < 0 ? -r : r) >= b) q += a < 0 ? -1 : 1;
  return q;
}

// Adds the contribution of one edge piece inside a single cell; fa and fb
// are its x offsets within the cell, dy its signed height, all in 1/64 pixel.
void AddToCell(uint32_t* row, int64_t cell, int64_t fa, int64_t fb, int64_t dy) {
  row[cell] += static_cast<uint32_t>(dy * (2 * kSubpixels - fa - fb));
  row[cell + 1] += static_cast<uint32_t>(dy * (fa + fb));
}

// Adds a piece of an edge within one pixel row, split at the cell borders
// it crosses. The piece runs down from (x0, y0) to (x1, y1), x absolute, y
// relative to the row's top; `sign` is -1 when the edge itself runs up.
// Splitting always from the top end makes an edge drawn there and back
// cancel exactly. `row` points at the cell of column `firstCell`.
void AccumulateRowPiece(uint32_t* row, int64_t firstCell, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                        int64_t sign) {
  int64_t dx = x1 - x0;
  int64_t dy = y1 - y0;
  if (dx == 0) {
    int64_t cell = PixelOf(x0);
    int64_t f = x0 - cell * kSubpixels;
    AddToCell(row, cell - firstCell, f, f, sign * dy);
    return;
  }
  // Moving left from a cell border, the first cell is the one to its left.
  int64_t cell = dx > 0 ? PixelOf(x0) : PixelOf(x0 - 1);  // x0 > x1 >= 0
  int64_t step = dx > 0 ? 1 : -1;
  int64_t xa = x0;
  int64_t ya = y0;
  for (;;) {
    int64_t left = cell * kSubpixels;
    int64_t border = dx > 0 ? left + kSubpixels : left;
    bool last = dx > 0 ? border >= x1 : border <= x1;
    if (last) {
      AddToCell(row, cell - firstCell, xa - left, x1 - left, sign * (y1 - ya));
      return;
    }
    int64_t yb = y0 + DivideRounded(std::abs(border - x0) * dy, std::abs(dx));
    AddToCell(row, cell - firstCell, xa - left, border - left, sign * (yb - ya));
    xa = border;
    ya = yb;
    cell += step;
  }
}

struct CellRows {
  uint32_t* cells;    // rows of `stride` cells, the first at pixel row `top`
  int64_t stride;
  int64_t firstCell;  // pixel column of each row's first cell
  int64_t top;
  int64_t bottom;     // exclusive
};

// Adds the part of edge e within the rows, row by row, walking from its top
// end whichever way it runs.
void AccumulateEdge(const FixedEdge& e, const CellRows& band) {
  bool down = e.y1 > e.y0;
  int64_t xTop = down ? e.x0 : e.x1, yTop = down ? e.y0 : e.y1;
  int64_t xBottom = down ? e.x1 : e.x0, yBottom = down ? e.y1 : e.y0;
  int64_t sign = down ? 1 : -1;
  int64_t ylo = std::max(yTop, band.top * kSubpixels);
  int64_t yhi = std::min(yBottom, band.bottom * kSubpixels);
  if (ylo >= yhi) return;
  auto xAt = [&](int64_t y) {
    // Most edges of a small glyph span a row or two: their ends need no
    // division.
    if (y == yTop) return xTop;
    if (y == yBottom) return xBottom;
    return xTop + DivideRounded((y - yTop) * (xBottom - xTop), yBottom - yTop);
  };
  int64_t y = ylo;
  int64_t x = xAt(y);
  while (y < yhi) {
    int64_t rowTop = PixelOf(y) * kSubpixels;
    int64_t yNext = std::min(rowTop + kSubpixels, yhi);
    int64_t xNext = xAt(yNext);
    uint32_t* row = band.cells + (PixelOf(y) - band.top) * band.stride;
    AccumulateRowPiece(row, band.firstCell, x, y - rowTop, xNext, yNext - rowTop, sign);
    y = yNext;
    x = xNext;
  }
}

// Coverage of a pixel as 8-bit alpha, from its accumulated sum.
uint32_t CoverageOf(uint32_t sum) {
  uint32_t c = sum % kEvenOddPeriod;
  if (c > kFullCover) c = kEvenOddPeriod - c;
  return (c * 255 + kFullCover / 2) / kFullCover;
}

uint32_t ColorBytes(Color c) {
  uint32_t bytes;
  std::memcpy(&bytes, &c, 4);
  return bytes;
}

// The four bytes of a pixel, each moved into the low half of a 16-bit lane.
uint64_t SpreadChannels(uint32_t bytes) {
  uint64_t w = bytes;
  w = (w | w << 16) & 0x0000FFFF0000FFFFull;
  return (w | w << 8) & 0x00FF00FF00FF00FFull;
}

// The inverse of SpreadChannels, for lanes that each hold a byte.
uint32_t GatherChannels(uint64_t w) {
  w = (w | w >> 8) & 0x0000FFFF0000FFFFull;
  return static_cast<uint32_t>(w | w >> 16);
}

// Source-over of an opaque colour (its bytes spread by SpreadChannels) with
// coverage as alpha: new = (src * alpha + old * (255 - alpha)) / 255, rounded,
// on all four channels at once, each in 16 bits of one word (no sum passes
// 255 * 255 + 255 + 128, so no channel spills into the next). With alpha 0 it
// gives the old pixel back and with 255 the colour, so it needs no branch.
inline void BlendOpaque(uint8_t* p, uint64_t spreadSrc, uint32_t alpha) {
  constexpr uint64_t kLow = 0x00FF00FF00FF00FFull;
  uint32_t oldBytes;
  std::memcpy(&oldBytes, p, 4);
  const uint64_t v = spreadSrc * alpha + SpreadChannels(oldBytes) * (255 - alpha) + 0x0080008000800080ull;
  const uint32_t blended = GatherChannels(((v + ((v >> 8) & kLow)) >> 8) & kLow);
  std::memcpy(p, &blended, 4);
}

// Source-over of a translucent colour with coverage: new = src * alpha +
// old * (1 - srcA * alpha), all in 1/255 steps, in units of 1/65025 and
// rounded once. The result never exceeds 255 as src is premultiplied (each
// channel <= srcA).
inline void BlendTranslucent(uint8_t* p, Color src, uint32_t alpha) {
  uint32_t keep = 255 * 255 - src.A * alpha;
  auto mix = [&](uint8_t s, uint8_t old) {
    return static_cast<uint8_t>((s * alpha * 255 + old * keep + 255 * 255 / 2) / (255 * 255));
  };
  p[0] = mix(src.R, p[0]);
  p[1] = mix(src.G, p[1]);
  p[2] = mix(src.B, p[2]);
  p[3] = mix(src.A, p[3]);
}

// How a fill lays its colour on a pixel: an opaque colour (every colour the
// program paints with) by BlendOpaque, any other by BlendTranslucent. With
// an opaque colour every term of the translucent sum is a multiple of 255,
// so both give the same rounded quotient.
struct Paint {
  Color src;  // premultiplied
  uint64_t spreadSrc;
  uint16_t wideSrc __attribute__((vector_size(16)));  // src's channels in 16 bits each, twice
  bool opaque;
};

template <bool kOpaque>
inline void BlendPixel(uint8_t* p, const Paint& paint, uint32_t alpha) {
  if constexpr (kOpaque) {
    BlendOpaque(p, paint.spreadSrc, alpha);
  } else {
    BlendTranslucent(p, paint.src, alpha);
  }
}

// Paints `count` pixels from `pixels` with one coverage: a run of cells that
// no edge touched.
template <bool kOpaque>
void BlendSpan(uint8_t* pixels, int64_t count, const Paint& paint, uint32_t alpha) {
  if (alpha == 0) return;
  if (kOpaque && alpha == 255) {
    FillPixels(pixels, count, paint.src);
    return;
  }
  for (int64_t i = 0; i < count; ++i) BlendPixel<kOpaque>(pixels + i * 4, paint, alpha);
}

// The first cell from `begin` on that is not zero, or `end`. Looks at eight
// cells at a time: inside a large shape most cells are zero.
int64_t EndOfZeroes(const uint32_t* cells, int64_t begin, int64_t end) {
  int64_t i = begin;
  auto word = [cells](int64_t at) {
    uint64_t w;  // two cells, loaded straight into a register
    std::memcpy(&w, cells + at, sizeof w);
    return w;
  };
  for (; i + 8 <= end; i += 8) {
    if ((word(i) | word(i + 2) | word(i + 4) | word(i + 6)) != 0) break;
  }
  while (i < end && cells[i] == 0) ++i;
  return i;
}

// Four cells, four pixels of RGBA bytes and two of them widened to 16 bits a
// channel: one vector register each where the machine has them.
typedef uint32_t FourCells __attribute__((vector_size(16)));
typedef uint8_t FourPixels __attribute__((vector_size(16)));
typedef uint8_t TwoPixels __attribute__((vector_size(8)));
typedef uint16_t TwoWidePixels __attribute__((vector_size(16)));

// BlendOpaque on two pixels at once, `alpha` spread to their channels.
inline TwoPixels BlendTwoOpaque(TwoPixels old, TwoPixels alpha, TwoWidePixels src) {
  const TwoWidePixels a = __builtin_convertvector(alpha, TwoWidePixels);
  const TwoWidePixels v = src * a + __builtin_convertvector(old, TwoWidePixels) * (255 - a) + 128;
  return __builtin_convertvector((v + (v >> 8)) >> 8, TwoPixels);
}

// Sums four cells on to `sum` and blends their four pixels in an opaque
// colour, as CoverageOf and BlendOpaque do one at a time; leaves the cells
// zero and returns the sum after them. Along the outline of a small glyph
// most pixels are edge pixels, a few in a row: four at once, without a
// branch, beat one at a time.
inline uint32_t BlendFourOpaque(uint32_t* cells, uint8_t* pixels, uint32_t sum, TwoWidePixels src) {
  const FourCells zero = {0, 0, 0, 0};
  FourCells c;
  std::memcpy(&c, cells, sizeof c);
  std::memcpy(cells, &zero, sizeof zero);
  c += __builtin_shufflevector(c, zero, 4, 0, 1, 2);
  c += __builtin_shufflevector(c, zero, 4, 4, 0, 1);
  c += sum;
  FourCells m = c & (kEvenOddPeriod - 1);
  const FourCells over = (FourCells)(m > kFullCover);
  m = (m & ~over) | ((kEvenOddPeriod - m) & over);
  const FourCells alpha = ((m << 8) - m + kFullCover / 2) / kFullCover;
  const FourPixels alphas = (FourPixels)(alpha * 0x01010101u);  // each pixel's alpha in its four bytes
  FourPixels old;
  std::memcpy(&old, pixels, sizeof old);
  const TwoPixels low = BlendTwoOpaque(__builtin_shufflevector(old, old, 0, 1, 2, 3, 4, 5, 6, 7),
                                       __builtin_shufflevector(alphas, alphas, 0, 1, 2, 3, 4, 5, 6, 7), src);
  const TwoPixels high = BlendTwoOpaque(__builtin_shufflevector(old, old, 8, 9, 10, 11, 12, 13, 14, 15),
                                        __builtin_shufflevector(alphas, alphas, 8, 9, 10, 11, 12, 13, 14, 15), src);
  const FourPixels blended = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  std::memcpy(pixels, &blended, sizeof blended);
  return c[3];
}

// Sums one row of cells into coverage and blends the covered pixels, a run
// of untouched cells at a time, leaving the cells zero for the next fill.
template <bool kOpaque>
void BlendRow(uint32_t* cells, int64_t stride, int64_t pixelCount, uint8_t* pixels, const Paint& paint) {
  uint32_t sum = 0;
  int64_t i = 0;
  while (i < pixelCount) {
    if (cells[i] == 0) {
      const int64_t runEnd = EndOfZeroes(cells, i, pixelCount);
      BlendSpan<kOpaque>(pixels + i * 4, runEnd - i, paint, CoverageOf(sum));
      i = runEnd;
    } else if (kOpaque && i + 4 <= pixelCount) {
      sum = BlendFourOpaque(cells + i, pixels + i * 4, sum, paint.wideSrc);
      i += 4;
    } else {
      sum += cells[i];
      cells[i] = 0;
      BlendPixel<kOpaque>(pixels + i * 4, paint, CoverageOf(sum));
      ++i;
    }
  }
  // Past the last pixel lie one cell, or two where the outline reaches the
  // raster's right border; two stores cost less than a call to clear them.
  cells[pixelCount] = 0;
  if (pixelCount + 1 < stride) cells[pixelCount + 1] = 0;
}

}  // namespace

void FillPixels(uint8_t* pixels, int64_t count, Color c) {
  static_assert(sizeof(Color) == 4, "a colour is stored as its four bytes");
  // Most runs are a glyph's width or less: stored directly, as setting up
  // wide stores and calls costs more than it saves.
  constexpr int64_t kShort = 32;
  if (count <= kShort) {
    const uint32_t bytes = ColorBytes(c);
    const uint32_t four[4] = {bytes, bytes, bytes, bytes};
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) std::memcpy(pixels + i * 4, four, sizeof four);
    for (; i < count; ++i) std::memcpy(pixels + i * 4, &bytes, 4);
    return;
  }
  // The first chunk is patterned in whole blocks of a fixed size, which
  // compile to wide stores; the rest is copied from it a chunk at a time,
  // as large copies use the processor's string stores, faster than a loop
  // of vector stores once a raster outgrows the cache.
  constexpr size_t kChunk = 16384;
  uint8_t block[64];
  for (int i = 0; i < 64; i += 4) std::memcpy(block + i, &c, 4);
  size_t bytes = static_cast<size_t>(count) * 4;
  size_t first = std::min(bytes, kChunk);
  size_t done = 0;
  for (; done + sizeof block <= first; done += sizeof block) std::memcpy(pixels + done, block, sizeof block);
  std::memcpy(pixels + done, block, first - done);
  for (done = first; done < bytes; done += kChunk) std::memcpy(pixels + done, pixels, std::min(kChunk, bytes - done));
}

Color Premultiplied(Color c) {
  return {static_cast<uint8_t>(Div255(c.R * c.A)), static_cast<uint8_t>(Div255(c.G * c.A)),
          static_cast<uint8_t>(Div255(c.B * c.A)), c.A};
}

void AddEdge(std::vector<FixedEdge>& edges, Point a, Point b, int64_t width, int64_t height) {
  double w = static_cast<double>(width);
  double h = static_cast<double>(height);
  if (width <= 0 || height <= 0 || a.y == b.y) return;
  if (std::max(a.y, b.y) <= 0 || std::min(a.y, b.y) >= h) return;
  if (std::min(a.y, b.y) >= 0 && std::max(a.y, b.y) <= h && std::min(a.x, b.x) >= 0 && std::max(a.x, b.x) <= w) {
    AddPiece(edges, a, b, w);  // wholly inside, as most edges are
    return;
  }
  a = Finite(a);
  b = Finite(b);
  Point p = ClipY(a, a, b, h);
  Point q = ClipY(b, a, b, h);
  // Split where the edge crosses the left and right borders, in its order.
  Point pieces[4] = {p};
  int n = 1;
  bool crossesLeft = (p.x < 0) != (q.x < 0);
  bool crossesRight = (p.x > w) != (q.x > w);
  if (p.x <= q.x) {
    if (crossesLeft) pieces[n++] = AtX(p, q, 0);
    if (crossesRight) pieces[n++] = AtX(p, q, w);
  } else {
    if (crossesRight) pieces[n++] = AtX(p, q, w);
    if (crossesLeft) pieces[n++] = AtX(p, q, 0);
  }
  pieces[n++] = q;
  for (int i = 0; i + 1 < n; ++i) AddPiece(edges, pieces[i], pieces[i + 1], w);
}

EdgeBox BoxOf(const FixedEdge* edges, size_t count) {
  if (count == 0) return {};
  EdgeBox box{edges[0].x0, edges[0].y0, edges[0].x0, edges[0].y0};
  for (size_t i = 0; i < count; ++i) {
    const FixedEdge& e = edges[i];
    box.minX = std::min({box.minX, e.x0, e.x1});
    box.maxX = std::max({box.maxX, e.x0, e.x1});
    box.minY = std::min({box.minY, e.y0, e.y1});
    box.maxY = std::max({box.maxY, e.y0, e.y1});
  }
  return box;
}

bool FillHidesBand(const FixedEdge* edges, size_t count, const EdgeBox& box, const Band& band, Color color) {
  const int64_t right = band.width * kSubpixels;
  const int64_t top = band.top * kSubpixels;
  const int64_t bottom = (band.top + band.rows) * kSubpixels;
  if (color.A != 255 || band.rows <= 0 || band.width <= 0) return false;
  if (box.minX != 0 || box.maxX != right || box.minY > top || box.maxY < bottom) return false;
  // With only border edges in a row, every pixel of the row sums the same:
  // the heights of the left border's edges within the row (those on the
  // right border land in the cell past the last pixel).
  for (int64_t rowTop = top; rowTop < bottom; rowTop += kSubpixels) {
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
      const FixedEdge& e = edges[i];
      const int64_t ylo = std::max(std::min(e.y0, e.y1), rowTop);
      const int64_t yhi = std::min(std::max(e.y0, e.y1), rowTop + kSubpixels);
      if (ylo >= yhi) continue;
      if (e.x0 != e.x1 || (e.x0 != 0 && e.x0 != right)) return false;
      const int64_t dy = e.y1 > e.y0 ? yhi - ylo : ylo - yhi;
      if (e.x0 == 0) sum += static_cast<uint32_t>(dy * 2 * kSubpixels);
    }
    if (CoverageOf(sum) != 255) return false;
  }
  return true;
}

void FillEvenOdd(const FixedEdge* edges, size_t count, const EdgeBox& box, const Band& band, Color color,
                 std::vector<uint32_t>& cells) {
  if (count == 0) return;
  // The cells span the outline's whole box whatever the band, so that every
  // row's sums start from the same cell as in a fill of the whole raster.
  int64_t firstCell = box.minX / kSubpixels;
  int64_t lastPixel = std::min(box.maxX / kSubpixels, band.width - 1);
  int64_t stride = box.maxX / kSubpixels - firstCell + 2;
  int64_t rowBegin = std::max(box.minY / kSubpixels, band.top);
  int64_t rowEnd = std::min((box.maxY + kSubpixels - 1) / kSubpixels, band.top + band.rows);
  if (rowBegin >= rowEnd) return;
  int64_t chunkRows = std::clamp<int64_t>(kChunkCells / stride, 1, rowEnd - rowBegin);
  if (cells.size() < static_cast<size_t>(stride * chunkRows)) cells.resize(stride * chunkRows);
  const Color src = Premultiplied(color);
  const Paint paint{src,
                    SpreadChannels(ColorBytes(src)),
                    {src.R, src.G, src.B, src.A, src.R, src.G, src.B, src.A},
                    src.A == 255};
  for (int64_t top = rowBegin; top < rowEnd; top += chunkRows) {
    CellRows chunk{cells.data(), stride, firstCell, top, std::min(top + chunkRows, rowEnd)};
    for (size_t i = 0; i < count; ++i) AccumulateEdge(edges[i], chunk);
    for (int64_t y = chunk.top; y < chunk.bottom; ++y) {
      uint8_t* pixels = band.pixels + ((y - band.top) * band.width + firstCell) * 4;
      uint32_t* row = chunk.cells + (y - chunk.top) * stride;
      if (paint.opaque) {
        BlendRow<true>(row, stride, lastPixel - firstCell + 1, pixels, paint);
      } else {
        BlendRow<false>(row, stride, lastPixel - firstCell + 1, pixels, paint);
      }
    }
  }
}

}  // namespace canvas
