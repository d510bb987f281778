// The linker's endpoint index is a flat chained hash table; this literal version links through a
// standard hash multimap and must give identical polylines.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <unordered_map>

#include "picture_fixtures.h"
#include "sources/contour_tracer.h"
#include "sources/edge_map.h"

namespace phosmira {
namespace {

// Takes the segments by value because linking sets their used flags. Both ends of a segment are
// indexed, 0 for start and 1 for end. Each unused segment in list order seeds a polyline, which
// grows at its back until nothing fits and then at its front.
PolylineSet literalLink(std::vector<EdgeSegment> segments) {
  std::unordered_multimap<int64_t, std::pair<std::size_t, int>> index;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    index.emplace(endpointKey(segments[i].start.x, segments[i].start.y), std::pair{i, 0});
    index.emplace(endpointKey(segments[i].end.x, segments[i].end.y), std::pair{i, 1});
  }
  auto next = [&](PathPoint p, PathPoint& other) {
    // Only ends with the same key are candidates, so a close point that rounds to another key is
    // not joined.
    auto [first, last] = index.equal_range(endpointKey(p.x, p.y));
    long bestSeg = -1;
    int bestEnd = 0;
    float bestD = 0.0f;
    for (auto it = first; it != last; ++it) {
      const auto [seg, end] = it->second;
      // Segments stay in the index; the flag hides both of their ends at once.
      if (segments[seg].used) continue;
      const PathPoint q = end == 0 ? segments[seg].start : segments[seg].end;
      const float d = (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y);
      // The multimap promises no order among equal keys, so distances within 1e-6 are settled by
      // the lower segment and then by the start before the end. Without this the result could vary
      // between libraries.
      const bool lower = static_cast<long>(seg) < bestSeg ||
                         (static_cast<long>(seg) == bestSeg && end < bestEnd);
      if (bestSeg < 0 || d < bestD - 1e-6f || (std::fabs(d - bestD) <= 1e-6f && lower)) {
        bestSeg = static_cast<long>(seg), bestEnd = end, bestD = d;
      }
    }
    if (bestSeg < 0) return false;
    segments[bestSeg].used = 1;
    // The matched end coincides with the line's tip, so the line continues at the opposite one.
    other = bestEnd == 0 ? segments[bestSeg].end : segments[bestSeg].start;
    return true;
  };
  PolylineSet result;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (segments[i].used) continue;
    segments[i].used = 1;
    Polyline line{segments[i].start, segments[i].end};
    PathPoint p;
    while (next(line.back(), p)) line.push_back(p);
    while (next(line.front(), p)) line.insert(line.begin(), p);
    result.push_back(std::move(line));
  }
  return result;
}

TEST(ContourReference, LinkingMatchesTheLiteralVersion) {
  // The fixed seed repeats the same 40 pictures in each run, so a reported trial number can be
  // reproduced.
  std::mt19937 rng(99);
  for (int trial = 0; trial < 40; ++trial) {
    const int w = 2 + static_cast<int>(rng() % 50);
    const int h = 2 + static_cast<int>(rng() % 40);
    testing::Raster picture(w, h);
    for (int b = 0; b < 6; ++b) {
      const float cx = static_cast<float>(rng() % w), cy = static_cast<float>(rng() % h);
      const float r = 1.0f + static_cast<float>(rng() % 9);
      const float level = static_cast<float>(rng() % 100) / 100.0f;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          if (testing::centreDistance(x, y, cx, cy) <= r) picture.at(x, y) = level;
    }
    for (float& v : picture.pixels)
      if (rng() % 13 == 0) v = static_cast<float>(rng() % 100) / 100.0f;
    std::vector<uint8_t> mask;
    std::vector<float> strength;
    // The threshold is one of 0.05, 0.35, 0.65 and 0.95, from dense to sparse masks.
    computeEdgeMap(picture.pixels, mask, strength, w, h, 0.05f + 0.3f * (rng() % 4));
    const PolylineSet fast = traceContours(mask, strength, w, h);
    const PolylineSet literal = literalLink(extractEdgeSegments(mask, strength, w, h));
    EXPECT_TRUE(testing::samePaths(fast, literal)) << "trial " << trial;
  }
}

}  // namespace
}  // namespace phosmira
