#include "assembly/resample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace phosmira {
namespace {

float distance(const PathPoint& a, const PathPoint& b) {
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

int clampCount(int count) { return std::clamp(count, kMinTraceSamples, kMaxTraceSamples); }

// Cumulative arc length, one entry per point; cum[0] = 0.
std::vector<float> cumulativeLengths(const Polyline& polyline) {
  std::vector<float> cum(polyline.size(), 0.0f);
  for (size_t j = 1; j < polyline.size(); ++j) {
    cum[j] = cum[j - 1] + distance(polyline[j - 1], polyline[j]);
  }
  return cum;
}

// Sample count of one polyline's share of the budget. Non-finite shares (NaN or infinite
// coordinates upstream) fall back to the minimum instead of an undefined float-to-int cast.
int shareOfBudget(int budget, float length, float total) {
  const float share = std::roundf(static_cast<float>(budget) * length / total);
  if (!(share >= 2.0f)) return 2;
  if (share >= static_cast<float>(budget)) return std::max(2, budget);
  return static_cast<int>(share);
}

}  // namespace

bool hasLengthAbove(const PolylineSet& set, float threshold) {
  float sum = 0.0f;
  for (const Polyline& polyline : set) {
    for (size_t j = 1; j < polyline.size(); ++j) {
      sum += distance(polyline[j - 1], polyline[j]);
      if (sum > threshold) return true;
    }
  }
  return false;
}

float polylineLength(const Polyline& polyline) {
  float sum = 0.0f;
  for (size_t j = 1; j < polyline.size(); ++j) sum += distance(polyline[j - 1], polyline[j]);
  return sum;
}

Polyline flattenPolylines(const PolylineSet& set) {
  Polyline out;
  size_t total = 0;
  for (const Polyline& polyline : set) total += polyline.size();
  out.reserve(total);
  for (const Polyline& polyline : set) {
    for (const PathPoint& p : polyline) {
      if (!out.empty()) {
        const float dx = p.x - out.back().x;
        const float dy = p.y - out.back().y;
        if (dx * dx + dy * dy < 1e-4f) continue;
      }
      out.push_back(p);
    }
  }
  return out;
}

Polyline resampleByIndex(const Polyline& points, int count, int repeatMode) {
  const int N = clampCount(count);
  const size_t n = points.size();
  if (n == 0) return {};
  if (n == static_cast<size_t>(N)) return points;
  if (n < static_cast<size_t>(N)) return repeatToCount(points, N, repeatMode);
  Polyline out(static_cast<size_t>(N));
  // Shrinking: linear interpolation by index, first and last points kept.
  const float span = static_cast<float>(n - 1);
  const float steps = static_cast<float>(N - 1);
  for (int i = 0; i < N; ++i) {
    const float pos = static_cast<float>(i) * span / steps;
    const float kf = std::clamp(std::floor(pos), 0.0f, span);
    const size_t k = static_cast<size_t>(kf);
    const size_t k2 = std::min(k + 1, n - 1);
    const float f = pos - kf;
    const PathPoint& a = points[k];
    const PathPoint& b = points[k2];
    out[static_cast<size_t>(i)] = {a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)};
  }
  return out;
}

PolylineSet resamplePolylinesByLength(const PolylineSet& set, int budget) {
  if (set.empty() || budget < 2) return set;
  // The sample counts are bounded like every trace; a larger budget would only allocate.
  budget = std::min(budget, kMaxTraceSamples);

  std::vector<std::vector<float>> tables;
  tables.reserve(set.size());
  float total = 0.0f;
  for (const Polyline& polyline : set) {
    tables.push_back(cumulativeLengths(polyline));
    if (!tables.back().empty()) total += tables.back().back();
  }
  if (!(total >= 0.001f)) return set;

  PolylineSet out;
  for (size_t p = 0; p < set.size(); ++p) {
    const Polyline& polyline = set[p];
    const std::vector<float>& cum = tables[p];
    if (polyline.size() < 2) continue;
    const float L = cum.back();
    if (L < total * 0.005f) continue;
    const int m = shareOfBudget(budget, L, total);
    Polyline samples(static_cast<size_t>(m));
    // The first point whose length reaches t: the lengths never decrease, nor does t from sample to
    // sample, so the search goes on from where the last one ended (a NaN t, from an infinite
    // length, stops at the first point, as any point reaches it).
    size_t reached = 0;
    for (int h = 0; h < m; ++h) {
      const float t = static_cast<float>(h) * L / static_cast<float>(m - 1);
      while (reached < cum.size() && cum[reached] < t) ++reached;
      size_t k = reached;
      if (k >= cum.size()) k = cum.size() - 1;
      const bool inner = h > 0 && h < m - 1;
      if (k > 0 && inner && cum[k] - cum[k - 1] > 1e-4f) {
        const float f = (t - cum[k - 1]) / (cum[k] - cum[k - 1]);
        const PathPoint& a = polyline[k - 1];
        const PathPoint& b = polyline[k];
        samples[static_cast<size_t>(h)] = {a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)};
      } else {
        samples[static_cast<size_t>(h)] = polyline[k];
      }
    }
    out.push_back(std::move(samples));
  }
  return out;
}

Polyline contoursToTrace(const PolylineSet& set, int count, int repeatMode) {
  const int N = clampCount(count);
  Polyline flat = flattenPolylines(set);
  if (flat.empty() || flat.size() >= static_cast<size_t>(N)) {
    return resampleByIndex(flattenPolylines(resamplePolylinesByLength(set, N)), N, repeatMode);
  }
  return resampleByIndex(flat, N, repeatMode);
}

}  // namespace phosmira
