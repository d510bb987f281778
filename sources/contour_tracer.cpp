/*
 * Turns an edge mask and its strengths into polylines by marching squares. extractEdgeSegments
 * looks at each 2 x 2 block of pixels and emits at most two short segments; traceContours then
 * joins segments whose endpoints fall under the same key. EndpointIndex stores positions in the
 * segment list, so that list must not grow or be reordered once the index is built. The used flag,
 * shared by the seed loop and extend, puts a segment into one polyline only.
 */
#include "sources/contour_tracer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace phosmira {
namespace {

// Truncation to a 64-bit integer that stays defined for any float (NaN counts as 0).
int64_t truncateKeyPart(float f) {
  // The limits sit just inside the 64-bit range (about 9.22e18), beyond which the cast would be
  // undefined. NaN fails the range test and both sign tests, which yields 0.
  if (!(f > -9.0e18f && f < 9.0e18f)) {
    return f > 0.0f ? INT64_C(9000000000000000000) : (f < 0.0f ? -INT64_C(9000000000000000000) : 0);
  }
  return static_cast<int64_t>(f);
}

// Position of a crossing between pixels of strengths a and b, as a fraction of the way from a.
float crossing(float a, float b) {
  const float sum = a + b;
  // Strengths 1 and 3 give 0.25, so the crossing lies nearer the weaker pixel. Sums that are tiny,
  // negative or NaN fall back to the midpoint.
  if (!(sum > 1e-4f)) {
    return 0.5f;
  }
  const float q = a / sum;
  // Two infinite strengths pass the sum test but divide to NaN, which q == q catches.
  return q == q ? std::clamp(q, 0.0f, 1.0f) : 0.5f;
}

// Hash multimap from endpoint key to endpoint number e = 2 x segment + (0 start, 1 end), with
// chains in ascending endpoint order so that candidate order is fixed.
class EndpointIndex {
 public:
  explicit EndpointIndex(const std::vector<EdgeSegment>& segments) {
    const std::size_t endpoints = segments.size() * 2;
    // The bucket count is a power of two so that bucket() can take the top bits of the product. 20
    // segments make 40 endpoints, hence 64 buckets and a shift of 58, which leaves 6 bits.
    std::size_t buckets = 16;
    while (buckets < endpoints) {
      buckets *= 2;
    }
    shift_ = 64;
    for (std::size_t b = buckets; b > 1; b >>= 1) {
      --shift_;
    }
    head_.assign(buckets, -1);
    keys_.resize(endpoints);
    next_.resize(endpoints);
    // Inserting at the head from the last endpoint to the first is what makes the chains ascend.
    for (std::size_t e = endpoints; e-- > 0;) {
      const EdgeSegment& s = segments[e / 2];
      const PathPoint& p = (e % 2 == 0) ? s.start : s.end;
      keys_[e] = endpointKey(p.x, p.y);
      const std::size_t b = bucket(keys_[e]);
      next_[e] = head_[b];
      head_[b] = static_cast<int32_t>(e);
    }
  }

  // Nearest endpoint of an unused segment under the key of p, or -1.
  int64_t nearestUnused(const PathPoint& p, const std::vector<EdgeSegment>& segments) const {
    const int64_t key = endpointKey(p.x, p.y);
    int64_t best = -1;
    float bestDistance = 0.0f;
    for (int64_t e = head_[bucket(key)]; e >= 0; e = next_[static_cast<std::size_t>(e)]) {
      // Different keys can share a bucket, so the full key is compared as well.
      if (keys_[static_cast<std::size_t>(e)] != key) {
        continue;
      }
      const EdgeSegment& s = segments[static_cast<std::size_t>(e / 2)];
      if (s.used != 0) {
        continue;
      }
      const PathPoint& q = (e % 2 == 0) ? s.start : s.end;
      const float dx = q.x - p.x;
      const float dy = q.y - p.y;
      const float d = dx * dx + dy * dy;
      // Squared distances within 1e-6 count as equal, and the lower endpoint number then wins, so
      // rounding noise does not decide the path.
      if (best < 0 || d < bestDistance - 1e-6f ||
          (std::fabs(d - bestDistance) <= 1e-6f && e < best)) {
        best = e;
        bestDistance = d;
      }
    }
    return best;
  }

 private:
  std::size_t bucket(int64_t key) const {
    return static_cast<std::size_t>((static_cast<uint64_t>(key) * UINT64_C(0x9E3779B97F4A7C15)) >>
                                    shift_);
  }

  int shift_ = 60;
  // Endpoint numbers fit 32 bits (traceContours links no more than 2^31 endpoints).
  std::vector<int32_t> head_;
  std::vector<int64_t> keys_;
  std::vector<int32_t> next_;
};

// Follows unused segments from p, handing each newly reached point to add.
template <typename Add>
void extend(PathPoint p, std::vector<EdgeSegment>& segments, const EndpointIndex& index, Add add) {
  for (;;) {
    const int64_t e = index.nearestUnused(p, segments);
    if (e < 0) {
      return;
    }
    EdgeSegment& s = segments[static_cast<std::size_t>(e / 2)];
    // Marked before the next lookup, or the walk could turn straight back along this segment. As
    // each round uses one up, the loop must end.
    s.used = 1;
    // Leaves by the end opposite the one that matched: e = 7 is the end of segment 3, so the walk
    // goes on from its start.
    p = (e % 2 == 0) ? s.end : s.start;
    add(p);
  }
}

}  // namespace

int64_t endpointKey(float x, float y) {
  // Rounds non-negative coordinates to the nearest hundredth: 1.234 becomes 123 and 1.236 becomes
  // 124.
  const int64_t kx = truncateKeyPart(x / 0.01f + 0.5f);
  const int64_t ky = truncateKeyPart(y / 0.01f + 0.5f);
  // Unsigned arithmetic: wraps instead of overflowing for absurd coordinates.
  return static_cast<int64_t>(static_cast<uint64_t>(kx) * 1000003u + static_cast<uint64_t>(ky));
}

std::vector<EdgeSegment> extractEdgeSegments(const std::vector<uint8_t>& edgeMask,
                                             const std::vector<float>& edgeStrength, int32_t w,
                                             int32_t h) {
  std::vector<EdgeSegment> segments;
  if (w < 2 || h < 2) {
    return segments;
  }
  const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  if (edgeMask.size() < count || edgeStrength.size() < count) {
    return segments;
  }
  const uint8_t* mask = edgeMask.data();
  const float* strength = edgeStrength.data();
  auto add = [&segments](PathPoint a, PathPoint b) { segments.push_back({a, b, 0}); };
  for (int32_t v = 0; v + 1 < h; ++v) {
    const std::size_t row = static_cast<std::size_t>(v) * w;
    const std::size_t below = row + w;
    for (int32_t u = 0; u + 1 < w; ++u) {
      // One bit per corner: top left 8, top right 4, bottom right 2, bottom left 1. With both top
      // pixels set k is 12, which draws a line from left to right. 0 and 15 are uniform blocks
      // that no contour crosses.
      const int k = 8 * (mask[row + u] != 0) + 4 * (mask[row + u + 1] != 0) +
                    2 * (mask[below + u + 1] != 0) + (mask[below + u] != 0);
      if (k == 0 || k == 15) {
        continue;
      }
      const float sTL = strength[row + u], sTR = strength[row + u + 1];
      const float sBR = strength[below + u + 1], sBL = strength[below + u];
      const float fu = static_cast<float>(u), fv = static_cast<float>(v);
      // Neighbouring blocks compute their shared crossing from the same two strengths in the same
      // order (left to right, top to bottom). Keep that order, since the endpoints must get equal
      // keys to be linked.
      const PathPoint top{fu + crossing(sTL, sTR), fv};
      const PathPoint right{fu + 1.0f, fv + crossing(sTR, sBR)};
      const PathPoint bottom{fu + crossing(sBL, sBR), fv + 1.0f};
      const PathPoint left{fu, fv + crossing(sTL, sBL)};
      switch (k) {
        case 1: case 14: add(left, bottom); break;
        case 2: case 13: add(bottom, right); break;
        case 3: case 12: add(left, right); break;
        case 4: case 11: add(top, right); break;
        // Two diagonal pixels are set here and in case 10. The two segments cut off the unset
        // corners, so the set pixels count as connected.
        case 5: add(left, top); add(bottom, right); break;
        case 6: case 9: add(top, bottom); break;
        case 7: add(left, top); break;
        case 8: add(top, left); break;
        case 10: add(top, right); add(left, bottom); break;
        default: break;
      }
    }
  }
  return segments;
}

PolylineSet traceContours(const std::vector<uint8_t>& edgeMask,
                          const std::vector<float>& edgeStrength, int32_t w, int32_t h) {
  std::vector<EdgeSegment> segments = extractEdgeSegments(edgeMask, edgeStrength, w, h);
  PolylineSet result;
  // Beyond 2^31 endpoints (a raster of well over 10^9 cells) nothing is linked.
  if (segments.empty() || segments.size() > static_cast<std::size_t>(INT32_MAX / 2)) {
    return result;
  }
  const EndpointIndex index(segments);
  Polyline backward;
  for (EdgeSegment& seed : segments) {
    if (seed.used != 0) {
      continue;
    }
    // The seed is marked first so that neither walk can pick it up again.
    seed.used = 1;
    Polyline line{seed.start, seed.end};
    extend(seed.end, segments, index, [&line](PathPoint p) { line.push_back(p); });
    backward.clear();
    // The second walk runs away from seed.start, so its points are prepended in reverse. Seed A-B
    // with C, D ahead and Z, Y behind gives Y Z A B C D. On a closed outline the forward walk
    // comes back to seed.start, which then stands at both ends of the line.
    extend(seed.start, segments, index, [&backward](PathPoint p) { backward.push_back(p); });
    if (!backward.empty()) {
      line.insert(line.begin(), backward.rbegin(), backward.rend());
    }
    result.push_back(std::move(line));
  }
  return result;
}

}  // namespace phosmira
