#include "assembly/segment_builder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace phosmira {
namespace {

// Two squared distances closer than this count as equal.
constexpr float kTieEpsilon = 1e-6f;

float squaredDistance(const PathPoint& a, const PathPoint& b) {
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  return dx * dx + dy * dy;
}

// First and last points less than 2 px apart: the polyline may be entered at any point.
bool isClosedPolyline(const Polyline& p) {
  return p.size() >= 2 && squaredDistance(p.front(), p.back()) < 4.0f;
}

float strokeLength(const PathPoint& a, const PathPoint& b) {
  return std::sqrt(squaredDistance(a, b));
}

ContourSegment makeStroke(const PathPoint& a, const PathPoint& b, int32_t pathIndex) {
  ContourSegment s;
  s.x0 = a.x;
  s.y0 = a.y;
  s.x1 = b.x;
  s.y1 = b.y;
  s.length = strokeLength(a, b);
  s.pathIndex = pathIndex;
  s.drawIndex = -1;
  return s;
}

ContourSegment makeJump(const PathPoint& a, const PathPoint& b) {
  ContourSegment s = makeStroke(a, b, -1);
  s.length = 0.0f;
  return s;
}

// Longest polyline with at least 2 points; an earlier one keeps its place within 1e-6.
size_t longestPolyline(const PolylineSet& paths) {
  // A single polyline is the longest whatever its length.
  if (paths.size() == 1) return paths[0].size() >= 2 ? 0 : 1;
  size_t best = paths.size();
  float bestLength = 0.0f;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (paths[i].size() < 2) continue;
    float length = 0.0f;
    for (size_t j = 1; j < paths[i].size(); ++j)
      length += strokeLength(paths[i][j - 1], paths[i][j]);
    if (best == paths.size() || length > bestLength + kTieEpsilon) {
      best = i;
      bestLength = length;
    }
  }
  return best;
}

// Drawing order: the longest polyline, then always the polyline whose entry is nearest to
// where the previous one was left.
std::vector<size_t> drawingOrder(const PolylineSet& paths, size_t first) {
  std::vector<size_t> order{first};
  std::vector<bool> used(paths.size(), false);
  used[first] = true;
  PathPoint current = paths[first].back();

  for (size_t step = 1; step < paths.size(); ++step) {
    float bestDistance = 1e30f;
    size_t bestPath = paths.size();
    size_t bestOffset = 0;
    PathPoint bestExit{};
    auto consider = [&](size_t path, size_t offset, const PathPoint& entry, const PathPoint& exit) {
      const float d = squaredDistance(current, entry);
      bool wins = d < bestDistance - kTieEpsilon;
      if (!wins && std::fabs(d - bestDistance) <= kTieEpsilon) {
        wins = path < bestPath || (path == bestPath && offset < bestOffset);
      }
      if (wins) {
        bestDistance = d;
        bestPath = path;
        bestOffset = offset;
        bestExit = exit;
      }
    };
    for (size_t i = 0; i < paths.size(); ++i) {
      const Polyline& p = paths[i];
      if (used[i] || p.size() < 2) continue;
      const size_t n = p.size();
      if (isClosedPolyline(p)) {
        for (size_t j = 0; j < n; ++j) consider(i, j, p[j], p[j == 0 ? n - 1 : j - 1]);
      } else {
        consider(i, 0, p.front(), p.back());
        consider(i, n - 1, p.back(), p.front());
      }
    }
    if (bestPath == paths.size()) continue;
    order.push_back(bestPath);
    used[bestPath] = true;
    current = bestExit;
  }
  return order;
}

// Replaces strokes far longer than the rest (mostly joins between contours) by blanks.
void blankLongStrokes(std::vector<ContourSegment>& strokes) {
  float sum = 0.0f;
  size_t count = 0;
  for (const ContourSegment& s : strokes) {
    if (s.pathIndex < 0) continue;
    sum += s.length;
    ++count;
  }
  const float mean = count > 0 ? sum / static_cast<float>(count) : 0.0f;
  const float limit = std::max(50.0f, mean * 8.0f);
  for (ContourSegment& s : strokes) {
    if (s.pathIndex >= 0 && s.length > limit) {
      s.pathIndex = -1;
      s.length = 0.0f;
    }
  }
}

}  // namespace

std::vector<ContourSegment> buildContourSegments(const PolylineSet& paths, bool blankLongJumps) {
  const size_t first = longestPolyline(paths);
  if (first == paths.size()) return {};
  const std::vector<size_t> order = drawingOrder(paths, first);

  // A stroke per step along each polyline and a jump before each but the first.
  size_t expected = 0;
  for (const size_t i : order) expected += paths[i].size();
  std::vector<ContourSegment> strokes;
  strokes.reserve(expected);
  PathPoint current{};
  for (size_t i = 0; i < order.size(); ++i) {
    const Polyline& p = paths[order[i]];
    const size_t n = p.size();
    const auto index = static_cast<int32_t>(order[i]);
    const bool closed = isClosedPolyline(p);
    size_t entry = 0;
    bool backwards = false;
    if (i > 0) {
      if (closed) {
        float best = squaredDistance(current, p[0]);
        for (size_t j = 1; j < n; ++j) {
          const float d = squaredDistance(current, p[j]);
          if (d < best - kTieEpsilon) {
            best = d;
            entry = j;
          }
        }
      } else if (squaredDistance(current, p.back()) < squaredDistance(current, p.front())) {
        backwards = true;
        entry = n - 1;
      }
      strokes.push_back(makeJump(current, p[entry]));
    }
    if (closed) {
      // Around the loop from entry: index entry + s, less n once it passes the end.
      auto at = [&](size_t k) -> const PathPoint& { return p[entry + k < n ? entry + k : entry + k - n]; };
      for (size_t s = 0; s + 1 < n; ++s) strokes.push_back(makeStroke(at(s), at(s + 1), index));
      current = at(n - 1);
    } else if (backwards) {
      for (size_t s = n - 1; s >= 1; --s) strokes.push_back(makeStroke(p[s], p[s - 1], index));
      current = p.front();
    } else {
      for (size_t s = 0; s + 1 < n; ++s) strokes.push_back(makeStroke(p[s], p[s + 1], index));
      current = p.back();
    }
  }
  if (blankLongJumps) blankLongStrokes(strokes);
  return strokes;
}

void finaliseSegments(std::vector<ContourSegment>& segments) {
  int32_t d = 0;
  for (ContourSegment& s : segments) s.drawIndex = isDrawnStroke(s) ? d++ : -1;
}

}  // namespace phosmira
