// Small generated rasters for the picture-signal tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "records/signal_records.h"

namespace phosmira::testing {

struct Raster {
  int32_t w = 0;
  int32_t h = 0;
  std::vector<float> pixels;

  Raster(int32_t width, int32_t height, float fill = 0.0f)
      : w(width), h(height), pixels(static_cast<std::size_t>(width) * height, fill) {}
  float& at(int32_t x, int32_t y) { return pixels[static_cast<std::size_t>(y) * w + x]; }
};

// Distance of the pixel centre (x + 0.5, y + 0.5) from (cx, cy).
inline float centreDistance(int32_t x, int32_t y, float cx, float cy) {
  return std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy);
}

// A ring line of the given half width about radius r, value 1 on black.
inline Raster circleLine(int32_t w, int32_t h, float cx, float cy, float r, float halfWidth) {
  Raster raster(w, h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      if (std::fabs(centreDistance(x, y, cx, cy) - r) <= halfWidth) {
        raster.at(x, y) = 1.0f;
      }
    }
  }
  return raster;
}

// A filled disc of value 1 on black.
inline Raster disc(int32_t w, int32_t h, float cx, float cy, float r) {
  Raster raster(w, h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      if (centreDistance(x, y, cx, cy) <= r) {
        raster.at(x, y) = 1.0f;
      }
    }
  }
  return raster;
}

// Mask of the pixels whose centres lie within [inner, outer] of (cx, cy).
inline std::vector<uint8_t> ringMask(int32_t w, int32_t h, float cx, float cy, float inner,
                                     float outer) {
  std::vector<uint8_t> mask(static_cast<std::size_t>(w) * h, 0);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const float d = centreDistance(x, y, cx, cy);
      mask[static_cast<std::size_t>(y) * w + x] = d >= inner && d <= outer ? 1 : 0;
    }
  }
  return mask;
}

inline std::size_t pointCount(const PolylineSet& set) {
  std::size_t n = 0;
  for (const Polyline& line : set) {
    n += line.size();
  }
  return n;
}

inline bool samePoint(const PathPoint& a, const PathPoint& b) { return a.x == b.x && a.y == b.y; }

// Bit-exact equality of two path sets.
inline bool samePaths(const PolylineSet& a, const PolylineSet& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) {
      return false;
    }
    for (std::size_t j = 0; j < a[i].size(); ++j) {
      if (!samePoint(a[i][j], b[i][j])) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace phosmira::testing
