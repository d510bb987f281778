#include "sources/edge_map.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <vector>

#include "beam/cpu_simd.h"
#include "beam/parallel_bands.h"

namespace phosmira {

namespace {

// Sobel magnitude of one pixel from its eight neighbours; an overflow becomes FLT_MAX.
inline float edgeMagnitude(float tl, float t, float tr, float l, float r, float bl, float b, float br) {
  const float gx = (tr + 2.0f * r + br) - (tl + 2.0f * l + bl);
  const float gy = (bl + 2.0f * b + br) - (tl + 2.0f * t + tr);
  float m = std::sqrt(gx * gx + gy * gy);
  if (!(m <= FLT_MAX)) {
    m = m > 0.0f ? FLT_MAX : 0.0f;
  }
  return m;
}

// Magnitudes of the inner pixels 1 .. w-2 of a row (mid, between up and down) into out; returns
// their peak (0 for none).
float edgeRow(const float* up, const float* mid, const float* down, float* out, int32_t w) {
  float peak = 0.0f;
  int32_t u = 1;
#if defined(PHOSMIRA_VEC4)
  // Four pixels at a time through the same correctly rounded operations in the same order; the
  // overflow rule as masks (NaN fails both comparisons and becomes 0).
  using namespace vec4;
  const F two = splat(2.0f), largest = splat(FLT_MAX), none = zero();
  F peaks = none;
  for (; u + 4 <= w - 1; u += 4) {
    const F tl = load(up + u - 1), t = load(up + u), tr = load(up + u + 1);
    const F l = load(mid + u - 1), r = load(mid + u + 1);
    const F bl = load(down + u - 1), b = load(down + u), br = load(down + u + 1);
    const F gx = sub(add(add(tr, mul(two, r)), br), add(add(tl, mul(two, l)), bl));
    const F gy = sub(add(add(bl, mul(two, b)), br), add(add(tl, mul(two, t)), tr));
    const F m = vec4::sqrt(add(mul(gx, gx), mul(gy, gy)));
    const F over = keep(greater(m, none), largest);
    const F v = select(lessEqual(m, largest), m, over);
    store(out + u, v);
    peaks = vec4::max(peaks, v);
  }
  float lanes[4];
  store(lanes, peaks);
  for (const float p : lanes) peak = std::max(peak, p);
#endif
  for (; u < w - 1; ++u) {
    const float m = edgeMagnitude(up[u - 1], up[u], up[u + 1], mid[u - 1], mid[u + 1], down[u - 1], down[u], down[u + 1]);
    out[u] = m;
    peak = std::max(peak, m);
  }
  return peak;
}

}  // namespace

void computeEdgeMap(const std::vector<float>& luminance, std::vector<uint8_t>& edgeMask,
                    std::vector<float>& edgeStrength, int32_t w, int32_t h, float threshold, int threads,
                    FrameWorkers* workers) {
  const std::size_t count =
      w > 0 && h > 0 ? static_cast<std::size_t>(w) * static_cast<std::size_t>(h) : 0;
  edgeMask.assign(count, 0);
  edgeStrength.assign(count, 0.0f);
  if (w < 3 || h < 3 || luminance.size() < count) {
    return;
  }

  // First pass: magnitudes of the inner pixels into edgeStrength, and their peak, from pieces of
  // the rows on threads (the largest of the pieces' peaks is the peak of all).
  const float* lum = luminance.data();
  const size_t pixelsPerThread = 250000;
  const int pieces = threads > 0 ? std::min(threads, h - 2) : bandThreads(h - 2, count, pixelsPerThread);
  std::vector<float> peaks(static_cast<size_t>(pieces), 0.0f);
  runOnThreads(pieces, [&](int k, int n) {
    const Piece rows = pieceOf(static_cast<size_t>(h - 2), k, n);  // inner rows 1 .. h - 2
    float piecePeak = 0.0f;
    for (size_t v = rows.first + 1; v < rows.end + 1; ++v) {
      const float* up = lum + (v - 1) * static_cast<std::size_t>(w);
      piecePeak = std::max(piecePeak, edgeRow(up, up + w, up + 2 * w, edgeStrength.data() + v * static_cast<std::size_t>(w), w));
    }
    peaks[static_cast<size_t>(k)] = piecePeak;
  }, workers);
  float peak = 0.0f;
  for (const float p : peaks) peak = std::max(peak, p);

  // Dividing by the peak (rather than multiplying by its reciprocal) keeps every strength within
  // [0, 1] and gives the peak pixels exactly 1, so a threshold of 1 marks them.
  float* strength = edgeStrength.data();
  uint8_t* mask = edgeMask.data();
  if (!(peak > 1e-4f)) {
    std::fill(edgeStrength.begin(), edgeStrength.end(), 0.0f);
    std::fill(edgeMask.begin(), edgeMask.end(), 0.0f >= threshold ? 1 : 0);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const float s = strength[i] / peak;
    strength[i] = s;
    mask[i] = s >= threshold ? 1 : 0;
  }
}

}  // namespace phosmira
