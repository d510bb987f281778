#include "sources/stroke_tracer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sources/picture_sampling.h"

namespace phosmira {
namespace {

constexpr int kDirX[8] = {1, 1, 0, -1, -1, -1, 0, 1};  // E, SE, S, SW, W, NW, N, NE
constexpr int kDirY[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int kMaxThinningIterations = 96;
constexpr int kMinStrokePixels = 32;
constexpr float kMaxStrokeCoverage = 0.08f;
constexpr std::size_t kMinTracedPoints = 24;

std::size_t rasterSize(int32_t w, int32_t h) {
  return w > 0 && h > 0 ? static_cast<std::size_t>(w) * static_cast<std::size_t>(h) : 0;
}

// Calls f(i) for every i in [first, end) whose mask byte is set, in order. Masks are mostly unset:
// words of eight unset bytes are passed over whole.
template <class F>
void forEachSet(const uint8_t* mask, std::size_t first, std::size_t end, F&& f) {
  std::size_t i = first;
  for (; i + 8 <= end; i += 8) {
    uint64_t word;
    std::memcpy(&word, mask + i, sizeof(word));
    if (word == 0) continue;
    for (std::size_t k = i; k < i + 8; ++k) {
      if (mask[k] != 0) f(k);
    }
  }
  for (; i < end; ++i) {
    if (mask[i] != 0) f(i);
  }
}

int countNeighbours(const uint8_t* mask, int32_t w, int32_t h, int32_t x, int32_t y) {
  int n = 0;
  for (int i = 0; i < 8; ++i) {
    const int64_t nx = static_cast<int64_t>(x) + kDirX[i];
    const int64_t ny = static_cast<int64_t>(y) + kDirY[i];
    if (nx >= 0 && ny >= 0 && nx < w && ny < h && mask[ny * w + nx] != 0) {
      ++n;
    }
  }
  return n;
}

// Whether a pixel whose neighbours N, NE, E, SE, S, SW, W, NW are set as bits 0 .. 7 of
// `neighbours` passes the thinning test of the given sub-pass (0 or 1).
constexpr bool removableNeighbourhood(unsigned neighbours, int subPass) {
  const int p2 = (neighbours >> 0) & 1, p3 = (neighbours >> 1) & 1, p4 = (neighbours >> 2) & 1;
  const int p5 = (neighbours >> 3) & 1, p6 = (neighbours >> 4) & 1, p7 = (neighbours >> 5) & 1;
  const int p8 = (neighbours >> 6) & 1, p9 = (neighbours >> 7) & 1;
  const int b = p2 + p3 + p4 + p5 + p6 + p7 + p8 + p9;
  if (b < 2 || b > 6) {
    return false;
  }
  const int a = (!p2 && p3) + (!p3 && p4) + (!p4 && p5) + (!p5 && p6) + (!p6 && p7) + (!p7 && p8) +
                (!p8 && p9) + (!p9 && p2);
  if (a != 1) {
    return false;
  }
  if (subPass == 0) {
    return (p2 & p4 & p6) == 0 && (p4 & p6 & p8) == 0;
  }
  return (p2 & p4 & p8) == 0 && (p2 & p6 & p8) == 0;
}

// The test of each sub-pass for every neighbourhood, so that a pixel's test is one lookup.
struct RemovableTable {
  bool removable[2][256] = {};
  constexpr RemovableTable() {
    for (int subPass = 0; subPass < 2; ++subPass) {
      for (unsigned n = 0; n < 256; ++n) removable[subPass][n] = removableNeighbourhood(n, subPass);
    }
  }
};
constexpr RemovableTable kRemovable;

// Whether an inner pixel passes the thinning test of the given sub-pass (0 or 1).
bool removable(const uint8_t* mask, std::size_t i, std::size_t w, int subPass) {
  const unsigned neighbours = (mask[i - w] != 0 ? 1u : 0u) | (mask[i - w + 1] != 0 ? 2u : 0u) |
                              (mask[i + 1] != 0 ? 4u : 0u) | (mask[i + w + 1] != 0 ? 8u : 0u) |
                              (mask[i + w] != 0 ? 16u : 0u) | (mask[i + w - 1] != 0 ? 32u : 0u) |
                              (mask[i - 1] != 0 ? 64u : 0u) | (mask[i - w - 1] != 0 ? 128u : 0u);
  return kRemovable.removable[subPass][neighbours];
}

}  // namespace

StrokeLevel chooseStrokeLevel(const std::vector<float>& luminance, int32_t w, int32_t h,
                              float threshold) {
  const std::size_t count = rasterSize(w, h);
  if (count == 0 || luminance.size() < count) {
    return {};
  }
  // The peak of the sanitised samples: NaN never wins the comparison, and anything above the
  // luminance limit counts as the limit.
  // Eight interleaved running peaks, then the peak of those: the same value as one running peak
  // (a maximum does not depend on the order, every chain passes NaN over, and none turns its
  // starting +0 into -0), without one long chain of dependent comparisons.
  constexpr std::size_t kChains = 8;
  float peaks[kChains] = {};
  std::size_t i = 0;
  for (; i + kChains <= count; i += kChains) {
    for (std::size_t k = 0; k < kChains; ++k) peaks[k] = std::max(peaks[k], std::min(luminance[i + k], kLuminanceLimit));
  }
  for (; i < count; ++i) peaks[0] = std::max(peaks[0], std::min(luminance[i], kLuminanceLimit));
  float peak = 0.0f;
  for (const float p : peaks) peak = std::max(peak, p);
  if (peak < 0.35f) {
    return {};
  }
  const float d = std::max(0.001f, std::min(1.0f, threshold));
  const float f = std::max(0.35f, 0.45f * peak);
  const float g = std::max(0.02f, 0.08f * peak);
  const float hi = std::max(f, std::min(0.98f, 0.98f * peak));
  float level;
  if (d <= 0.15f) {
    const float m = std::clamp((d - 0.001f) / (0.15f - 0.001f), 0.0f, 1.0f);
    level = g + m * (f - g);
  } else {
    const float m = std::clamp((d - 0.15f) / (1.0f - 0.15f), 0.0f, 1.0f);
    level = f + m * (hi - f);
  }
  // With 0 < level <= peak <= kLuminanceLimit, comparing a raw sample with the level gives the
  // same answer as comparing its sanitised value (NaN fails, infinity and large values pass).
  std::size_t bright = 0;
  for (std::size_t i = 0; i < count; ++i) {
    bright += luminance[i] >= level ? 1 : 0;
  }
  const float coverage = static_cast<float>(bright) / static_cast<float>(count);
  return {bright >= kMinStrokePixels && coverage <= kMaxStrokeCoverage, level};
}

void thinMask(std::vector<uint8_t>& mask, int32_t w, int32_t h) {
  const std::size_t count = rasterSize(w, h);
  if (w <= 2 || h <= 2 || mask.size() < count) {
    return;
  }
  const std::size_t stride = static_cast<std::size_t>(w);
  uint8_t* m = mask.data();
  // Only set inner pixels can be cleared; the list shrinks as they are.
  std::vector<std::size_t> active;
  for (int32_t y = 1; y + 1 < h; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * stride;
    forEachSet(m, row + 1, row + stride - 1, [&](std::size_t i) { active.push_back(i); });
  }
  std::vector<std::size_t> cleared;
  for (int iteration = 0; iteration < kMaxThinningIterations; ++iteration) {
    bool changed = false;
    for (int subPass = 0; subPass < 2; ++subPass) {
      cleared.clear();
      for (std::size_t i : active) {
        if (removable(m, i, stride, subPass)) {
          cleared.push_back(i);
        }
      }
      if (cleared.empty()) {
        continue;
      }
      changed = true;
      for (std::size_t i : cleared) {
        m[i] = 0;
      }
      std::erase_if(active, [m](std::size_t i) { return m[i] == 0; });
    }
    if (!changed) {
      break;
    }
  }
}

int neighbourCount(const std::vector<uint8_t>& mask, int32_t w, int32_t h, int32_t x, int32_t y) {
  if (mask.size() < rasterSize(w, h)) {
    return 0;
  }
  return countNeighbours(mask.data(), w, h, x, y);
}

PolylineSet walkSkeleton(const std::vector<uint8_t>& mask, int32_t w, int32_t h) {
  PolylineSet result;
  const std::size_t count = rasterSize(w, h);
  if (count == 0 || mask.size() < count) {
    return result;
  }
  const uint8_t* m = mask.data();
  // Start candidates of each class (0 stroke end, 1 inside a stroke, 2 junction or isolated) in
  // row-major order, with their coordinates. A pixel that has lost its last free step never
  // regains one, so each class cursor only moves forward.
  struct Pixel {
    std::size_t index;
    int32_t x, y;
  };
  std::vector<Pixel> byClass[3];
  std::size_t skeletonSize = 0;
  for (int32_t y = 0; y < h; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    forEachSet(m, row, row + static_cast<std::size_t>(w), [&](std::size_t i) {
      const auto x = static_cast<int32_t>(i - row);
      const int n = countNeighbours(m, w, h, x, y);
      byClass[n == 1 ? 0 : (n == 2 ? 1 : 2)].push_back(Pixel{i, x, y});
      ++skeletonSize;
    });
  }
  if (skeletonSize < 2) {
    return result;
  }
  const int64_t stepLimit = 8 * static_cast<int64_t>(skeletonSize) + 8;
  std::size_t cursor[3] = {0, 0, 0};

  std::vector<uint8_t> used(count, 0);  // bit i: the step in direction i was walked
  // Pixel i lies at column cx, row cy.
  auto freeStep = [&](std::size_t i, int32_t cx, int32_t cy, int dir) {
    const int64_t x = static_cast<int64_t>(cx) + kDirX[dir];
    const int64_t y = static_cast<int64_t>(cy) + kDirY[dir];
    return x >= 0 && y >= 0 && x < w && y < h && m[y * w + x] != 0 && (used[i] & (1u << dir)) == 0;
  };
  auto hasFreeStep = [&](const Pixel& p) {
    for (int dir = 0; dir < 8; ++dir) {
      if (freeStep(p.index, p.x, p.y, dir)) {
        return true;
      }
    }
    return false;
  };

  for (;;) {
    const Pixel* start = nullptr;
    for (int c = 0; c < 3 && start == nullptr; ++c) {
      while (cursor[c] < byClass[c].size() && !hasFreeStep(byClass[c][cursor[c]])) {
        ++cursor[c];
      }
      if (cursor[c] < byClass[c].size()) {
        start = &byClass[c][cursor[c]];
      }
    }
    if (start == nullptr) {
      break;
    }

    Polyline line;
    int32_t cx = start->x, cy = start->y;
    int32_t prevX = cx, prevY = cy;
    bool hasPrev = false;
    for (int64_t steps = 0;;) {
      const std::size_t cur = static_cast<std::size_t>(cy) * static_cast<std::size_t>(w) + static_cast<std::size_t>(cx);
      const PathPoint point{static_cast<float>(cx) + 0.5f, static_cast<float>(cy) + 0.5f};
      if (line.empty() || !(std::fabs(line.back().x - point.x) <= 0.01f &&
                            std::fabs(line.back().y - point.y) <= 0.01f)) {
        line.push_back(point);
      }
      if (steps >= stepLimit) {
        break;
      }
      const float vx = static_cast<float>(cx - prevX);
      const float vy = static_cast<float>(cy - prevY);
      const float vLength = std::sqrt(vx * vx + vy * vy);
      int best = -1;
      float bestScore = -1e30f;
      for (int dir = 0; dir < 8; ++dir) {
        if (!freeStep(cur, cx, cy, dir)) {
          continue;
        }
        float score = 0.0f;
        if (hasPrev) {
          const float dx = static_cast<float>(kDirX[dir]), dy = static_cast<float>(kDirY[dir]);
          const float dLength = std::sqrt(dx * dx + dy * dy);
          score = (dLength <= 0.001f || vLength <= 0.001f)
                      ? -1.0f
                      : (dx * vx + dy * vy) / (dLength * vLength);
        }
        score -= static_cast<float>(dir) * 0.0001f;
        if (score > bestScore) {
          bestScore = score;
          best = dir;
        }
      }
      if (best < 0) {
        break;
      }
      used[cur] |= static_cast<uint8_t>(1u << best);
      prevX = cx;
      prevY = cy;
      cx += kDirX[best];
      cy += kDirY[best];
      used[static_cast<std::size_t>(cy) * static_cast<std::size_t>(w) + static_cast<std::size_t>(cx)] |=
          static_cast<uint8_t>(1u << ((best + 4) % 8));
      hasPrev = true;
      ++steps;
    }
    if (line.size() >= 2) {
      result.push_back(std::move(line));
    }
  }
  return result;
}

PolylineSet traceStrokes(const std::vector<float>& luminance, int32_t w, int32_t h,
                         float threshold) {
  const StrokeLevel level = chooseStrokeLevel(luminance, w, h, threshold);
  if (!level.accepted) {
    return {};
  }
  const std::size_t count = rasterSize(w, h);
  std::vector<uint8_t> mask(count);
  for (std::size_t i = 0; i < count; ++i) {
    mask[i] = luminance[i] >= level.level ? 1 : 0;  // as in chooseStrokeLevel
  }
  thinMask(mask, w, h);
  PolylineSet paths = walkSkeleton(mask, w, h);
  std::size_t points = 0;
  for (const Polyline& line : paths) {
    points += line.size();
  }
  if (points < kMinTracedPoints) {
    return {};
  }
  return paths;
}

}  // namespace phosmira
