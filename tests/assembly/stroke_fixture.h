// A drawn stroke of the given path with its Euclidean length, drawIndex not yet numbered.
#pragma once

#include <cmath>
#include <cstdint>

#include "records/signal_records.h"

namespace phosmira {

inline ContourSegment stroke(float x0, float y0, float x1, float y1, int32_t path = 0) {
  ContourSegment s;
  s.x0 = x0;
  s.y0 = y0;
  s.x1 = x1;
  s.y1 = y1;
  s.length = std::hypot(x1 - x0, y1 - y0);
  s.pathIndex = path;
  return s;
}

}  // namespace phosmira
