#include "sources/edge_map.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <utility>
#include <vector>
#include <limits>

#include "picture_fixtures.h"

namespace phosmira {
namespace {

using testing::Raster;

struct EdgeMap {
  std::vector<uint8_t> mask;
  std::vector<float> strength;
};

EdgeMap edges(const Raster& r, float threshold) {
  EdgeMap m;
  computeEdgeMap(r.pixels, m.mask, m.strength, r.w, r.h, threshold);
  return m;
}

// Luminance stepping from 0 to `high` between columns 4 and 5 of a 10 x 10 raster.
Raster verticalStep(float high) {
  Raster r(10, 10);
  for (int32_t y = 0; y < 10; ++y) {
    for (int32_t x = 5; x < 10; ++x) {
      r.at(x, y) = high;
    }
  }
  return r;
}

// The Sobel map pixel by pixel: magnitudes, overflow to FLT_MAX (NaN to 0), the peak, the
// division and the threshold.
EdgeMap literalEdges(const std::vector<float>& lum, int32_t w, int32_t h, float threshold) {
  EdgeMap m;
  m.mask.assign(static_cast<size_t>(w) * h, 0);
  m.strength.assign(static_cast<size_t>(w) * h, 0.0f);
  float peak = 0.0f;
  auto at = [&](int32_t x, int32_t y) { return lum[static_cast<size_t>(y) * w + x]; };
  for (int32_t y = 1; y < h - 1; ++y) {
    for (int32_t x = 1; x < w - 1; ++x) {
      const float gx = (at(x + 1, y - 1) + 2.0f * at(x + 1, y) + at(x + 1, y + 1)) -
                       (at(x - 1, y - 1) + 2.0f * at(x - 1, y) + at(x - 1, y + 1));
      const float gy = (at(x - 1, y + 1) + 2.0f * at(x, y + 1) + at(x + 1, y + 1)) -
                       (at(x - 1, y - 1) + 2.0f * at(x, y - 1) + at(x + 1, y - 1));
      float v = std::sqrt(gx * gx + gy * gy);
      if (!(v <= FLT_MAX)) v = v > 0.0f ? FLT_MAX : 0.0f;
      m.strength[static_cast<size_t>(y) * w + x] = v;
      peak = std::max(peak, v);
    }
  }
  for (size_t i = 0; i < m.strength.size(); ++i) {
    m.strength[i] = peak > 1e-4f ? m.strength[i] / peak : 0.0f;
    m.mask[i] = m.strength[i] >= threshold ? 1 : 0;
  }
  return m;
}

TEST(EdgeMap, MatchesTheLiteralSobelMapExactly) {
  // Noise with overflowing and NaN pixels, on rasters narrower than a vector and wide enough to
  // be split over threads, some with widths that leave a remainder.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  std::uniform_int_distribution<int> oddity(0, 400);
  for (auto [w, h] : {std::pair{3, 3}, {6, 4}, {37, 29}, {901, 700}}) {
    std::vector<float> lum(static_cast<size_t>(w) * h);
    for (float& v : lum) {
      switch (oddity(rng)) {
        case 0: v = std::numeric_limits<float>::quiet_NaN(); break;
        case 1: v = 3e38f; break;
        case 2: v = -3e38f; break;
        default: v = value(rng) * value(rng); break;
      }
    }
    for (float threshold : {0.0f, 0.15f}) {
      const EdgeMap want = literalEdges(lum, w, h, threshold);
      EdgeMap got;
      computeEdgeMap(lum, got.mask, got.strength, w, h, threshold);
      EXPECT_EQ(got.strength, want.strength) << w << " x " << h;
      EXPECT_EQ(got.mask, want.mask) << w << " x " << h;
    }
  }
}

TEST(EdgeMap, VerticalStepMarksBothSidesOfTheStep) {
  const EdgeMap m = edges(verticalStep(1.0f), 0.15f);
  ASSERT_EQ(m.mask.size(), 100u);
  ASSERT_EQ(m.strength.size(), 100u);
  for (int32_t y = 0; y < 10; ++y) {
    for (int32_t x = 0; x < 10; ++x) {
      const bool edge = (x == 4 || x == 5) && y >= 1 && y <= 8;
      EXPECT_EQ(m.strength[y * 10 + x], edge ? 1.0f : 0.0f) << x << "," << y;
      EXPECT_EQ(m.mask[y * 10 + x], edge ? 1 : 0) << x << "," << y;
    }
  }
}

TEST(EdgeMap, StrengthsAreRelativeToTheRastersOwnPeak) {
  // Peaks whose reciprocal times themselves rounds below 1 in single precision (10.25, 11.75):
  // the peak pixels must still reach strength 1 and be marked at threshold 1, and no strength
  // may exceed 1. A weaker step elsewhere stays below the peak.
  for (float peakMagnitude : {4.0f, 10.25f, 11.75f, 20.5f}) {
    Raster r = verticalStep(peakMagnitude / 4.0f);
    r.at(1, 5) = 0.1f;  // a faint spot away from the step
    const EdgeMap m = edges(r, 1.0f);
    for (int32_t i = 0; i < 100; ++i) {
      EXPECT_LE(m.strength[i], 1.0f);
      EXPECT_GE(m.strength[i], 0.0f);
      EXPECT_EQ(m.mask[i], m.strength[i] == 1.0f ? 1 : 0) << peakMagnitude << " @" << i;
    }
    EXPECT_EQ(m.mask[1 * 10 + 4], 1) << peakMagnitude;
    EXPECT_EQ(m.mask[1 * 10 + 5], 1) << peakMagnitude;
  }

  // Doubling every luminance leaves the mask unchanged.
  Raster soft = testing::disc(24, 20, 11.3f, 9.6f, 6.2f);
  for (std::size_t i = 0; i < soft.pixels.size(); ++i) {
    soft.pixels[i] = 0.2f + 0.5f * soft.pixels[i] + 0.01f * static_cast<float>(i % 7);
  }
  Raster doubled = soft;
  for (float& v : doubled.pixels) {
    v *= 2.0f;
  }
  const EdgeMap a = edges(soft, 0.15f);
  const EdgeMap b = edges(doubled, 0.15f);
  EXPECT_EQ(a.mask, b.mask);
  EXPECT_THAT(b.strength, ::testing::Pointwise(::testing::FloatNear(1e-6f), a.strength));
}

TEST(EdgeMap, FlatOrTinyRastersMarkNothing) {
  Raster uniform(8, 8, 0.7f);
  Raster faint = verticalStep(2e-5f);  // peak magnitude 8e-5, not above 1e-4
  for (const Raster* r : {&uniform, &faint}) {
    const EdgeMap m = edges(*r, 0.001f);
    EXPECT_THAT(m.mask, ::testing::Each(0));
    EXPECT_THAT(m.strength, ::testing::Each(0.0f));
  }
  // Too small for an inner pixel; outputs of a wrong size are replaced by w x h zeros.
  for (auto [w, h] : {std::pair{2, 5}, std::pair{5, 2}, std::pair{1, 1}, std::pair{0, 0}}) {
    Raster r(w, h, 1.0f);
    for (std::size_t i = 0; i < r.pixels.size(); i += 2) {
      r.pixels[i] = 0.0f;
    }
    std::vector<uint8_t> mask(3, 9);
    std::vector<float> strength(50, 9.0f);
    computeEdgeMap(r.pixels, mask, strength, w, h, 0.15f);
    EXPECT_EQ(mask.size(), static_cast<std::size_t>(w * h));
    EXPECT_EQ(strength.size(), static_cast<std::size_t>(w * h));
    EXPECT_THAT(mask, ::testing::Each(0));
    EXPECT_THAT(strength, ::testing::Each(0.0f));
  }
  // A luminance list shorter than w x h is not read past its end.
  std::vector<uint8_t> mask;
  std::vector<float> strength;
  computeEdgeMap(std::vector<float>(10, 1.0f), mask, strength, 5, 5, 0.15f);
  EXPECT_EQ(mask.size(), 25u);
  EXPECT_THAT(strength, ::testing::Each(0.0f));
}

TEST(EdgeMap, NonFiniteLuminanceKeepsStrengthsFinite) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float bad : {nan, inf, -inf, 3e38f}) {
    Raster r = verticalStep(1.0f);
    r.at(2, 3) = bad;
    const EdgeMap m = edges(r, 0.15f);
    for (float s : m.strength) {
      EXPECT_TRUE(s >= 0.0f && s <= 1.0f) << bad << " gave " << s;
    }
  }
}

}  // namespace
}  // namespace phosmira
