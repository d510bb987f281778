#include "sources/stroke_tracer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "beam/cpu_simd.h"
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
// blocks of sixteen unset bytes, and words of eight, are passed over whole.
template <class F>
void forEachSet(const uint8_t* mask, std::size_t first, std::size_t end, F&& f) {
  std::size_t i = first;
#if defined(PHOSMIRA_VEC4)
  for (; i + 16 <= end; i += 16) {
    for (int set = vec4::nonZeroBytes(vec4::loadInts(mask + i)); set != 0; set &= set - 1) {
      f(i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(set))));
    }
  }
#endif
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

// Set neighbours of pixel (x, y) that lie inside the raster: bit d for direction d.
unsigned neighbourBits(const uint8_t* mask, int32_t w, int32_t h, int32_t x, int32_t y) {
  unsigned bits = 0;
  if (x > 0 && y > 0 && x + 1 < w && y + 1 < h) {
    const uint8_t* p = mask + static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
    for (int dir = 0; dir < 8; ++dir) {
      // Named before it is shifted: GCC 12's shift check miscompiles the conditional shifted in place.
      const unsigned set = p[static_cast<ptrdiff_t>(kDirY[dir]) * w + kDirX[dir]] != 0 ? 1u : 0u;
      bits |= set << dir;
    }
    return bits;
  }
  for (int dir = 0; dir < 8; ++dir) {
    const int64_t nx = static_cast<int64_t>(x) + kDirX[dir];
    const int64_t ny = static_cast<int64_t>(y) + kDirY[dir];
    if (nx >= 0 && ny >= 0 && nx < w && ny < h && mask[ny * w + nx] != 0) bits |= 1u << dir;
  }
  return bits;
}

// The walk's preference among the free steps from a pixel reached by a step in direction `last`
// (kNoStep at a walk's start): the highest score (dx vx + dy vy) / (|d| |v|) - 0.0001 dir of step
// d against the last step v (0 - 0.0001 dir without one), the lowest direction among equal scores.
// Each list holds the eight directions in that order, so the first free one is the step taken.
constexpr int kNoStep = 8;
struct StepOrder {
  int8_t dirs[9][8];
};
StepOrder stepOrder() {
  StepOrder order{};
  for (int last = 0; last <= kNoStep; ++last) {
    float score[8];
    for (int dir = 0; dir < 8; ++dir) {
      float s = 0.0f;
      if (last != kNoStep) {
        const float vx = static_cast<float>(kDirX[last]), vy = static_cast<float>(kDirY[last]);
        const float vLength = std::sqrt(vx * vx + vy * vy);
        const float dx = static_cast<float>(kDirX[dir]), dy = static_cast<float>(kDirY[dir]);
        const float dLength = std::sqrt(dx * dx + dy * dy);
        s = (dLength <= 0.001f || vLength <= 0.001f) ? -1.0f : (dx * vx + dy * vy) / (dLength * vLength);
      }
      score[dir] = s - static_cast<float>(dir) * 0.0001f;
    }
    // Insertion by score, after the directions of equal score before it.
    int8_t* dirs = order.dirs[last];
    for (int dir = 0; dir < 8; ++dir) {
      int k = dir;
      for (; k > 0 && score[dirs[k - 1]] < score[dir]; --k) dirs[k] = dirs[k - 1];
      dirs[k] = static_cast<int8_t>(dir);
    }
  }
  return order;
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
#if defined(PHOSMIRA_VEC4)
  // As vectors: max(m, p) is m > p ? m : p, the pick of std::max(p, m), and min(limit, v) is
  // limit < v ? limit : v, the pick of std::min(v, limit).
  {
    const float* v = luminance.data();
    const vec4::F limit = vec4::splat(kLuminanceLimit);
    vec4::F low = vec4::zero(), high = vec4::zero();
    for (; i + kChains <= count; i += kChains) {
      low = vec4::max(vec4::min(limit, vec4::load(v + i)), low);
      high = vec4::max(vec4::min(limit, vec4::load(v + i + 4)), high);
    }
    vec4::store(peaks, low);
    vec4::store(peaks + 4, high);
  }
#else
  for (; i + kChains <= count; i += kChains) {
    for (std::size_t k = 0; k < kChains; ++k) peaks[k] = std::max(peaks[k], std::min(luminance[i + k], kLuminanceLimit));
  }
#endif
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
  // Written without branches on the test, whose outcome a processor cannot foresee: every pixel
  // is stored and the list's end moves past the kept ones only.
  std::vector<std::size_t> cleared(active.size());
  for (int iteration = 0; iteration < kMaxThinningIterations; ++iteration) {
    bool changed = false;
    for (int subPass = 0; subPass < 2; ++subPass) {
      std::size_t clearedCount = 0;
      for (std::size_t i : active) {
        cleared[clearedCount] = i;
        clearedCount += removable(m, i, stride, subPass) ? 1 : 0;
      }
      if (clearedCount == 0) {
        continue;
      }
      changed = true;
      for (std::size_t k = 0; k < clearedCount; ++k) {
        m[cleared[k]] = 0;
      }
      std::size_t kept = 0;
      for (std::size_t i : active) {
        active[kept] = i;
        kept += m[i] != 0 ? 1 : 0;
      }
      active.resize(kept);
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
  int n = 0;
  for (unsigned bits = neighbourBits(mask.data(), w, h, x, y); bits != 0; bits &= bits - 1) ++n;
  return n;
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
  // Bit d of a set pixel: the step in direction d leads to a set pixel and has not been walked
  // in either direction. The mask does not change during the walk, so a step is free exactly
  // while its bit is.
  std::vector<uint8_t> freeSteps(count, 0);
  std::size_t skeletonSize = 0;
  forEachSet(m, 0, count, [&](std::size_t) { ++skeletonSize; });
  if (skeletonSize < 2) {
    return result;
  }
  for (std::vector<Pixel>& pixels : byClass) pixels.reserve(skeletonSize);
  for (int32_t y = 0; y < h; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    forEachSet(m, row, row + static_cast<std::size_t>(w), [&](std::size_t i) {
      const auto x = static_cast<int32_t>(i - row);
      const unsigned bits = neighbourBits(m, w, h, x, y);
      freeSteps[i] = static_cast<uint8_t>(bits);
      // One neighbour, two, or any other number (clearing the lowest bit counts them down).
      const unsigned rest = bits & (bits - 1);
      const int cls = bits != 0 && rest == 0 ? 0 : (rest != 0 && (rest & (rest - 1)) == 0 ? 1 : 2);
      byClass[cls].push_back(Pixel{i, x, y});
    });
  }
  const int64_t stepLimit = 8 * static_cast<int64_t>(skeletonSize) + 8;
  std::size_t cursor[3] = {0, 0, 0};
  const StepOrder order = stepOrder();
  // Index offset of a step in each direction.
  ptrdiff_t offset[8];
  for (int dir = 0; dir < 8; ++dir) offset[dir] = static_cast<ptrdiff_t>(kDirY[dir]) * w + kDirX[dir];
  Polyline walked;

  for (;;) {
    const Pixel* start = nullptr;
    for (int c = 0; c < 3 && start == nullptr; ++c) {
      while (cursor[c] < byClass[c].size() && freeSteps[byClass[c][cursor[c]].index] == 0) {
        ++cursor[c];
      }
      if (cursor[c] < byClass[c].size()) {
        start = &byClass[c][cursor[c]];
      }
    }
    if (start == nullptr) {
      break;
    }

    // Points gathered in a list kept from walk to walk; each polyline is copied out at its size.
    Polyline& line = walked;
    line.clear();
    int32_t cx = start->x, cy = start->y;
    std::size_t cur = start->index;
    int last = kNoStep;
    for (int64_t steps = 0;;) {
      const PathPoint point{static_cast<float>(cx) + 0.5f, static_cast<float>(cy) + 0.5f};
      if (line.empty() || !(std::fabs(line.back().x - point.x) <= 0.01f &&
                            std::fabs(line.back().y - point.y) <= 0.01f)) {
        line.push_back(point);
      }
      if (steps >= stepLimit) {
        break;
      }
      const unsigned free = freeSteps[cur];
      if (free == 0) {
        break;
      }
      int best = 0;
      for (const int8_t dir : order.dirs[last]) {
        if ((free >> dir) & 1u) {
          best = dir;
          break;
        }
      }
      freeSteps[cur] &= static_cast<uint8_t>(~(1u << best));
      cx += kDirX[best];
      cy += kDirY[best];
      cur = static_cast<std::size_t>(static_cast<ptrdiff_t>(cur) + offset[best]);
      freeSteps[cur] &= static_cast<uint8_t>(~(1u << ((best + 4) % 8)));
      last = best;
      ++steps;
    }
    if (line.size() >= 2) {
      result.emplace_back(line.begin(), line.end());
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
