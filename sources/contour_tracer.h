// Outlines of the edge mask: marching squares with crossings placed by edge strength, the small
// segments linked into polylines through an index of their endpoints.
#pragma once

#include <cstdint>
#include <vector>

#include "records/signal_records.h"

namespace phosmira {

// One marching-squares segment in raster units (pixel (u, v) at the point (u, v)).
struct EdgeSegment {
  PathPoint start;
  PathPoint end;
  uint8_t used = 0;
};

// Endpoints whose coordinates round to the same multiples of 0.01 share a key:
// kx * 1000003 + ky with k = trunc(coordinate / 0.01 + 0.5) in single precision.
int64_t endpointKey(float x, float y);

// Marching-squares segments of every 2 x 2 cell, cells in row-major order, saddles (cases 5 and
// 10) always as two segments that cut off the unmarked corners. A crossing lies nearer to the
// pixel of smaller strength (at the midpoint when both strengths sum to at most 1e-4); strengths
// outside [0, 1] are taken as given but the crossing never leaves its cell edge.
// Empty when w or h is below 2 or either list is shorter than w x h.
std::vector<EdgeSegment> extractEdgeSegments(const std::vector<uint8_t>& edgeMask,
                                             const std::vector<float>& edgeStrength, int32_t w,
                                             int32_t h);

// Segments linked into polylines in raster units: each unused segment in list order starts a
// polyline that grows forward from its end and then backward from its start, each time through
// the nearest unused endpoint with the same key (ties to the lower segment index, then to the
// start point). A closed outline ends on its first point again.
PolylineSet traceContours(const std::vector<uint8_t>& edgeMask,
                          const std::vector<float>& edgeStrength, int32_t w, int32_t h);

}  // namespace phosmira
