// Range checks applied once to every value read from the host at pre-render; later stages trust
// the record.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace phosmira {

// NaN or a value not strictly inside (-1e20, 1e20) takes the substitute; anything else is
// clamped to [lo, hi].
inline float checkFloat(float v, float lo, float hi, float substitute) {
  if (std::isnan(v) || !(v > -1e20f && v < 1e20f)) return substitute;
  return std::max(lo, std::min(hi, v));
}

// An integer outside [lo, hi] takes the substitute.
inline int32_t checkInt(int32_t v, int32_t lo, int32_t hi, int32_t substitute) {
  return (v < lo || v > hi) ? substitute : v;
}

}  // namespace phosmira
