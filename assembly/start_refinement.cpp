/*
 * Chooses the starting stroke and running direction of a closed trace by its distances to two
 * points placed in its bounding box. refineTraceStart filters the strokes, then for each direction
 * findStartIndex picks a stroke, rotateStrokes brings it to the front and courseDistance rates the
 * result; the direction with the smaller rating wins. Distances are squared pixels throughout, and
 * negative stroke lengths count as 0 in the running sums.
 */
#include "assembly/start_refinement.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "beam/parallel_bands.h"

namespace phosmira {
namespace {

// Stands for "no such point". It is a squared distance far beyond that of ordinary raster
// coordinates, so it loses when the smaller value is wanted.
constexpr float kFar = 1e30f;

float squaredDistance(float x, float y, PathPoint p) {
  const float dx = x - p.x;
  const float dy = y - p.y;
  return dy * dy + dx * dx;
}

// The clamp keeps the point on the stroke even when rounding puts the fraction slightly outside
// 0..1.
float distanceOnStroke(const ContourSegment& s, float frac, PathPoint anchor) {
  frac = std::clamp(frac, 0.0f, 1.0f);
  return squaredDistance(s.x0 + frac * (s.x1 - s.x0), s.y0 + frac * (s.y1 - s.y0), anchor);
}

}  // namespace

namespace {

// pointAfterLength once p, the first entry of cumulative[index + 1 .. index + n] not below
// target = cumulative[index] + distance (index + n + 1 when there is none), is known.
inline float pointAtEntry(const std::vector<ContourSegment>& strokes, const std::vector<float>& cumulative, int index,
                   float target, int p, PathPoint anchor) {
  const auto n = static_cast<int>(strokes.size());
  // Entry p is the running length at the end of stroke p - 1. With lengths 3 and 4 the table is 0,
  // 3, 7, 10, 14; index 1 and distance 5 give target 8, p = 3 and m = 2, which wraps to stroke 0
  // at fraction (8 - 7) / 3. A p past the window falls back to the lap's last stroke.
  const int m = std::min(index + n - 1, std::max(index, p - 1));
  // m lies in index .. index + n - 1 with index < n: one step back wraps it.
  const ContourSegment& s = strokes[static_cast<size_t>(m >= n ? m - n : m)];
  const float L = std::max(0.0f, s.length);
  // A stroke of at most 0.001 px is represented by its middle, which avoids dividing by a length
  // near zero.
  const float frac = L > 0.001f ? (target - cumulative[static_cast<size_t>(m)]) / L : 0.5f;
  return distanceOnStroke(s, frac, anchor);
}

}  // namespace

float pointAfterLength(const std::vector<ContourSegment>& strokes,
                       const std::vector<float>& cumulative, int index, float distance,
                       PathPoint anchor) {
  const auto n = static_cast<int>(strokes.size());
  if (n <= 0 || index < 0 || index >= n) return kFar;
  // The search reads up to cumulative[index + n], hence the required size; 2n + 1 entries are
  // enough for every valid index.
  if (cumulative.size() < static_cast<size_t>(index) + static_cast<size_t>(n) + 1) return kFar;
  const ContourSegment& first = strokes[static_cast<size_t>(index)];
  if (distance <= 1e-6f) return squaredDistance(first.x0, first.y0, anchor);

  const float target = cumulative[static_cast<size_t>(index)] + distance;
  const auto begin = cumulative.begin() + index + 1;
  const auto end = cumulative.begin() + index + n + 1;
  // The binary search relies on running lengths that never decrease.
  const int p = static_cast<int>(std::lower_bound(begin, end, target) - cumulative.begin());
  return pointAtEntry(strokes, cumulative, index, target, p, anchor);
}

int findStartIndex(const std::vector<ContourSegment>& strokes, PathPoint startAnchor,
                   PathPoint courseAnchor) {
  const size_t n = strokes.size();
  if (n == 0) return 0;
  // Two laps of running lengths let a full lap from any start be read without wrapping the table
  // index.
  std::vector<float> cum(2 * n + 1, 0.0f);
  for (size_t j = 0; j < 2 * n; ++j) cum[j + 1] = cum[j] + std::max(0.0f, strokes[j < n ? j : j - n].length);
  const float total = cum[n];
  if (total < 0.001f) return 0;

  // pointAfterLength for every start without its binary search: the running lengths never
  // decrease (no length counts below 0), so neither does the target, and the first entry not
  // below it moves only forward.
  const float distance = total * kCourseFraction;
  const int cycle = static_cast<int>(n);
  int entry = 0;
  int best = 0;
  float bestScore = 0.0f;
  for (size_t j = 0; j < n; ++j) {
    const ContourSegment& s = strokes[j];
    const int index = static_cast<int>(j);
    float course = 0.0f;
    if (distance <= 1e-6f) {
      course = squaredDistance(s.x0, s.y0, courseAnchor);
    } else {
      const float target = cum[j] + distance;
      // The search window begins after the start's own entry, as in pointAfterLength. Since entry
      // never moves back, the whole scan takes time linear in the number of strokes.
      entry = std::max(entry, index + 1);
      while (entry < index + cycle + 1 && cum[static_cast<size_t>(entry)] < target) ++entry;
      course = pointAtEntry(strokes, cum, index, target, entry, courseAnchor);
    }
    const float score = course + kStartWeight * squaredDistance(s.x0, s.y0, startAnchor);
    // The first stroke seeds the score, and the strict comparison keeps the earliest stroke on
    // ties.
    if (j == 0 || score < bestScore) {
      best = static_cast<int>(j);
      bestScore = score;
    }
  }
  return best;
}

float courseDistance(const std::vector<ContourSegment>& strokes, float fraction, PathPoint anchor) {
  if (strokes.empty()) return kFar;
  float total = 0.0f;
  for (const ContourSegment& s : strokes) total += std::max(0.0f, s.length);
  if (total < 0.001f) return kFar;

  const float target = total * fraction;
  float before = 0.0f;
  size_t i = 0;
  // The loop stops at the last stroke at the latest, so strokes[i] is valid even if rounding
  // leaves the target beyond the sum. Lengths 10 and 30 with fraction 0.5 give target 20, so the
  // point lies (20 - 10) / 30 along the second stroke.
  for (; i + 1 < strokes.size(); ++i) {
    const float length = std::max(0.0f, strokes[i].length);
    if (target <= before + length) break;
    before += length;
  }
  const ContourSegment& s = strokes[i];
  const float frac = s.length > 0.001f ? (target - before) / s.length : 0.5f;
  return distanceOnStroke(s, frac, anchor);
}

std::vector<ContourSegment> rotateStrokes(const std::vector<ContourSegment>& strokes, int k) {
  const size_t n = strokes.size();
  if (n == 0) return strokes;
  const size_t shift = k > 0 ? std::min(static_cast<size_t>(k), n - 1) : 0;
  std::vector<ContourSegment> out;
  out.reserve(n);
  out.insert(out.end(), strokes.begin() + static_cast<ptrdiff_t>(shift), strokes.end());
  out.insert(out.end(), strokes.begin(), strokes.begin() + static_cast<ptrdiff_t>(shift));
  // The strokes now form one path, and none carries the negative index that marks a blank jump.
  for (ContourSegment& s : out) s.pathIndex = 0;
  return out;
}

std::vector<ContourSegment> refineTraceStart(const std::vector<ContourSegment>& segments, FrameWorkers* workers) {
  std::vector<ContourSegment> kept;
  kept.reserve(segments.size());
  for (const ContourSegment& s : segments) {
    if (s.pathIndex >= 0 && s.length >= 0.001f) kept.push_back(s);
  }
  // The unfiltered input goes back here, with its blank jumps and path indices intact.
  if (kept.size() < 4) return segments;
  float minX = kept[0].x0, maxX = kept[0].x0, minY = kept[0].y0, maxY = kept[0].y0;
  for (const ContourSegment& s : kept) {
    minX = std::min({minX, s.x0, s.x1});
    maxX = std::max({maxX, s.x0, s.x1});
    minY = std::min({minY, s.y0, s.y1});
    maxY = std::max({maxY, s.y0, s.y1});
  }
  // A purely horizontal or vertical trace ends here, because its box cannot place the two anchors
  // apart in both axes.
  if (!(maxX > minX) || !(maxY > minY)) return segments;
  const float w = maxX - minX;
  const float h = maxY - minY;
  // For a box from (0, 0) to (100, 200), A is (65, 126) and B is (7, 62); y grows downwards.
  const PathPoint A{minX + 0.65f * w, minY + 0.63f * h};
  const PathPoint B{minX + 0.07f * w, minY + 0.31f * h};

  // The two directions are searched independently, on two threads when the cycle is long (on a
  // frame's workers, which take a share within microseconds, a shorter cycle pays already).
  std::vector<ContourSegment> forward, reverse;
  float forwardCourse = 0.0f, reverseCourse = 0.0f;
  const size_t strokesPerThread = workers != nullptr ? 500 : 2000;
  // The two tasks may run at the same time: they share kept for reading only, and each writes its
  // own list and rating. Keep it that way when changing either.
  runSideBySide(
      bandThreads(2, kept.size(), strokesPerThread),
      [&] {
        forward = rotateStrokes(kept, findStartIndex(kept, A, B));
        forwardCourse = courseDistance(forward, kCourseFraction, B);
      },
      [&] {
        reverse.assign(kept.rbegin(), kept.rend());
        // Reversing the list order is not enough: each stroke's ends must be swapped too, or the
        // strokes would run against the new direction.
        for (ContourSegment& s : reverse) {
          std::swap(s.x0, s.x1);
          std::swap(s.y0, s.y1);
        }
        reverse = rotateStrokes(reverse, findStartIndex(reverse, A, B));
        reverseCourse = courseDistance(reverse, kCourseFraction, B);
      }, workers);
  // On equal ratings the forward direction is kept.
  if (forwardCourse > reverseCourse) {
    return reverse;
  }
  return forward;
}

}  // namespace phosmira
