// Per-pixel arithmetic of a splat and of the phosphor resolve, shared by the CPU accumulation and
// the GPU kernels so that both cover the same pixels with the same weights.
#pragma once

#include <math.h>
#include <stdint.h>

#include "beam/host_device.h"
#include "beam/phosphor_model.h"

namespace phosmira {

// Distance from the centre within which a splat reaches: full coverage out to diameter/2 - 0.5,
// a one-pixel linear ramp, nothing beyond diameter/2 + 0.5.
PHOSMIRA_HD inline float splatReach(float diameter) {
  const float radius = diameter * 0.5f;
  return (radius > 0.0f ? radius : 0.0f) + 0.5f;  // as fmaxf(0, radius) + 0.5: NaN gives 0.5
}

// Inclusive pixel bounds of a splat clipped to a width x height raster; empty when x1 < x0 or
// y1 < y0. Positions outside the int32 range (and NaN) give an empty box.
struct SplatBox {
  int32_t x0, y0, x1, y1;
  PHOSMIRA_HD bool empty() const { return x1 < x0 || y1 < y0; }
};

// The box along one axis: pixels lo .. hi of 0 .. size - 1 for a centre at c.
PHOSMIRA_HD inline void splatSpan(float c, float reach, int32_t size, int32_t& lo, int32_t& hi) {
  const int32_t a = toInt32Saturating(floorf(c - reach));
  const int32_t b = toInt32Saturating(ceilf(c + reach));
  lo = a > 0 ? a : 0;
  hi = b < size - 1 ? b : size - 1;
}

PHOSMIRA_HD inline SplatBox splatBox(float x, float y, float reach, int32_t width, int32_t height) {
  SplatBox box;
  splatSpan(x, reach, width, box.x0, box.x1);
  splatSpan(y, reach, height, box.y0, box.y1);
  return box;
}

// Distance from the centre of pixel (px, py) to a splat at (x, y); dySquared is
// ((py + 0.5) - y)^2, shared by a row.
PHOSMIRA_HD inline float splatDistance(int32_t px, float x, float dySquared) {
  const float dx = (static_cast<float>(px) + 0.5f) - x;
  return sqrtf(dx * dx + dySquared);
}

// Opacity a splat adds to a pixel at the given distance: its weight times the coverage ramp,
// in [0, 1]; exactly 0 at a distance of reach or more.
PHOSMIRA_HD inline float splatAlpha(float reach, float distance, float weight) {
  return clampLowFirst(clampLowFirst(reach - distance, 0.0f, 1.0f) * weight, 0.0f, 1.0f);
}

// Display value of accumulated light v: saturates smoothly toward 1; exactly 0 for v = 0.
PHOSMIRA_HD inline float resolvePhosphor(float v) { return clampLowFirst(1.0f - expf(-v), 0.0f, 1.0f); }

}  // namespace phosmira
