// Reduction of paths to traces of an exact sample count. Single precision throughout.
#pragma once

#include "assembly/signal_records.h"

namespace phosmira {

constexpr int kMinTraceSamples = 2;
constexpr int kMaxTraceSamples = 32000;

// Repeat modes of index resampling: 1 repeats the whole sequence, 2 holds each sample.
constexpr int kRepeatABAB = 1;
constexpr int kRepeatAABB = 2;

// True when the summed stroke length of all polylines exceeds threshold (strictly).
bool hasLengthAbove(const PolylineSet& set, float threshold);

// Summed stroke length; 0 for fewer than 2 points.
float polylineLength(const Polyline& polyline);

// All points in order; a point within 0.01 px of the last kept one is dropped, across
// polyline boundaries too.
Polyline flattenPolylines(const PolylineSet& set);

// Exactly clamp(count, 2, 32000) points (empty for empty input): repeated (mode 1), held
// (mode 2) or interpolated by index when shrinking.
Polyline resampleByIndex(const Polyline& points, int count, int repeatMode);

// Each polyline resampled evenly by arc length, the budget shared out by length; polylines
// below 0.5 % of the total length are dropped.
PolylineSet resamplePolylinesByLength(const PolylineSet& set, int budget);

// Picture contours joined and resampled to exactly clamp(count, 2, 32000) points, or empty.
Polyline contoursToTrace(const PolylineSet& set, int count, int repeatMode);

}  // namespace phosmira
