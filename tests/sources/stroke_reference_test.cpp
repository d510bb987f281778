// The thinning and the skeleton walk keep lists of live pixels instead of rescanning the raster;
// these literal versions rescan everything and must give identical results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "sources/stroke_tracer.h"

namespace phosmira {
namespace {

// Neighbour steps go round the pixel from +x towards +y, so entries i and (i + 4) % 8 are
// opposite: 1 is (1, 1) and 5 is (-1, -1). literalWalk needs that to find the reverse of a step,
// and the order also settles its ties.
constexpr int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kDy[8] = {0, 1, 1, 1, 0, -1, -1, -1};

// Zhang-Suen thinning, in place: up to 96 rounds of two passes peel the outline of each shape.
// Pixels on the raster's border are read but never cleared, and a raster with a side of 2 or less
// stays as it is.
void literalThin(std::vector<uint8_t>& m, int w, int h) {
  if (w <= 2 || h <= 2) return;
  auto at = [&](int x, int y) { return m[y * w + x] != 0 ? 1 : 0; };
  for (int iteration = 0; iteration < 96; ++iteration) {
    int cleared = 0;
    for (int pass = 0; pass < 2; ++pass) {
      // Pixels are cleared only after the whole scan, so each one in a pass is judged on the same
      // mask. Clearing at once would make the result depend on the scan order.
      std::vector<int> clear;
      for (int y = 1; y < h - 1; ++y) {
        for (int x = 1; x < w - 1; ++x) {
          if (!at(x, y)) continue;
          // The ring starts above the pixel and repeats that neighbour at p[8], so that p[i + 1]
          // below also covers the step from the last neighbour to the first.
          const int p[9] = {at(x, y - 1),     at(x + 1, y - 1), at(x + 1, y),
                            at(x + 1, y + 1), at(x, y + 1),     at(x - 1, y + 1),
                            at(x - 1, y),     at(x - 1, y - 1), at(x, y - 1)};
          // b counts set neighbours and a the changes from clear to set round the ring. Inside a
          // one-pixel line b = 2 and a = 2, so the pixel stays and the line is not cut; a line's
          // end has b = 1 and stays too.
          int b = 0, a = 0;
          for (int i = 0; i < 8; ++i) {
            b += p[i];
            a += (p[i] == 0 && p[i + 1] == 1);
          }
          const int p2 = p[0], p4 = p[2], p6 = p[4], p8 = p[6];
          // Each pass peels opposite sides. In a bar two rows thick, pass 0 clears inner pixels of
          // the lower row, whose p6 is 0, but keeps those above, where p4, p6 and p8 are all set.
          // Without this test both rows would vanish together.
          const bool side = pass == 0 ? (p2 * p4 * p6 == 0 && p4 * p6 * p8 == 0)
                                      : (p2 * p4 * p8 == 0 && p2 * p6 * p8 == 0);
          if (b >= 2 && b <= 6 && a == 1 && side) clear.push_back(y * w + x);
        }
      }
      for (int i : clear) m[i] = 0;
      cleared += static_cast<int>(clear.size());
    }
    if (cleared == 0) break;
  }
}

// Covers every step between touching set pixels once, in either direction. Each round picks a
// start pixel, then follows free steps until none is left there; the walk ends when no pixel has a
// free step.
PolylineSet literalWalk(const std::vector<uint8_t>& m, int w, int h) {
  PolylineSet result;
  std::vector<std::pair<int, int>> list;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (m[y * w + x]) list.emplace_back(x, y);
  if (list.size() < 2) return result;
  // A step uses up two of the eight flags per pixel, so a line has at most 4 steps per listed
  // pixel and ends before this bound.
  const long limit = 8 * static_cast<long>(list.size()) + 8;
  std::vector<uint8_t> used(static_cast<std::size_t>(w) * h * 8, 0);
  auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h; };
  auto free = [&](int x, int y, int i) {
    const int nx = x + kDx[i], ny = y + kDy[i];
    return inside(nx, ny) && m[ny * w + nx] && !used[(y * w + x) * 8 + i];
  };
  for (;;) {
    int bestClass = 3, sx = -1, sy = -1;
    for (auto [x, y] : list) {
      int first = -1;
      for (int i = 0; i < 8 && first < 0; ++i)
        if (free(x, y, i)) first = i;
      if (first < 0) continue;
      int n = 0;
      for (int i = 0; i < 8; ++i)
        n += inside(x + kDx[i], y + kDy[i]) && m[(y + kDy[i]) * w + x + kDx[i]];
      // The class counts all set neighbours, used or not: stroke ends first, then pixels with two
      // neighbours, then the rest. The strict comparison below keeps the first pixel in row-major
      // order among equals.
      const int cls = n == 1 ? 0 : (n == 2 ? 1 : 2);
      if (cls < bestClass) bestClass = cls, sx = x, sy = y;
    }
    if (sx < 0) break;
    Polyline line;
    int cx = sx, cy = sy, px = 0, py = 0;
    bool hasPrev = false;
    for (long steps = 0;; ++steps) {
      const PathPoint pt{cx + 0.5f, cy + 0.5f};
      if (line.empty() || std::fabs(line.back().x - pt.x) > 0.01f ||
          std::fabs(line.back().y - pt.y) > 0.01f)
        line.push_back(pt);
      if (steps >= limit) break;
      int best = -1;
      float bestScore = -1e30f;
      for (int i = 0; i < 8; ++i) {
        if (!free(cx, cy, i)) continue;
        float score = 0.0f;
        if (hasPrev) {
          const float vx = float(cx - px), vy = float(cy - py);
          const float dl = std::sqrt(float(kDx[i] * kDx[i] + kDy[i] * kDy[i]));
          const float vl = std::sqrt(vx * vx + vy * vy);
          // Cosine of the turn: 1 straight on, about 0.707 for 45 degrees, 0 for a right angle.
          score = (dl <= 0.001f || vl <= 0.001f) ? -1.0f : (kDx[i] * vx + kDy[i] * vy) / (dl * vl);
        }
        // At most 0.0007, too little to outweigh a smaller turn. Heading +x, directions 1 and 7
        // both score 0.707, and 1 wins.
        score -= float(i) * 0.0001f;
        if (score > bestScore) bestScore = score, best = i;
      }
      if (best < 0) break;
      const int nx = cx + kDx[best], ny = cy + kDy[best];
      used[(cy * w + cx) * 8 + best] = 1;
      // Without the reverse flag the walk could go straight back over the same step.
      used[(ny * w + nx) * 8 + (best + 4) % 8] = 1;
      px = cx, py = cy, cx = nx, cy = ny, hasPrev = true;
    }
    if (line.size() >= 2) result.push_back(std::move(line));
  }
  return result;
}

// Coordinates are compared exactly, and the order of lines and points counts as well.
bool equalPaths(const PolylineSet& a, const PolylineSet& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    for (std::size_t j = 0; j < a[i].size(); ++j)
      if (a[i][j].x != b[i][j].x || a[i][j].y != b[i][j].y) return false;
  }
  return true;
}

TEST(StrokeReference, ThinningAndWalkMatchTheLiteralVersions) {
  std::mt19937 rng(1234);
  for (int trial = 0; trial < 60; ++trial) {
    const int w = 1 + static_cast<int>(rng() % 40);
    const int h = 1 + static_cast<int>(rng() % 30);
    std::vector<uint8_t> mask(static_cast<std::size_t>(w) * h, 0);
    // Thick random strokes and blobs, with a density that varies per trial.
    const int blobs = 1 + static_cast<int>(rng() % 12);
    for (int b = 0; b < blobs; ++b) {
      const int x0 = static_cast<int>(rng() % w), y0 = static_cast<int>(rng() % h);
      const int x1 = static_cast<int>(rng() % w), y1 = static_cast<int>(rng() % h);
      const int r = static_cast<int>(rng() % 3);
      for (int s = 0; s <= 32; ++s) {
        const int cx = x0 + (x1 - x0) * s / 32, cy = y0 + (y1 - y0) * s / 32;
        for (int y = std::max(0, cy - r); y <= std::min(h - 1, cy + r); ++y)
          for (int x = std::max(0, cx - r); x <= std::min(w - 1, cx + r); ++x) mask[y * w + x] = 1;
      }
    }
    for (auto& v : mask)
      if (rng() % 9 == 0) v ^= 1;
    // A set pixel is any non-zero byte.
    if (trial % 3 == 0)
      for (auto& v : mask)
        if (v) v = static_cast<uint8_t>(1 + rng() % 255);
    std::vector<uint8_t> fast = mask, literal = mask;
    thinMask(fast, w, h);
    literalThin(literal, w, h);
    // Survivors must also keep their original non-zero byte. A mismatch ends the test here, so the
    // next check walks equal masks.
    ASSERT_EQ(fast, literal) << "trial " << trial;
    EXPECT_TRUE(equalPaths(walkSkeleton(fast, w, h), literalWalk(literal, w, h)))
        << "trial " << trial;
    // The walk also copes with masks that were never thinned.
    EXPECT_TRUE(equalPaths(walkSkeleton(mask, w, h), literalWalk(mask, w, h))) << "trial " << trial;
  }
}

TEST(StrokeReference, StrokeLevelTakesThePeakOfOneRunningMaximum) {
  // Rasters of odd sizes holding NaN, infinities, values above the luminance limit, negative
  // values and zeros of both signs: the level is the one of a raster whose every pixel is the peak
  // that one running maximum finds.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> value(-0.5f, 1.2f);
  std::uniform_int_distribution<int> oddity(0, 40);
  for (int trial = 0; trial < 40; ++trial) {
    const int w = 3 + trial * 7 % 50, h = 2 + trial % 9;
    std::vector<float> raster(static_cast<size_t>(w) * h);
    for (float& v : raster) {
      switch (oddity(rng)) {
        case 0: v = std::nanf(""); break;
        case 1: v = INFINITY; break;
        case 2: v = 3e6f; break;
        case 3: v = -0.0f; break;
        default: v = value(rng) * (0.3f + 0.02f * static_cast<float>(trial)); break;
      }
    }
    // Some rasters end in a row of NaN, the last value any running maximum sees.
    if (trial % 4 == 3) std::fill(raster.end() - std::min<int>(w, 9), raster.end(), std::nanf(""));
    float peak = 0.0f;
    // The argument order matters: min passes a NaN on and max then keeps the old peak. Infinity
    // counts as 1e6, and negative values leave the peak at 0 or above.
    for (float v : raster) peak = std::max(peak, std::min(v, 1.0e6f));
    const std::vector<float> flat(raster.size(), peak);
    for (float threshold : {0.05f, 0.15f, 0.6f}) {
      const StrokeLevel level = chooseStrokeLevel(raster, w, h, threshold);
      // Only the level is compared, since acceptance also depends on how many pixels are bright,
      // which differs in the flat raster.
      EXPECT_EQ(level.level, chooseStrokeLevel(flat, w, h, threshold).level) << "trial " << trial;
    }
  }
}

}  // namespace
}  // namespace phosmira
