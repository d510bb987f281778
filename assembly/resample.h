// Reduction of paths to traces of an exact sample count. Single precision throughout.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "records/signal_records.h"

namespace phosmira {

constexpr int kMinTraceSamples = 2;
constexpr int kMaxTraceSamples = 32000;

// Repeat modes of index resampling: 1 repeats the whole sequence, 2 holds each sample.
constexpr int kRepeatABAB = 1;
constexpr int kRepeatAABB = 2;

// Growing a sequence of n < N samples to exactly N: repeated from its start (mode 1, "ABAB") or
// each sample held for about N / n places (mode 2, "AABB", index i * n / N in single precision).
// Shared by the point and audio-sample resamplers.
template <class T>
std::vector<T> repeatToCount(const std::vector<T>& samples, int N, int repeatMode) {
  const size_t n = samples.size();
  std::vector<T> out(static_cast<size_t>(N));
  if (repeatMode == kRepeatAABB) {
    const float nf = static_cast<float>(n);
    const float Nf = static_cast<float>(N);
    for (int i = 0; i < N; ++i) {
      const float pos = static_cast<float>(i) * nf / Nf;
      out[static_cast<size_t>(i)] = samples[std::min(static_cast<size_t>(std::floor(pos)), n - 1)];
    }
  } else {
    for (int i = 0; i < N; ++i) out[static_cast<size_t>(i)] = samples[static_cast<size_t>(i) % n];
  }
  return out;
}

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
