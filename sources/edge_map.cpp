#include "sources/edge_map.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>

namespace phosmira {

void computeEdgeMap(const std::vector<float>& luminance, std::vector<uint8_t>& edgeMask,
                    std::vector<float>& edgeStrength, int32_t w, int32_t h, float threshold) {
  const std::size_t count =
      w > 0 && h > 0 ? static_cast<std::size_t>(w) * static_cast<std::size_t>(h) : 0;
  edgeMask.assign(count, 0);
  edgeStrength.assign(count, 0.0f);
  if (w < 3 || h < 3 || luminance.size() < count) {
    return;
  }

  // First pass: magnitudes of the inner pixels into edgeStrength, and their peak.
  float peak = 0.0f;
  const float* lum = luminance.data();
  for (int32_t v = 1; v < h - 1; ++v) {
    const float* up = lum + static_cast<std::size_t>(v - 1) * w;
    const float* mid = up + w;
    const float* down = mid + w;
    float* out = edgeStrength.data() + static_cast<std::size_t>(v) * w;
    for (int32_t u = 1; u < w - 1; ++u) {
      const float tl = up[u - 1], t = up[u], tr = up[u + 1];
      const float l = mid[u - 1], r = mid[u + 1];
      const float bl = down[u - 1], b = down[u], br = down[u + 1];
      const float gx = (tr + 2.0f * r + br) - (tl + 2.0f * l + bl);
      const float gy = (bl + 2.0f * b + br) - (tl + 2.0f * t + tr);
      float m = std::sqrt(gx * gx + gy * gy);
      if (!(m <= FLT_MAX)) {
        m = m > 0.0f ? FLT_MAX : 0.0f;
      }
      out[u] = m;
      peak = std::max(peak, m);
    }
  }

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
