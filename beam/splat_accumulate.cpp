// Float accumulation of the splat list and the phosphor resolve (splatAndResolveTiles,
// splatAndResolve).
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
// - Tile rows are split over threads; a pixel belongs to one thread, which adds its splats in list
//   order, so the light does not depend on the number of threads.
// - Light only lands in tiles that a splat reached; no other tile is allocated, cleared, resolved
//   or read: its light is 0, which resolves to 0.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "beam/cpu_render.h"
#include "beam/cpu_simd.h"
#include "beam/parallel_bands.h"
#include "beam/splat_math.h"

namespace phosmira {

namespace {

// Splats at one centre accumulated together; longer runs are split, which keeps the order.
constexpr int32_t kMaxLayers = 16;
// Box bounds beyond these leave the int32 range, and such a splat adds nothing.
constexpr float kIntLow = -2147483648.0f;
constexpr float kIntHigh = 2147483648.0f;

struct Layer {
  float reach, weight, red, green, blue;
};

#if defined(PHOSMIRA_SSE2)
struct LayerVectors {
  __m128 reach, weight, red, green, blue;
};
#endif

// The splats at one centre that may add light: layers [firstLayer, firstLayer + layerCount) of the
// frame's layer list, reaching columns x0..x1 (whole groups of four) and rows y0..y1.
struct CentreRun {
  size_t firstLayer;
  int32_t layerCount;
  float x, y;
  int32_t x0, x1, y0, y1;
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

bool sameCentre(const KtrAccumPoint& a, const KtrAccumPoint& b) {
  return std::memcmp(&a.x, &b.x, sizeof(float)) == 0 && std::memcmp(&a.y, &b.y, sizeof(float)) == 0;
}

// The layers of one centre (x, y) in one row: columns x0..x1 of row, which lies dy = (py + 0.5) - y
// below the centre. Per pixel and channel, layer by layer: v += a * colour with
// a = clamp(clamp(reach - d, 0, 1) * weight, 0, 1) and d = sqrt(dx^2 + dy^2), dx = (px + 0.5) - x.
// A layer is skipped for four pixels when each lies at least its reach away along one axis: it
// would add exactly +0 there. The SSE2 path gives the same bits as the scalar one (splatDistance,
// splatAlpha): every operation is correctly rounded and max/min pick the same operand as the
// comparisons of clampLowFirst.
void accumulatePixel(float* p, int32_t px, float x, float dySquared, const Layer* layers, int32_t layerCount) {
  const float distance = splatDistance(px, x, dySquared);
  for (int32_t j = 0; j < layerCount; ++j) {
    const Layer& l = layers[j];
    const float a = splatAlpha(l.reach, distance, l.weight);
    p[0] += a * l.red;
    p[1] += a * l.green;
    p[2] += a * l.blue;
  }
}

#if defined(PHOSMIRA_SSE2)
// p points at pixel x0 of the row; the pixels x0 .. x1 follow it contiguously.
void accumulateRow(float* p, int32_t x0, int32_t x1, float x, float dy, const Layer* layers,
                   const LayerVectors* vectors, int32_t layerCount) {
  const float dySquared = dy * dy;
  const float absDy = fabsf(dy);
  const __m128 dy2 = _mm_set1_ps(dySquared);
  const __m128 centreX = _mm_set1_ps(x);
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 four = _mm_set1_ps(4.0f);
  const __m128 zero = _mm_setzero_ps();
  const __m128 one = _mm_set1_ps(1.0f);
  // Column numbers as floats are exact (below 2^24), so dx matches the scalar (px + 0.5) - x lane
  // by lane.
  __m128 columns = _mm_add_ps(_mm_set1_ps(static_cast<float>(x0)), _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f));
  int32_t px = x0;
  for (; px + 3 <= x1; px += 4, p += 12, columns = _mm_add_ps(columns, four)) {
    const __m128 dx = _mm_sub_ps(_mm_add_ps(columns, half), centreX);
    const __m128 distance = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), dy2));
    // dx grows with the column: the nearest of the four is an end, or 0 when they straddle x.
    const float first = _mm_cvtss_f32(dx);
    const float last = _mm_cvtss_f32(_mm_shuffle_ps(dx, dx, _MM_SHUFFLE(3, 3, 3, 3)));
    const float nearest = std::max(absDy, first >= 0.0f ? first : (last <= 0.0f ? -last : 0.0f));

    // Four interleaved pixels r g b r | g b r g | b r g b to three channel vectors.
    const __m128 m0 = _mm_loadu_ps(p), m1 = _mm_loadu_ps(p + 4), m2 = _mm_loadu_ps(p + 8);
    const __m128 m12 = _mm_shuffle_ps(m1, m2, _MM_SHUFFLE(1, 1, 2, 2));
    __m128 r = _mm_shuffle_ps(m0, m12, _MM_SHUFFLE(2, 0, 3, 0));
    __m128 g = _mm_shuffle_ps(_mm_shuffle_ps(m0, m1, _MM_SHUFFLE(0, 0, 1, 1)),
                              _mm_shuffle_ps(m1, m2, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
    __m128 b = _mm_shuffle_ps(_mm_shuffle_ps(m0, m1, _MM_SHUFFLE(1, 1, 2, 2)), m2, _MM_SHUFFLE(3, 0, 2, 0));
    for (int32_t j = 0; j < layerCount; ++j) {
      if (layers[j].reach <= nearest) continue;
      const LayerVectors& l = vectors[j];
      const __m128 coverage = _mm_min_ps(_mm_max_ps(_mm_sub_ps(l.reach, distance), zero), one);
      const __m128 a = _mm_min_ps(_mm_max_ps(_mm_mul_ps(coverage, l.weight), zero), one);
      r = _mm_add_ps(r, _mm_mul_ps(a, l.red));
      g = _mm_add_ps(g, _mm_mul_ps(a, l.green));
      b = _mm_add_ps(b, _mm_mul_ps(a, l.blue));
    }
    // And back to r g b r | g b r g | b r g b.
    const __m128 o0 = _mm_shuffle_ps(_mm_shuffle_ps(r, g, _MM_SHUFFLE(0, 0, 0, 0)),
                                     _mm_shuffle_ps(b, r, _MM_SHUFFLE(1, 1, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 o1 = _mm_shuffle_ps(_mm_shuffle_ps(g, b, _MM_SHUFFLE(1, 1, 1, 1)),
                                     _mm_shuffle_ps(r, g, _MM_SHUFFLE(2, 2, 2, 2)), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 o2 = _mm_shuffle_ps(_mm_shuffle_ps(b, r, _MM_SHUFFLE(3, 3, 2, 2)),
                                     _mm_shuffle_ps(g, b, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
    _mm_storeu_ps(p, o0);
    _mm_storeu_ps(p + 4, o1);
    _mm_storeu_ps(p + 8, o2);
  }
  for (; px <= x1; ++px, p += 3) accumulatePixel(p, px, x, dySquared, layers, layerCount);
}
#else
void accumulateRow(float* p, int32_t x0, int32_t x1, float x, float dy, const Layer* layers,
                   const Layer* /*vectors*/, int32_t layerCount) {
  for (int32_t px = x0; px <= x1; ++px, p += 3) accumulatePixel(p, px, x, dy * dy, layers, layerCount);
}
#endif

// The runs of splats first .. end - 1 of the list, with their layers.
struct CentreRuns {
  std::vector<Layer> layers;
  std::vector<CentreRun> runs;
};

CentreRuns collectRuns(const std::vector<KtrAccumPoint>& splats, size_t first, size_t end, int32_t width,
                       int32_t height) {
  CentreRuns out;
  out.layers.reserve(end - first);
  size_t centres = end > first ? 1 : 0;  // an upper bound of the runs: splats starting a new centre
  for (size_t i = first + 1; i < end; ++i) centres += sameCentre(splats[i], splats[i - 1]) ? 0 : 1;
  out.runs.reserve(centres + (end - first) / kMaxLayers);
  std::vector<Layer>& layers = out.layers;
  while (first < end) {
    const KtrAccumPoint& centre = splats[first];
    size_t last = first + 1;
    while (last < end && last - first < static_cast<size_t>(kMaxLayers) && sameCentre(splats[last], centre)) ++last;

    // The layers that may add light, in list order. A splat whose box bounds leave the integer
    // range (or are NaN) adds nothing; one whose box merely misses the raster is kept, as it adds
    // exactly +0 to every raster pixel (all lie outside its reach).
    const size_t firstLayer = layers.size();
    int32_t layerCount = 0;
    float maxReach = 0.0f;
    for (size_t i = first; i < last; ++i) {
      const KtrAccumPoint& s = splats[i];
      if (!(s.weight > 0.0f) || !(s.diameter > 0.0f)) continue;
      const float reach = splatReach(s.diameter);
      if (!(s.x - reach >= kIntLow && s.x + reach < kIntHigh && s.y - reach >= kIntLow && s.y + reach < kIntHigh)) {
        continue;
      }
      layers.push_back(Layer{reach, s.weight, clampLowFirst(s.red / 255.0f, 0.0f, 1.0f),
                             clampLowFirst(s.green / 255.0f, 0.0f, 1.0f), clampLowFirst(s.blue / 255.0f, 0.0f, 1.0f)});
      ++layerCount;
      maxReach = std::max(maxReach, reach);
    }
    first = last;
    // Boxes of one centre are nested: the widest holds every pixel any layer reaches.
    const SplatBox box = layerCount == 0 ? SplatBox{} : splatBox(centre.x, centre.y, maxReach, width, height);
    if (layerCount == 0 || box.empty()) {
      layers.resize(firstLayer);
      continue;
    }
    int32_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
    withinReach(box.x0, box.x1, centre.x, maxReach, x0, x1);
    withinReach(box.y0, box.y1, centre.y, maxReach, y0, y1);
    if (x1 < x0 || y1 < y0) {
      layers.resize(firstLayer);
      continue;
    }
    // Whole aligned groups of four columns, which never straddle a tile: the extra columns lie
    // beyond every layer's reach (they receive exactly +0) or past the raster's last column.
    // Written field by field into the list: a run built aside and copied in stalls on the copy.
    CentreRun& run = out.runs.emplace_back();
    run.firstLayer = firstLayer;
    run.layerCount = layerCount;
    run.x = centre.x;
    run.y = centre.y;
    run.x0 = x0 & ~3;
    run.x1 = x1 | 3;
    run.y0 = y0;
    run.y1 = y1;
  }
  return out;
}

// Resolves a tile's values in place; zeros stay zero.
void resolveTile(float* values) {
  constexpr size_t count = LightTiles::kFloats;
#if defined(PHOSMIRA_SSE2)
  static_assert(count % 4 == 0, "tiles resolve in groups of four values");
  const __m128 zero = _mm_setzero_ps();
  for (size_t i = 0; i < count; i += 4) {
    const int lit = _mm_movemask_ps(_mm_cmpneq_ps(_mm_loadu_ps(values + i), zero));
    if (lit == 0) continue;
    for (int k = 0; k < 4; ++k) {
      if (lit & (1 << k)) values[i + k] = resolvePhosphor(values[i + k]);
    }
  }
#else
  for (size_t i = 0; i < count; ++i) {
    if (values[i] != 0.0f) values[i] = resolvePhosphor(values[i]);
  }
#endif
}

// The tile holding pixel column tx * kColumns, row ty * kRows, allocated (all +0) on first use.
float* tileAt(LightTiles& light, int32_t tx, int32_t ty) {
  std::unique_ptr<float[]>& t =
      light.tiles[static_cast<size_t>(ty) * static_cast<size_t>(light.tilesX) + static_cast<size_t>(tx)];
  if (!t) t = std::make_unique<float[]>(LightTiles::kFloats);
  return t.get();
}

}  // namespace

LightTiles splatAndResolveTiles(const KtrGPUParams& params, const std::vector<KtrAccumPoint>& splats, int threads) {
  constexpr int32_t kColumns = LightTiles::kColumns;
  constexpr int32_t kRows = LightTiles::kRows;
  constexpr size_t kRowFloats = static_cast<size_t>(kColumns) * 3;
  LightTiles light;
  const int32_t width = blockSize(params.width);
  const int32_t height = blockSize(params.height);
  if (width < 1 || height < 1) return light;
  light.width = width;
  light.height = height;
  light.tilesX = (width - 1) / kColumns + 1;
  light.tilesY = (height - 1) / kRows + 1;
  light.tiles.resize(static_cast<size_t>(light.tilesX) * static_cast<size_t>(light.tilesY));

  // First the runs of splats at one centre with the layers that may add light and the pixels they
  // reach, from contiguous pieces of the list on each thread; then the pixels, split by tile rows
  // over the threads, every piece's runs in list order. A centre split between two pieces makes
  // two runs, which add the same light in the same order as one.
  const size_t total = splats.size();
  const size_t splatsPerThread = 8000;
  const int n = threads > 0 ? std::min<int>(threads, light.tilesY) : bandThreads(light.tilesY, total, splatsPerThread);
  std::vector<CentreRuns> pieces(static_cast<size_t>(n));
  runOnThreads(n, [&](int k, int count) {
    const size_t first = total * static_cast<size_t>(k) / static_cast<size_t>(count);
    const size_t end = total * static_cast<size_t>(k + 1) / static_cast<size_t>(count);
    pieces[static_cast<size_t>(k)] = collectRuns(splats, first, end, width, height);
  });
  runOnThreads(n, [&](int k, int count) {
    for (const CentreRuns& piece : pieces) {
      for (const CentreRun& run : piece.runs) {
        // The run's first tile row on this thread; none when that lies past its last row.
        const int32_t tyFirst = run.y0 / kRows;
        const int32_t tyOwned = tyFirst + ((k - tyFirst % count) % count + count) % count;
        if (tyOwned > run.y1 / kRows) continue;
        const Layer* runLayers = piece.layers.data() + run.firstLayer;
#if defined(PHOSMIRA_SSE2)
        LayerVectors runVectors[kMaxLayers];
        for (int32_t j = 0; j < run.layerCount; ++j) {
          const Layer& l = runLayers[j];
          runVectors[j] = LayerVectors{_mm_set1_ps(l.reach), _mm_set1_ps(l.weight), _mm_set1_ps(l.red),
                                       _mm_set1_ps(l.green), _mm_set1_ps(l.blue)};
        }
#else
        const Layer* runVectors = runLayers;
#endif
        const int32_t tx0 = run.x0 / kColumns, tx1 = run.x1 / kColumns;
        for (int32_t ty = tyOwned; ty <= run.y1 / kRows; ty += count) {
          const int32_t rowEnd = std::min(run.y1, ty * kRows + kRows - 1);
          for (int32_t py = std::max(run.y0, ty * kRows); py <= rowEnd; ++py) {
            const float dy = (static_cast<float>(py) + 0.5f) - run.y;
            const size_t rowOffset = static_cast<size_t>(py - ty * kRows) * kRowFloats;
            for (int32_t tx = tx0; tx <= tx1; ++tx) {
              const int32_t left = tx * kColumns;
              const int32_t c0 = std::max(run.x0, left);
              const int32_t c1 = std::min(run.x1, left + kColumns - 1);
              float* p = tileAt(light, tx, ty) + rowOffset + static_cast<size_t>(c0 - left) * 3;
              accumulateRow(p, c0, c1, run.x, dy, runLayers, runVectors, run.layerCount);
            }
          }
        }
      }
    }
    for (int32_t ty = k; ty < light.tilesY; ty += count) {
      for (int32_t tx = 0; tx < light.tilesX; ++tx) {
        std::unique_ptr<float[]>& t =
            light.tiles[static_cast<size_t>(ty) * static_cast<size_t>(light.tilesX) + static_cast<size_t>(tx)];
        if (t) resolveTile(t.get());
      }
    }
  });
  return light;
}

void expandLightTiles(const LightTiles& light, std::vector<float>& resolved) {
  const size_t rowFloats = static_cast<size_t>(light.width) * 3;
  resolved.assign(rowFloats * static_cast<size_t>(light.height), 0.0f);
  for (int32_t ty = 0; ty < light.tilesY; ++ty) {
    for (int32_t tx = 0; tx < light.tilesX; ++tx) {
      const float* t = light.tile(tx, ty);
      if (!t) continue;
      const int32_t left = tx * LightTiles::kColumns;
      const size_t count = static_cast<size_t>(std::min(LightTiles::kColumns, light.width - left)) * 3;
      const int32_t rows = std::min(LightTiles::kRows, light.height - ty * LightTiles::kRows);
      for (int32_t r = 0; r < rows; ++r) {
        const size_t y = static_cast<size_t>(ty) * LightTiles::kRows + static_cast<size_t>(r);
        std::memcpy(resolved.data() + y * rowFloats + static_cast<size_t>(left) * 3,
                    t + static_cast<size_t>(r) * LightTiles::kColumns * 3, count * sizeof(float));
      }
    }
  }
}

void splatAndResolve(const KtrGPUParams& params, const std::vector<KtrAccumPoint>& splats,
                     std::vector<float>& resolved, int threads) {
  expandLightTiles(splatAndResolveTiles(params, splats, threads), resolved);
}

}  // namespace phosmira
