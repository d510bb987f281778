// Float accumulation of the splat list, or of the strokes it is built from, and the phosphor
// resolve (splatAndResolveTiles, splatAndResolveStrokeTiles, splatAndResolve).
//
// The result equals, bit for bit, accumulating every splat over every pixel of its box in list
// order and then resolving every channel. The speed comes from exact shortcuts:
// - A pixel whose centre lies at least reach away along one axis gets coverage exactly 0
//   (sqrtf(fl(a * a) + b) >= |a| for b >= 0), so only columns and rows within reach are visited,
//   widened to whole groups of four columns (the extra ones receive +0).
// - Consecutive splats at the same centre (the layers of one position along the trace) share
//   their distances; their contributions are added per pixel in list order, as separate passes
//   would, and a layer adds exactly +0 wherever it does not reach. Adding +0 to a sum of
//   non-negative terms leaves it unchanged.
// - The opacity clamp(clamp(reach - d, 0, 1) * weight, 0, 1) of a layer whose weight lies in
//   (0, 1] is the product itself: a product of two values in [0, 1] is in [0, 1].
// - Tile rows are split over threads; a pixel belongs to one thread, which adds its splats in list
//   order, so the light does not depend on the number of threads.
// - The resolve takes eight values at a time where that gives the platform's bits
//   (beam/phosphor_resolve.h).
// - Light only lands in tiles that a splat reached; no other tile is allocated, cleared, resolved
//   or read: its light is 0, which resolves to 0.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "beam/cpu_render.h"
#include "beam/cpu_simd.h"
#include "beam/parallel_bands.h"
#include "beam/phosphor_resolve.h"
#include "beam/splat_math.h"
#include "beam/splat_rows.h"

namespace phosmira {

namespace {

using namespace splat_rows;

// A tile row holds its pixels' channels in planes, as the row kernels add to them.
static_assert(LightTiles::kColumns == kChannelStride);

// Splats at one centre accumulated together; longer runs are split, which keeps the order.
constexpr int32_t kMaxLayers = 16;
// Box bounds beyond these leave the int32 range, and such a splat adds nothing.
constexpr float kIntLow = -2147483648.0f;
constexpr float kIntHigh = 2147483648.0f;

// The splats at one centre that may add light: layers [firstLayer, firstLayer + layerCount) of the
// frame's layer list, reaching columns x0..x1 (whole groups of four) and rows y0..y1. clamped:
// some layer's weight is not at most 1, so its opacity needs the clamp to [0, 1] (the opacity of
// a weight in (0, 1] is a product of two values in [0, 1]). 32 bytes: a piece's layers are at
// most its splats (below 2^32 in any list that fits in memory), a run's at most kMaxLayers.
struct CentreRun {
  float x, y;
  int32_t x0, x1, y0, y1;
  uint32_t firstLayer;
  int16_t layerCount;
  bool clamped;
};

// Signed size of a parameter-block dimension; values above the int32 range count as 0.
int32_t blockSize(uint32_t v) { return v <= 0x7FFFFFFFu ? static_cast<int32_t>(v) : 0; }

// The run of pixels lo..hi whose centre lies less than reach from c along the axis; first > last
// when there is none. The offset d(i) = (i + 0.5) - c never decreases with i (every step rounds
// monotonically), so |d| < reach holds on one contiguous run: first is the first i with
// d > -reach, last the last with d < reach. Each starts from its value in exact arithmetic and
// is moved while the rounded offsets say otherwise (no step or one, in practice). c and reach
// are finite.
inline void withinReach(int32_t lo, int32_t hi, float c, float reach, int32_t& first, int32_t& last) {
  auto offset = [c](int32_t i) { return (static_cast<float>(i) + 0.5f) - c; };
  auto clampTo = [](double v, int32_t a, int32_t b) {
    return static_cast<int32_t>(std::min<double>(std::max<double>(v, a), b));
  };
  const double centre = static_cast<double>(c) - 0.5;
  int32_t f = clampTo(std::floor(centre - static_cast<double>(reach)) + 1.0, lo, hi + 1);
  while (f > lo && offset(f - 1) > -reach) --f;
  while (f <= hi && !(offset(f) > -reach)) ++f;
  int32_t l = clampTo(std::ceil(centre + static_cast<double>(reach)) - 1.0, lo - 1, hi);
  while (l < hi && offset(l + 1) < reach) ++l;
  while (l >= lo && !(offset(l) < reach)) --l;
  first = f;
  last = l;
}

// The pixels 0 .. size-1 along one axis that a splat centred at c (finite, reach >= 0.5) may
// light: every pixel whose rounded offset (i + 0.5) - c lies within (-reach, reach), which
// holds every pixel the splat adds light to (its distance is at least that offset), and never
// more than one pixel beyond them at either end. False when there is none. A rounded offset
// inside the interval means the exact one is inside too (rounding is monotone and the bounds
// are floats), so the pixels from floor(c - reach - 0.5) + 1 to ceil(c + reach - 0.5) - 1 in
// exact arithmetic hold them; below 2^22 those bounds are exact in double. Farther out, the
// splat's box and the rounded offsets decide.
inline bool reachedPixels(float c, float reach, int32_t size, int32_t& first, int32_t& last) {
  constexpr float kExactBelow = 4194304.0f;
  if (fabsf(c) + reach < kExactBelow) {
    const double low = static_cast<double>(c) - static_cast<double>(reach) - 0.5;
    const double high = static_cast<double>(c) + static_cast<double>(reach) - 0.5;
    // floor and ceil through the truncating conversion, exact for these magnitudes.
    const int32_t lowInt = static_cast<int32_t>(low), highInt = static_cast<int32_t>(high);
    const int32_t lowFloor = lowInt - (static_cast<double>(lowInt) > low ? 1 : 0);
    const int32_t highCeil = highInt + (static_cast<double>(highInt) < high ? 1 : 0);
    first = std::max(0, lowFloor + 1);
    last = std::min(size - 1, highCeil - 1);
    return first <= last;
  }
  int32_t lo = 0, hi = -1;
  splatSpan(c, reach, size, lo, hi);
  if (hi < lo) return false;
  withinReach(lo, hi, c, reach, first, last);
  return first <= last;
}

bool sameCentre(const KtrAccumPoint& a, const KtrAccumPoint& b) {
  return std::memcmp(&a.x, &b.x, sizeof(float)) == 0 && std::memcmp(&a.y, &b.y, sizeof(float)) == 0;
}

// Tiles a thread has handed on and may fill again: a frame's light then lives in as many tiles as
// its threads hold at once, which stay in cache, instead of one fresh tile per lit tile.
using SpareTiles = std::vector<std::unique_ptr<float[]>>;

// A tile (all +0) from a spare tile or new memory.
__attribute__((noinline)) void makeTile(std::unique_ptr<float[]>& t, SpareTiles& spare) {
  if (spare.empty()) {
    t = std::make_unique<float[]>(LightTiles::kFloats);
  } else {
    t = std::move(spare.back());
    spare.pop_back();
    std::fill_n(t.get(), LightTiles::kFloats, 0.0f);
  }
}

// The tile holding pixel column tx * kColumns, row ty * kRows, made on first use (most runs find
// theirs made: the lookup is inlined into the row loops, the making is not).
inline float* tileAt(LightTiles& light, int32_t tx, int32_t ty, SpareTiles& spare) {
  std::unique_ptr<float[]>& t = light.tiles[light.slot(tx, ty)];
  if (!t) [[unlikely]] makeTile(t, spare);
  return t.get();
}

// Runs of splats collected from a piece of the work, with their layers, and for each tile row the
// runs that reach it, in list order, as ranges of consecutive runs (indices into runs: a run holds
// at least one splat, so a piece of at most kMaxSplats splats numbers its runs in 32 bits).
// Consecutive runs mostly reach the same tile rows (the positions along a stroke), so a range is
// recorded only when the tile rows change: `open` holds the rows of the runs since then.
struct RunRange {
  uint32_t first, end;
};
struct CentreRuns {
  std::vector<Layer> layers;
  std::vector<CentreRun> runs;
  std::vector<std::vector<RunRange>> rowRanges;
  struct {
    int32_t ty0 = 0, ty1 = -1;
    uint32_t first = 0;
  } open;

  // Room for about `runs` runs over a raster of the given height.
  void reserve(size_t runCount, size_t layerCount, int32_t height) {
    runs.reserve(runCount);
    layers.reserve(layerCount);
    const int32_t tilesY = height < 1 ? 0 : (height - 1) / LightTiles::kRows + 1;
    rowRanges.resize(static_cast<size_t>(tilesY));
  }

  // Records the open runs (up to `end`) for their tile rows, and opens rows ty0 .. ty1 from end.
  void closeRange(uint32_t end, int32_t ty0 = 0, int32_t ty1 = -1) {
    if (end > open.first) {
      for (int32_t ty = open.ty0; ty <= open.ty1; ++ty) rowRanges[static_cast<size_t>(ty)].push_back({open.first, end});
    }
    open.ty0 = ty0;
    open.ty1 = ty1;
    open.first = end;
  }
};

// A splat that adds light at all: positive weight and diameter (NaN adds nothing).
bool addsLight(float weight, float diameter) { return weight > 0.0f && diameter > 0.0f; }

Layer makeLayer(float diameter, float weight, float blue, float green, float red) {
  return Layer{splatReach(diameter), weight, clampLowFirst(red / 255.0f, 0.0f, 1.0f),
               clampLowFirst(green / 255.0f, 0.0f, 1.0f), clampLowFirst(blue / 255.0f, 0.0f, 1.0f)};
}

// A splat whose box bounds leave the integer range (or are NaN) adds nothing; one whose box
// merely misses the raster is kept, as it adds exactly +0 to every raster pixel.
bool boundsInRange(float x, float y, float reach) {
  return x - reach >= kIntLow && x + reach < kIntHigh && y - reach >= kIntLow && y + reach < kIntHigh;
}

// Appends the run of layers [firstLayer, firstLayer + layerCount) centred at (x, y) that reaches
// the pixels x0 .. x1 of rows y0 .. y1.
inline void appendRun(CentreRuns& out, size_t firstLayer, int32_t layerCount, bool clamped, float x, float y,
                      int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  // Whole groups of four columns that never straddle a tile: one group from x0 when the columns
  // fit in four of one tile (most splats of fine lines reach three or four), otherwise aligned
  // groups. The extra columns lie beyond every layer's reach (they receive exactly +0) or past
  // the raster's last column. Written field by field into the list: a run built aside and copied
  // in stalls on the copy.
  CentreRun& run = out.runs.emplace_back();
  run.firstLayer = static_cast<uint32_t>(firstLayer);
  run.layerCount = static_cast<int16_t>(layerCount);
  run.x = x;
  run.y = y;
  const bool oneGroup = x1 - x0 < 4 && (x0 & (LightTiles::kColumns - 1)) <= LightTiles::kColumns - 4;
  run.x0 = oneGroup ? x0 : x0 & ~3;
  run.x1 = oneGroup ? x0 + 3 : x1 | 3;
  run.y0 = y0;
  run.y1 = y1;
  run.clamped = clamped;
  // Rows y0 .. y1 lie in the raster.
  const int32_t ty0 = y0 / LightTiles::kRows, ty1 = y1 / LightTiles::kRows;
  if (ty0 != out.open.ty0 || ty1 != out.open.ty1) {
    out.closeRange(static_cast<uint32_t>(out.runs.size() - 1), ty0, ty1);
  }
}

// Adds the run of layers [firstLayer, firstLayer + layerCount) centred at (x, y), whose widest
// layer reaches maxReach, when it reaches a pixel of the raster; false when it does not.
inline bool addRun(CentreRuns& out, size_t firstLayer, int32_t layerCount, float maxReach, bool clamped, float x,
                   float y, int32_t width, int32_t height) {
  // The widest layer reaches every pixel any layer of the centre reaches.
  int32_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
  if (!reachedPixels(x, maxReach, width, x0, x1) || !reachedPixels(y, maxReach, height, y0, y1)) return false;
  appendRun(out, firstLayer, layerCount, clamped, x, y, x0, x1, y0, y1);
  return true;
}

// The runs of splats first .. end - 1 of the list.
CentreRuns collectRuns(const std::vector<KtrAccumPoint>& splats, size_t first, size_t end, int32_t width,
                       int32_t height) {
  CentreRuns out;
  size_t centres = end > first ? 1 : 0;  // an upper bound of the runs: splats starting a new centre
  for (size_t i = first + 1; i < end; ++i) centres += sameCentre(splats[i], splats[i - 1]) ? 0 : 1;
  out.reserve(centres + (end - first) / kMaxLayers, end - first, height);
  while (first < end) {
    const KtrAccumPoint& centre = splats[first];
    size_t last = first + 1;
    while (last < end && last - first < static_cast<size_t>(kMaxLayers) && sameCentre(splats[last], centre)) ++last;

    // The layers that may add light, in list order.
    const size_t firstLayer = out.layers.size();
    int32_t layerCount = 0;
    float maxReach = 0.0f;
    bool clamped = false;
    for (size_t i = first; i < last; ++i) {
      const KtrAccumPoint& s = splats[i];
      if (!addsLight(s.weight, s.diameter)) continue;
      const Layer l = makeLayer(s.diameter, s.weight, s.blue, s.green, s.red);
      if (!boundsInRange(s.x, s.y, l.reach)) continue;
      out.layers.push_back(l);
      ++layerCount;
      maxReach = std::max(maxReach, l.reach);
      clamped = clamped || !(l.weight <= 1.0f);
    }
    first = last;
    if (layerCount == 0 ||
        !addRun(out, firstLayer, layerCount, maxReach, clamped, centre.x, centre.y, width, height)) {
      out.layers.resize(firstLayer);
    }
  }
  return out;
}

// A place in the splats of a stroke list: position `position` of stroke `stroke`.
struct StrokeCursor {
  size_t stroke;
  int64_t position;
};

// A stroke of a list of strokes, or of a list of the strokes' places.
inline const StrokeSplats& strokeAt(const std::vector<StrokeSplats>& strokes, size_t i) { return strokes[i]; }
inline const StrokeSplats& strokeAt(const std::vector<const StrokeSplats*>& strokes, size_t i) { return *strokes[i]; }

// The cursor at the position holding splat `index` of the list the strokes stand for; starts
// holds the index of every stroke's first splat and the total at the end.
template <class Strokes>
StrokeCursor cursorAt(const Strokes& strokes, const std::vector<size_t>& starts, size_t index) {
  const size_t i = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), index) - starts.begin()) - 1;
  if (i >= strokes.size()) return StrokeCursor{strokes.size(), 0};
  const size_t layerCount = static_cast<size_t>(std::max(1, strokeAt(strokes, i).layerCount));
  return StrokeCursor{i, static_cast<int64_t>((index - starts[i]) / layerCount)};
}

#if defined(PHOSMIRA_AVX)
// A mask of four double lanes as four 32-bit lanes (all ones where true).
PHOSMIRA_TARGET_AVX __attribute__((always_inline)) inline __m128i narrowMask(__m256d m) {
  const __m128 a = _mm_castpd_ps(_mm256_castpd256_pd128(m));
  const __m128 b = _mm_castpd_ps(_mm256_extractf128_pd(m, 1));
  return _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
}

// The pixels reached along one axis by four centres c within (-2^22, 2^22) at reach `reach`, as
// reachedPixels's exact path finds them: first and last per lane, in double the same operations
// (truncation, then a step down or up where the truncated value lies above or below).
PHOSMIRA_TARGET_AVX __attribute__((always_inline)) inline void reachedPixelsFour(__m128 c, float reach, int32_t size,
                                                                                 __m128i& first, __m128i& last) {
  const __m256d centre = _mm256_cvtps_pd(c);
  const __m256d r = _mm256_set1_pd(static_cast<double>(reach));
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d low = _mm256_sub_pd(_mm256_sub_pd(centre, r), half);
  const __m256d high = _mm256_sub_pd(_mm256_add_pd(centre, r), half);
  const __m128i lowInt = _mm256_cvttpd_epi32(low);
  const __m128i highInt = _mm256_cvttpd_epi32(high);
  const __m128i above = narrowMask(_mm256_cmp_pd(_mm256_cvtepi32_pd(lowInt), low, _CMP_GT_OQ));
  const __m128i below = narrowMask(_mm256_cmp_pd(_mm256_cvtepi32_pd(highInt), high, _CMP_LT_OQ));
  const __m128i one = _mm_set1_epi32(1);
  // floor(low) + 1 and ceil(high) - 1, clamped to the raster.
  first = _mm_max_epi32(_mm_setzero_si128(), _mm_add_epi32(_mm_add_epi32(lowInt, above), one));
  last = _mm_min_epi32(_mm_set1_epi32(size - 1), _mm_sub_epi32(_mm_sub_epi32(highInt, below), one));
}

// The runs of positions p, p + 1, ... of a stroke up to end, each holding the stroke's first
// layerCount kept layers (firstLayer on, widest reach `reach`), four positions at a time (the last
// group's lanes from end on left out) with the operations of strokePosition, boundsInRange and
// addRun. Returns the first position it did not take: end, or the first of a group with a centre
// that needs the scalar path (bounds that leave the integer range, or a centre too far out for the
// exact bounds).
PHOSMIRA_TARGET_AVX int64_t addStrokeRunsFour(CentreRuns& out, const StrokeSplats& s, int64_t p, int64_t end,
                                              size_t firstLayer, int32_t layerCount, float reach, bool clamped,
                                              int32_t width, int32_t height) {
  const __m128 n = _mm_set1_ps(s.n);
  const __m128 x0 = _mm_set1_ps(s.x0), y0 = _mm_set1_ps(s.y0);
  const __m128 dx = _mm_set1_ps(s.x1 - s.x0), dy = _mm_set1_ps(s.y1 - s.y0);
  const __m128 r = _mm_set1_ps(reach);
  const __m128 intLow = _mm_set1_ps(kIntLow), intHigh = _mm_set1_ps(kIntHigh);
  const __m128 exactBelow = _mm_set1_ps(4194304.0f);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  // Positions stay below 2^24 (see planStroke), so they convert exactly from 32 bits.
  for (; p < end; p += 4) {
    // Lanes at or past end (a last group of fewer than four) take no part.
    const int present = end - p >= 4 ? 0xF : (1 << static_cast<int>(end - p)) - 1;
    const __m128i positions = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(p)), _mm_setr_epi32(0, 1, 2, 3));
    const __m128 k = _mm_cvtepi32_ps(positions);
    const __m128 t = _mm_div_ps(_mm_add_ps(k, _mm_set1_ps(0.5f)), n);
    const __m128 x = _mm_add_ps(x0, _mm_mul_ps(t, dx));
    const __m128 y = _mm_add_ps(y0, _mm_mul_ps(t, dy));
    __m128 ok = _mm_and_ps(_mm_cmpge_ps(_mm_sub_ps(x, r), intLow), _mm_cmplt_ps(_mm_add_ps(x, r), intHigh));
    ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmpge_ps(_mm_sub_ps(y, r), intLow), _mm_cmplt_ps(_mm_add_ps(y, r), intHigh)));
    ok = _mm_and_ps(ok, _mm_cmplt_ps(_mm_add_ps(_mm_and_ps(x, magnitude), r), exactBelow));
    ok = _mm_and_ps(ok, _mm_cmplt_ps(_mm_add_ps(_mm_and_ps(y, magnitude), r), exactBelow));
    if ((_mm_movemask_ps(ok) & present) != present) return p;
    __m128i xFirst, xLast, yFirst, yLast;
    reachedPixelsFour(x, reach, width, xFirst, xLast);
    reachedPixelsFour(y, reach, height, yFirst, yLast);
    const int missed = _mm_movemask_ps(_mm_castsi128_ps(
                           _mm_or_si128(_mm_cmpgt_epi32(xFirst, xLast), _mm_cmpgt_epi32(yFirst, yLast)))) |
                       (0xF & ~present);
    if (missed == 0xF) continue;
    alignas(16) float xs[4], ys[4];
    alignas(16) int32_t bounds[4][4];
    _mm_store_ps(xs, x);
    _mm_store_ps(ys, y);
    _mm_store_si128(reinterpret_cast<__m128i*>(bounds[0]), xFirst);
    _mm_store_si128(reinterpret_cast<__m128i*>(bounds[1]), xLast);
    _mm_store_si128(reinterpret_cast<__m128i*>(bounds[2]), yFirst);
    _mm_store_si128(reinterpret_cast<__m128i*>(bounds[3]), yLast);
    for (int lane = 0; lane < 4; ++lane) {
      if (missed & (1 << lane)) continue;
      appendRun(out, firstLayer, layerCount, clamped, xs[lane], ys[lane], bounds[0][lane], bounds[1][lane],
                bounds[2][lane], bounds[3][lane]);
    }
  }
  return end;
}
#endif

// The positions of a stroke holding every layer and the layers of the last one when fewer:
// count / layerCount and count % layerCount. A frame divides twice per stroke: by a layer count
// known at compile time (a multiplication) for the counts a stroke has, in 32 bits where the
// count allows (a 64-bit division costs several times as much).
struct StrokeShape {
  int64_t full;
  int32_t lastLayers;

  int64_t positions() const { return full + (lastLayers > 0 ? 1 : 0); }
};
template <class Layers>
StrokeShape shapeBy(size_t count, Layers layers) {
  if (count <= std::numeric_limits<uint32_t>::max()) {
    const auto c = static_cast<uint32_t>(count);
    const auto divisor = static_cast<uint32_t>(layers);
    return StrokeShape{static_cast<int64_t>(c / divisor), static_cast<int32_t>(c % divisor)};
  }
  const auto divisor = static_cast<size_t>(layers);
  return StrokeShape{static_cast<int64_t>(count / divisor), static_cast<int32_t>(count % divisor)};
}
__attribute__((always_inline)) inline StrokeShape shapeOf(size_t count, int32_t layerCount) {
  static_assert(kBodyLayerCount == 5, "one case per layer count a stroke may have");
  switch (layerCount) {
    case 1: return shapeBy(count, std::integral_constant<uint32_t, 1>{});
    case 2: return shapeBy(count, std::integral_constant<uint32_t, 2>{});
    case 3: return shapeBy(count, std::integral_constant<uint32_t, 3>{});
    case 4: return shapeBy(count, std::integral_constant<uint32_t, 4>{});
    case 5: return shapeBy(count, std::integral_constant<uint32_t, 5>{});
    default: return shapeBy(count, static_cast<uint32_t>(layerCount));
  }
}

// The runs of the strokes' positions from `from` up to `to`: one run per position, whose layers
// are its stroke's, stored once per stroke. The same runs as collectRuns finds in the list the
// strokes stand for, except that two positions at one centre make two runs, which add the same
// light in the same order.
template <class Strokes>
CentreRuns collectStrokeRuns(const Strokes& strokes, StrokeCursor from, StrokeCursor to,
                             int32_t width, int32_t height, bool wide) {
  CentreRuns out;
  // At most one run per position and the layers of each stroke once (positions whose own lists
  // are needed are rare enough to grow the list).
  size_t positions = 0, layers = 0;
  for (size_t i = from.stroke; i < strokes.size() && i <= to.stroke; ++i) {
    const StrokeSplats& s = strokeAt(strokes, i);
    const int32_t layerCount = std::clamp(s.layerCount, 1, kBodyLayerCount);
    const StrokeShape shape = shapeOf(s.count, layerCount);
    positions += static_cast<size_t>(shape.positions());
    layers += static_cast<size_t>(layerCount);
  }
  out.reserve(positions, layers, height);
  // The last colour of each layer slot (as blue, green, red from the list) and its layer values;
  // NaN matches no colour.
  float paletteColour[kBodyLayerCount][3];
  std::fill(&paletteColour[0][0], &paletteColour[0][0] + kBodyLayerCount * 3, std::numeric_limits<float>::quiet_NaN());
  Layer paletteLayer[kBodyLayerCount] = {};
  for (size_t i = from.stroke; i < strokes.size() && i <= to.stroke; ++i) {
    const StrokeSplats& s = strokeAt(strokes, i);
    if (s.layerCount < 1 || s.layerCount > kBodyLayerCount) continue;
    const size_t layerCount = static_cast<size_t>(s.layerCount);
    const StrokeShape shape = shapeOf(s.count, s.layerCount);
    const int64_t full = shape.full;  // positions with every layer
    const int32_t lastLayers = shape.lastLayers;
    const int64_t first = i == from.stroke ? from.position : 0;
    const int64_t end = i == to.stroke ? to.position : shape.positions();
    if (first >= end) continue;

    // The layers that add light, once for the stroke, gathered here and appended at once; kept of
    // them and the reach of the widest, and lastKept and lastWidest among the first lastLayers
    // (what the last position draws when it holds fewer).
    const size_t firstLayer = out.layers.size();
    const size_t runsBefore = out.runs.size();
    Layer strokeLayers[kBodyLayerCount];
    int32_t kept = 0, lastKept = 0;
    float widest = 0.0f, lastWidest = 0.0f;
    // One flag for all the stroke's positions: the clamp changes nothing for weights in (0, 1].
    bool clamped = false;
    for (size_t j = 0; j < layerCount; ++j) {
      if (addsLight(s.weight[j], s.diameter[j])) {
        // Strokes of one pass share their palette: the colour of a layer is divided out again
        // only when it differs from the last stroke's.
        if (std::memcmp(s.colour[j], paletteColour[j], sizeof(paletteColour[j])) != 0) {
          const Layer c = makeLayer(0.0f, 0.0f, s.colour[j][0], s.colour[j][1], s.colour[j][2]);
          std::memcpy(paletteColour[j], s.colour[j], sizeof(paletteColour[j]));
          paletteLayer[j] = c;
        }
        Layer l = paletteLayer[j];
        l.reach = splatReach(s.diameter[j]);
        l.weight = s.weight[j];
        strokeLayers[kept++] = l;
        widest = std::max(widest, l.reach);
        clamped = clamped || !(l.weight <= 1.0f);
      }
      if (static_cast<int32_t>(j) + 1 == lastLayers) {
        lastKept = kept;
        lastWidest = widest;
      }
    }
    if (kept == 0) continue;
    // Room is reserved for every stroke's layers: appended one by one, without a call to copy a
    // few bytes.
    for (int32_t j = 0; j < kept; ++j) out.layers.push_back(strokeLayers[j]);
    for (int64_t p = first; p < end; ++p) {
#if defined(PHOSMIRA_AVX)
      // Positions holding every layer four at a time; the scalar loop takes a last position
      // holding fewer, and a group of four the vector path leaves.
      if (wide && p < std::min(end, full)) {
        p = addStrokeRunsFour(out, s, p, std::min(end, full), firstLayer, kept, widest, clamped, width, height);
        if (p >= end) break;
      }
#else
      (void)wide;
#endif
      const int32_t keptHere = p < full ? kept : lastKept;
      const float widestHere = p < full ? widest : lastWidest;
      if (keptHere == 0) continue;
      float x = 0.0f, y = 0.0f;
      strokePosition(s, p, x, y);
      // Bounds are monotone in the reach: when the widest layer's are in range, every layer's are.
      if (boundsInRange(x, y, widestHere)) {
        addRun(out, firstLayer, keptHere, widestHere, clamped, x, y, width, height);
        continue;
      }
      // Some layers' bounds leave the integer range: the others get a list of their own.
      const size_t own = out.layers.size();
      int32_t ownCount = 0;
      float ownReach = 0.0f;
      for (int32_t j = 0; j < keptHere; ++j) {
        const Layer l = out.layers[firstLayer + static_cast<size_t>(j)];
        if (!boundsInRange(x, y, l.reach)) continue;
        out.layers.push_back(l);
        ++ownCount;
        ownReach = std::max(ownReach, l.reach);
      }
      if (ownCount == 0 || !addRun(out, own, ownCount, ownReach, clamped, x, y, width, height)) {
        out.layers.resize(own);
      }
    }
    // A stroke that reaches no pixel keeps no layers (nor, then, any list of its own).
    if (out.runs.size() == runsBefore) out.layers.resize(firstLayer);
  }
  return out;
}

#if defined(PHOSMIRA_AVX)
// A run of one or two groups of four columns (placed so that a group never straddles a tile)
// added to its rows in tile row ty, as the row kernels add it: two rows at a time while two are
// left in the tile row, a last row alone (its two groups as eight columns when they share a tile).
template <bool kClamped>
PHOSMIRA_TARGET_AVX inline void accumulateNarrowRun(LightTiles& light, const CentreRun& run, const Layer* layers,
                                                    int32_t ty, SpareTiles& spare) {
  constexpr int32_t kColumns = LightTiles::kColumns;
  constexpr int32_t kRows = LightTiles::kRows;
  constexpr size_t kRowFloats = LightTiles::kRowFloats;
  const int32_t layerCount = run.layerCount;
  const bool two = run.x1 - run.x0 >= 4;
  const int32_t tx0 = run.x0 / kColumns, tx1 = (run.x0 + 4) / kColumns;
  const bool shared = two && tx0 == tx1;
  const __m256 dxSquared = columnOffsetsSquared(run.x0, run.x);
  const __m256 pair0 = groupOffsetsSquared<0>(dxSquared), pair1 = groupOffsetsSquared<1>(dxSquared);
  float* group0 = tileAt(light, tx0, ty, spare) + static_cast<size_t>(run.x0 - tx0 * kColumns);
  float* group1 = two ? tileAt(light, tx1, ty, spare) + static_cast<size_t>(run.x0 + 4 - tx1 * kColumns) : nullptr;
  const int32_t rowEnd = std::min(run.y1, ty * kRows + kRows - 1);
  int32_t py = std::max(run.y0, ty * kRows);
  auto rowAt = [&](float* group, int32_t y) { return group + static_cast<size_t>(y - ty * kRows) * kRowFloats; };
  if (two) {
    // Both groups of each pair of rows together.
    for (; py < rowEnd; py += 2) {
      const __m256 dy2 = rowPairOffsetsSquared(py, run.y);
      float* a = rowAt(group0, py);
      float* b = rowAt(group1, py);
      addNarrowPairs<kClamped>(a, a + kRowFloats, pair0, dy2, b, b + kRowFloats, pair1, dy2, layers, layerCount);
    }
  } else {
    // Two pairs of rows together while four rows are left, then a pair.
    for (; py + 2 < rowEnd; py += 4) {
      float* a = rowAt(group0, py);
      float* b = rowAt(group0, py + 2);
      addNarrowPairs<kClamped>(a, a + kRowFloats, pair0, rowPairOffsetsSquared(py, run.y), b, b + kRowFloats, pair0,
                               rowPairOffsetsSquared(py + 2, run.y), layers, layerCount);
    }
    for (; py < rowEnd; py += 2) {
      float* a = rowAt(group0, py);
      addLayersToPair<false, kClamped>(a, a + kRowFloats,
                                       distancesFromSquares(pair0, rowPairOffsetsSquared(py, run.y)), kReachesAll,
                                       layers, layerCount);
    }
  }
  if (py == rowEnd) {
    const float dy = (static_cast<float>(py) + 0.5f) - run.y;
    const __m256 dy2 = _mm256_set1_ps(dy * dy);
    const size_t rowOffset = static_cast<size_t>(py - ty * kRows) * kRowFloats;
    if (shared) {
      addLayersToEight<false, kClamped>(group0 + rowOffset, distancesFromSquares(dxSquared, dy2), kReachesAll,
                                        layers, layerCount);
    } else {
      addLayersToFour<false, kClamped>(group0 + rowOffset, distancesFromSquares(dxSquared, dy2), kReachesAll,
                                       layers, layerCount);
      if (two) {
        addLayersToFour<false, kClamped>(group1 + rowOffset, distancesFromSquares(pair1, dy2), kReachesAll,
                                         layers, layerCount);
      }
    }
  }
}
#endif

// Adds the light of every piece's runs, in order, to the pixels of tile row ty. kPairs:
// eight-lane vectors (AVX) take rows two at a time, and a row left alone eight columns at a time;
// otherwise four lanes (SSE2) take a row four columns at a time.
template <bool kPairs>
__attribute__((always_inline)) inline void accumulatePiecesWith(LightTiles& light,
                                                                const std::vector<CentreRuns>& pieces, int32_t ty,
                                                                SpareTiles& spare) {
  constexpr int32_t kColumns = LightTiles::kColumns;
  constexpr int32_t kRows = LightTiles::kRows;
  constexpr size_t kRowFloats = LightTiles::kRowFloats;
  for (const CentreRuns& piece : pieces) {
    for (const RunRange range : piece.rowRanges[static_cast<size_t>(ty)]) {
      for (uint32_t index = range.first; index < range.end; ++index) {
        const CentreRun& run = piece.runs[index];
        const Layer* runLayers = piece.layers.data() + run.firstLayer;
#if defined(PHOSMIRA_VEC4)
        // The four-lane path takes its layers as vectors, built once for the run's rows.
        LayerVectors runVectors[kMaxLayers];
        if constexpr (!kPairs) {
          for (int32_t j = 0; j < run.layerCount; ++j) runVectors[j] = toVectors(runLayers[j]);
        }
#else
        const Layer* runVectors = runLayers;
#endif
#if defined(PHOSMIRA_AVX)
        if constexpr (kPairs) {
          if (run.x1 - run.x0 < kNarrowColumns) {
            if (run.clamped) {
              accumulateNarrowRun<true>(light, run, runLayers, ty, spare);
            } else {
              accumulateNarrowRun<false>(light, run, runLayers, ty, spare);
            }
            continue;
          }
        }
#endif
        const int32_t rowEnd = std::min(run.y1, ty * kRows + kRows - 1);
        for (int32_t py = std::max(run.y0, ty * kRows); py <= rowEnd;) {
          const float dy = (static_cast<float>(py) + 0.5f) - run.y;
          const size_t rowOffset = static_cast<size_t>(py - ty * kRows) * kRowFloats;
          // With AVX two rows at once while two are left in the tile row, else one.
          const bool pair = kPairs && py < rowEnd;
          for (int32_t tx = run.x0 / kColumns; tx <= run.x1 / kColumns; ++tx) {
            const int32_t left = tx * kColumns;
            const int32_t c0 = std::max(run.x0, left);
            const int32_t c1 = std::min(run.x1, left + kColumns - 1);
            float* p = tileAt(light, tx, ty, spare) + rowOffset + static_cast<size_t>(c0 - left);
#if defined(PHOSMIRA_AVX)
            if constexpr (kPairs) {
              if (pair) {
                const float dyNext = (static_cast<float>(py + 1) + 0.5f) - run.y;
                accumulateRowPair(p, p + kRowFloats, c0, c1, run.x, dy, dyNext, runLayers, run.layerCount);
              } else {
                accumulateRowEight(p, c0, c1, run.x, dy, runLayers, run.layerCount);
              }
            } else {
              accumulateRow(p, c0, c1, run.x, dy, runLayers, runVectors, run.layerCount);
            }
#else
            accumulateRow(p, c0, c1, run.x, dy, runLayers, runVectors, run.layerCount);
#endif
          }
          py += pair ? 2 : 1;
        }
      }
    }
  }
}

#if defined(PHOSMIRA_AVX)
// The eight-lane path compiled for AVX as a whole, so that the row kernels are inlined into it.
PHOSMIRA_TARGET_AVX void accumulatePiecesAvx(LightTiles& light, const std::vector<CentreRuns>& pieces, int32_t ty,
                                             SpareTiles& spare) {
  accumulatePiecesWith<true>(light, pieces, ty, spare);
}
#endif

void accumulatePieces(LightTiles& light, const std::vector<CentreRuns>& pieces, int32_t ty, SpareTiles& spare,
                      bool pairs) {
#if defined(PHOSMIRA_AVX)
  if (pairs) {
    accumulatePiecesAvx(light, pieces, ty, spare);
    return;
  }
#else
  (void)pairs;  // no eight-lane path without AVX
#endif
  accumulatePiecesWith<false>(light, pieces, ty, spare);
}

// The light of work holding `total` splats: collect(first, end) gives the runs of splats
// first .. end - 1 in list order.
template <class Collect>
LightTiles accumulateAndResolve(const KtrGPUParams& params, size_t total, int threads, bool wide,
                                const TileRowSink& sink, int sinkThreads, FrameWorkers* workers, Collect&& collect) {
  LightTiles light;
  const int32_t width = blockSize(params.width);
  const int32_t height = blockSize(params.height);
  if (width < 1 || height < 1) return light;
  light.width = width;
  light.height = height;
  light.tilesX = (width - 1) / LightTiles::kColumns + 1;
  light.tilesY = (height - 1) / LightTiles::kRows + 1;
  light.tiles.resize(static_cast<size_t>(light.tilesX) * static_cast<size_t>(light.tilesY));

  // First the runs of splats at one centre with the layers that may add light and the pixels they
  // reach, from contiguous pieces of the list, a few per thread; then the pixels, split by tile
  // rows over the threads, every piece's runs in list order. A centre split between two pieces makes
  // two runs, which add the same light in the same order as one.
  const size_t splatsPerThread = 8000;
  const int n = threads > 0 ? std::min<int>(threads, light.tilesY) : bandThreads(light.tilesY, total, splatsPerThread);
  const int pieceCount = piecesForThreads(n);
  std::vector<CentreRuns> pieces(static_cast<size_t>(pieceCount));
#if defined(PHOSMIRA_AVX)
  const bool pairs = wide && cpuHasAvx();
#else
  const bool pairs = false;
#endif
  forEachPieceOnThreads(n, pieceCount, [&](int k) {
    const Piece piece = pieceOf(total, k, pieceCount);
    CentreRuns runs = collect(piece.first, piece.end, width, height, pairs);
    runs.closeRange(static_cast<uint32_t>(runs.runs.size()));
    pieces[static_cast<size_t>(k)] = std::move(runs);
  }, workers);
  // The light on at least as many threads as the sink's work is worth (any number gives the same
  // bits); each takes the next tile row not yet taken, makes it, resolves it and hands it to the
  // sink. A tile row handed to the sink is done with: its tiles are filled again for the thread's
  // next tile row, while they are in cache.
  const int lightThreads = sink ? std::max(n, std::min(sinkThreads, light.tilesY)) : n;
  const bool resolve = !(sink && sink.resolves);
  runOnThreadsByPiece(lightThreads, light.tilesY, [&](auto next) {
    SpareTiles spare;
    for (int32_t ty; (ty = next()) >= 0;) {
      accumulatePieces(light, pieces, ty, spare, pairs);
      if (resolve) {
        for (int32_t tx = 0; tx < light.tilesX; ++tx) {
          float* t = light.tiles[light.slot(tx, ty)].get();
          if (t) resolveValues(t, LightTiles::kFloats, wide);
        }
      }
      if (sink) {
        sink(light, ty);
        for (int32_t tx = 0; tx < light.tilesX; ++tx) {
          std::unique_ptr<float[]>& t = light.tiles[light.slot(tx, ty)];
          if (t) spare.push_back(std::move(t));
        }
      }
    }
  }, workers);
  return light;
}

}  // namespace

LightTiles splatAndResolveTiles(const KtrGPUParams& params, const std::vector<KtrAccumPoint>& splats, int threads,
                                bool wide) {
  return accumulateAndResolve(params, splats.size(), threads, wide, TileRowSink{}, 1, nullptr,
                              [&](size_t first, size_t end, int32_t width, int32_t height, bool) {
                                return collectRuns(splats, first, end, width, height);
                              });
}

namespace {

template <class Strokes>
LightTiles splatAndResolveStrokeList(const KtrGPUParams& params, const Strokes& strokes, int threads, bool wide,
                                     const TileRowSink& sink, int sinkThreads, FrameWorkers* workers) {
  std::vector<size_t> starts(strokes.size() + 1, 0);
  for (size_t i = 0; i < strokes.size(); ++i) starts[i + 1] = starts[i] + strokeAt(strokes, i).count;
  return accumulateAndResolve(params, starts.back(), threads, wide, sink, sinkThreads, workers,
                              [&](size_t first, size_t end, int32_t width, int32_t height, bool four) {
                                return collectStrokeRuns(strokes, cursorAt(strokes, starts, first),
                                                         cursorAt(strokes, starts, end), width, height, four);
                              });
}

}  // namespace

LightTiles splatAndResolveStrokeTiles(const KtrGPUParams& params, const std::vector<StrokeSplats>& strokes,
                                      int threads, bool wide, const TileRowSink& sink, int sinkThreads,
                                      FrameWorkers* workers) {
  return splatAndResolveStrokeList(params, strokes, threads, wide, sink, sinkThreads, workers);
}

LightTiles splatAndResolveStrokeTiles(const KtrGPUParams& params, const PlannedStrokes& strokes, int threads,
                                      bool wide, const TileRowSink& sink, int sinkThreads, FrameWorkers* workers) {
  return splatAndResolveStrokeList(params, strokes.strokes, threads, wide, sink, sinkThreads, workers);
}

void expandLightTiles(const LightTiles& light, std::vector<float>& resolved) {
  const size_t rowFloats = static_cast<size_t>(light.width) * 3;
  resolved.assign(rowFloats * static_cast<size_t>(light.height), 0.0f);
  for (int32_t ty = 0; ty < light.tilesY; ++ty) {
    for (int32_t tx = 0; tx < light.tilesX; ++tx) {
      const float* t = light.tile(tx, ty);
      if (!t) continue;
      const int32_t left = tx * LightTiles::kColumns;
      const size_t count = static_cast<size_t>(std::min(LightTiles::kColumns, light.width - left));
      const int32_t rows = std::min(LightTiles::kRows, light.height - ty * LightTiles::kRows);
      for (int32_t r = 0; r < rows; ++r) {
        const size_t y = static_cast<size_t>(ty) * LightTiles::kRows + static_cast<size_t>(r);
        const float* planes = t + static_cast<size_t>(r) * LightTiles::kRowFloats;
        float* out = resolved.data() + y * rowFloats + static_cast<size_t>(left) * 3;
        for (size_t c = 0; c < count; ++c) {
          out[c * 3] = planes[c];
          out[c * 3 + 1] = planes[kGreen + c];
          out[c * 3 + 2] = planes[kBlue + c];
        }
      }
    }
  }
}

void splatAndResolve(const KtrGPUParams& params, const std::vector<KtrAccumPoint>& splats,
                     std::vector<float>& resolved, int threads, bool wide) {
  expandLightTiles(splatAndResolveTiles(params, splats, threads, wide), resolved);
}

}  // namespace phosmira
