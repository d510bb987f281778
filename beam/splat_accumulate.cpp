// Float accumulation of the splat list and the phosphor resolve (splatAndResolve).
//
// The result equals accumulating every splat over every pixel of its box in list order and then
// resolving every channel. The speed comes from three exact shortcuts:
// - A pixel whose centre lies at least reach away along one axis gets coverage exactly 0
//   (sqrtf(fl(a * a) + b) >= |a| for b >= 0), so only columns and rows within reach are visited.
// - Consecutive splats at the same centre (the layers of one position along the trace) share
//   their distances; their contributions are added per pixel in list order, as separate passes
//   would, and a layer adds exactly +0 wherever it does not reach.
// - Light only lands in tiles that a splat touched; everywhere else it is 0, which resolves to 0.
#include <algorithm>
#include <cstring>
#include <vector>

#include "beam/cpu_render.h"
#include "beam/splat_math.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define PHOSMIRA_SSE2 1
#endif

namespace phosmira {

namespace {

// Side of the square tiles in which touched pixels are tracked.
constexpr int32_t kTileSize = 16;
// Columns of one row processed together (a multiple of 4).
constexpr int32_t kRowRun = 16;
// Splats at one centre accumulated together; longer runs are split, which keeps the order.
constexpr int32_t kMaxLayers = 16;

struct Layer {
  float reach, weight, red, green, blue;
};

#if defined(PHOSMIRA_SSE2)
struct LayerVectors {
  __m128 reach, weight, red, green, blue;
};
#endif

// Signed size of a parameter-block dimension; values above the int32 range count as 0.
int32_t blockSize(uint32_t v) { return v <= 0x7FFFFFFFu ? static_cast<int32_t>(v) : 0; }

bool sameCentre(const KtrAccumPoint& a, const KtrAccumPoint& b) {
  return std::memcmp(&a.x, &b.x, sizeof(float)) == 0 && std::memcmp(&a.y, &b.y, sizeof(float)) == 0;
}

// Adds the layers to count <= kRowRun pixels of one row. channels: the interleaved red, green,
// blue of the first pixel; dxSquared readable to a multiple of 4 past count; absDx the |dx| of
// the columns; absDy the row's |dy|. Per pixel and channel, layer by layer:
// v += a * colour with a = clamp(clamp(reach - d, 0, 1) * weight, 0, 1).
// A layer is skipped for four pixels when each lies at least its reach away along one axis: it
// would add exactly +0 there. The SSE2 path gives the same bits as the scalar one: every
// operation is correctly rounded and max/min pick the same operand as the comparisons of
// clampLowFirst.
#if defined(PHOSMIRA_SSE2)
void accumulateRun(float* channels, const float* dxSquared, const float* absDx, int32_t count, float absDy,
                   float dySquared, const Layer* layers, const LayerVectors* vectors, int32_t layerCount) {
  alignas(16) float red[kRowRun], green[kRowRun], blue[kRowRun];
  const int32_t lanes = (count + 3) & ~3;
  for (int32_t k = 0; k < count; ++k) {
    red[k] = channels[3 * k];
    green[k] = channels[3 * k + 1];
    blue[k] = channels[3 * k + 2];
  }
  for (int32_t k = count; k < lanes; ++k) red[k] = green[k] = blue[k] = 0.0f;
  const __m128 dy2 = _mm_set1_ps(dySquared);
  const __m128 zero = _mm_setzero_ps();
  const __m128 one = _mm_set1_ps(1.0f);
  for (int32_t k = 0; k < lanes; k += 4) {
    float nearest = absDx[k];
    for (int32_t i = k + 1; i < std::min(k + 4, count); ++i) nearest = std::min(nearest, absDx[i]);
    nearest = std::max(nearest, absDy);
    const __m128 distance = _mm_sqrt_ps(_mm_add_ps(_mm_loadu_ps(dxSquared + k), dy2));
    __m128 r = _mm_load_ps(red + k), g = _mm_load_ps(green + k), b = _mm_load_ps(blue + k);
    for (int32_t j = 0; j < layerCount; ++j) {
      if (layers[j].reach <= nearest) continue;
      const LayerVectors& l = vectors[j];
      const __m128 coverage = _mm_min_ps(_mm_max_ps(_mm_sub_ps(l.reach, distance), zero), one);
      const __m128 a = _mm_min_ps(_mm_max_ps(_mm_mul_ps(coverage, l.weight), zero), one);
      r = _mm_add_ps(r, _mm_mul_ps(a, l.red));
      g = _mm_add_ps(g, _mm_mul_ps(a, l.green));
      b = _mm_add_ps(b, _mm_mul_ps(a, l.blue));
    }
    _mm_store_ps(red + k, r);
    _mm_store_ps(green + k, g);
    _mm_store_ps(blue + k, b);
  }
  for (int32_t k = 0; k < count; ++k) {
    channels[3 * k] = red[k];
    channels[3 * k + 1] = green[k];
    channels[3 * k + 2] = blue[k];
  }
}
#else
void accumulateRun(float* channels, const float* dxSquared, const float* /*absDx*/, int32_t count,
                   float /*absDy*/, float dySquared, const Layer* layers, const Layer* /*vectors*/,
                   int32_t layerCount) {
  for (int32_t k = 0; k < count; ++k) {
    const float distance = sqrtf(dxSquared[k] + dySquared);
    float* p = channels + 3 * k;
    for (int32_t j = 0; j < layerCount; ++j) {
      const Layer& l = layers[j];
      const float a = clampLowFirst(clampLowFirst(l.reach - distance, 0.0f, 1.0f) * l.weight, 0.0f, 1.0f);
      p[0] += a * l.red;
      p[1] += a * l.green;
      p[2] += a * l.blue;
    }
  }
}
#endif

// Resolves the touched values [first, end) of one row in place; zeros stay zero.
void resolveSpan(float* values, size_t first, size_t end) {
  size_t i = first;
#if defined(PHOSMIRA_SSE2)
  const __m128 zero = _mm_setzero_ps();
  for (; i + 4 <= end; i += 4) {
    const int lit = _mm_movemask_ps(_mm_cmpneq_ps(_mm_loadu_ps(values + i), zero));
    if (lit == 0) continue;
    for (int k = 0; k < 4; ++k) {
      if (lit & (1 << k)) values[i + k] = resolvePhosphor(values[i + k]);
    }
  }
#endif
  for (; i < end; ++i) {
    if (values[i] != 0.0f) values[i] = resolvePhosphor(values[i]);
  }
}

// The accumulation raster in 16 x 16 tiles. Values left over from an earlier use of the vector
// ("stale", below staleEnd) are cleared tile by tile when a splat first touches the tile, so the
// splats then work on cache-hot memory; the untouched rest is cleared at the end. Only touched
// tiles can hold light, so only they are resolved.
class TileRaster {
 public:
  TileRaster(float* values, int32_t width, int32_t height, size_t staleEnd)
      : values_(values),
        width_(width),
        height_(height),
        rowFloats_(static_cast<size_t>(width) * 3),
        staleEnd_(staleEnd),
        tilesX_((width + kTileSize - 1) / kTileSize),
        tilesY_((height + kTileSize - 1) / kTileSize),
        touched_(static_cast<size_t>(tilesX_) * static_cast<size_t>(tilesY_), 0) {}

  float* row(int32_t y) { return values_ + static_cast<size_t>(y) * rowFloats_; }

  // Marks the tiles covering columns x0..x1 and rows y0..y1 (inclusive, inside the raster).
  void touch(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    for (int32_t ty = y0 / kTileSize; ty <= y1 / kTileSize; ++ty) {
      for (int32_t tx = x0 / kTileSize; tx <= x1 / kTileSize; ++tx) {
        uint8_t& flag = touched_[static_cast<size_t>(ty) * static_cast<size_t>(tilesX_) + static_cast<size_t>(tx)];
        if (flag) continue;
        flag = 1;
        for (int32_t y = ty * kTileSize; y < std::min(height_, (ty + 1) * kTileSize); ++y) {
          clearStale(y, tx * kTileSize, std::min(width_, (tx + 1) * kTileSize));
        }
      }
    }
  }

  // Clears what no splat touched and resolves the touched tiles in place.
  void finish() {
    for (int32_t ty = 0; ty < tilesY_; ++ty) {
      const uint8_t* flags = touched_.data() + static_cast<size_t>(ty) * static_cast<size_t>(tilesX_);
      const int32_t rowEnd = std::min(height_, (ty + 1) * kTileSize);
      for (int32_t tx = 0; tx < tilesX_;) {
        int32_t next = tx + 1;
        while (next < tilesX_ && flags[next] == flags[tx]) ++next;
        const int32_t columnStart = tx * kTileSize;
        const int32_t columnEnd = std::min(width_, next * kTileSize);
        for (int32_t y = ty * kTileSize; y < rowEnd; ++y) {
          if (flags[tx]) {
            resolveSpan(row(y), static_cast<size_t>(columnStart) * 3, static_cast<size_t>(columnEnd) * 3);
          } else {
            clearStale(y, columnStart, columnEnd);
          }
        }
        tx = next;
      }
    }
  }

 private:
  void clearStale(int32_t y, int32_t columnStart, int32_t columnEnd) {
    const size_t rowStart = static_cast<size_t>(y) * rowFloats_;
    const size_t begin = rowStart + static_cast<size_t>(columnStart) * 3;
    const size_t end = std::min(staleEnd_, rowStart + static_cast<size_t>(columnEnd) * 3);
    if (begin < end) std::memset(values_ + begin, 0, (end - begin) * sizeof(float));
  }

  float* values_;
  int32_t width_, height_;
  size_t rowFloats_;
  size_t staleEnd_;
  int32_t tilesX_, tilesY_;
  std::vector<uint8_t> touched_;
};

}  // namespace

void splatAndResolve(const KtrGPUParams& params, const std::vector<KtrAccumPoint>& splats,
                     std::vector<float>& resolved) {
  const int32_t width = blockSize(params.width);
  const int32_t height = blockSize(params.height);
  if (width < 1 || height < 1) {
    resolved.clear();
    return;
  }
  // The light is accumulated in the output vector itself and resolved in place afterwards.
  // Elements the vector already held are stale until cleared; new ones are zero.
  const size_t needed = static_cast<size_t>(width) * 3 * static_cast<size_t>(height);
  const size_t staleEnd = std::min(resolved.size(), needed);
  resolved.resize(needed);
  TileRaster raster(resolved.data(), width, height, staleEnd);
  // dx^2 per column of the current centre, padded so that vector loads may run past the end.
  std::vector<float> dxSquared(static_cast<size_t>(width) + kRowRun, 0.0f);
  std::vector<float> absDx(static_cast<size_t>(width) + kRowRun, 0.0f);

  Layer layers[kMaxLayers];
#if defined(PHOSMIRA_SSE2)
  LayerVectors layerVectors[kMaxLayers];
#endif
  const size_t total = splats.size();
  for (size_t first = 0; first < total;) {
    const KtrAccumPoint& centre = splats[first];
    size_t end = first + 1;
    while (end < total && end - first < static_cast<size_t>(kMaxLayers) && sameCentre(splats[end], centre)) ++end;

    // The layers that add light, in list order, and the widest box among them (boxes of one
    // centre are nested).
    int32_t layerCount = 0;
    float maxReach = 0.0f;
    SplatBox box{0, 0, -1, -1};
    for (size_t i = first; i < end; ++i) {
      const KtrAccumPoint& s = splats[i];
      if (!(s.weight > 0.0f) || !(s.diameter > 0.0f)) continue;
      const float reach = splatReach(s.diameter);
      const SplatBox own = splatBox(s.x, s.y, reach, width, height);
      if (own.empty()) continue;
      layers[layerCount++] = Layer{reach, s.weight, clampLowFirst(s.red / 255.0f, 0.0f, 1.0f),
                                   clampLowFirst(s.green / 255.0f, 0.0f, 1.0f),
                                   clampLowFirst(s.blue / 255.0f, 0.0f, 1.0f)};
      if (reach > maxReach) {
        maxReach = reach;
        box = own;
      }
    }
    first = end;
    if (layerCount == 0) continue;

    int32_t x0 = box.x1 + 1, x1 = box.x0 - 1;
    for (int32_t px = box.x0; px <= box.x1; ++px) {
      const float dx = (static_cast<float>(px) + 0.5f) - centre.x;
      if (fabsf(dx) < maxReach) {
        x0 = std::min(x0, px);
        x1 = px;
        dxSquared[static_cast<size_t>(px)] = dx * dx;
        absDx[static_cast<size_t>(px)] = fabsf(dx);
      }
    }
    int32_t y0 = box.y1 + 1, y1 = box.y0 - 1;
    for (int32_t py = box.y0; py <= box.y1; ++py) {
      if (fabsf((static_cast<float>(py) + 0.5f) - centre.y) < maxReach) {
        y0 = std::min(y0, py);
        y1 = py;
      }
    }
    if (x1 < x0 || y1 < y0) continue;
#if defined(PHOSMIRA_SSE2)
    for (int32_t j = 0; j < layerCount; ++j) {
      const Layer& l = layers[j];
      layerVectors[j] = LayerVectors{_mm_set1_ps(l.reach), _mm_set1_ps(l.weight), _mm_set1_ps(l.red),
                                     _mm_set1_ps(l.green), _mm_set1_ps(l.blue)};
    }
    const LayerVectors* runVectors = layerVectors;
#else
    const Layer* runVectors = layers;
#endif
    raster.touch(x0, y0, x1, y1);
    for (int32_t py = y0; py <= y1; ++py) {
      const float dy = (static_cast<float>(py) + 0.5f) - centre.y;
      float* row = raster.row(py);
      for (int32_t start = x0; start <= x1; start += kRowRun) {
        const int32_t count = std::min(kRowRun, x1 - start + 1);
        accumulateRun(row + static_cast<size_t>(start) * 3, dxSquared.data() + start, absDx.data() + start, count,
                      fabsf(dy), dy * dy, layers, runVectors, layerCount);
      }
    }
  }

  raster.finish();
}

}  // namespace phosmira
