// downsampleLuma sums each box through per-column sums; this literal box loop is the reference.
// The two differ only in the order of the additions: within 1e-5 of the value (relative).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "sources/picture_sampling.h"

namespace phosmira {
namespace {

// Each output cell covers every source pixel its box touches, even partly, at full weight, so
// neighbouring boxes can share pixels. From 2000 to 480 columns the step is 4.17: cell 0 reads
// columns 0 to 4 and cell 1 reads 4 to 8.
std::vector<float> literalDownsample(const std::vector<float>& src, int W, int H, int w, int h) {
  std::vector<float> out(static_cast<std::size_t>(w) * h, 0.0f);
  // Not just a shortcut: peak starts at 0, so a one-pixel box would raise a negative sample to 0,
  // while this copy keeps it.
  if (W == w && H == h) {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = sanitiseLuminance(src[i]);
    return out;
  }
  const float sx = static_cast<float>(W) / static_cast<float>(w);
  const float sy = static_cast<float>(H) / static_cast<float>(h);
  for (int e = 0; e < h; ++e) {
    const int r0 = std::max(0, static_cast<int>(std::floor(sy * e)));
    const int r1 = std::min(H, std::max(r0 + 1, static_cast<int>(std::ceil(sy * (e + 1)))));
    for (int o = 0; o < w; ++o) {
      const int c0 = std::max(0, static_cast<int>(std::floor(sx * o)));
      const int c1 = std::min(W, std::max(c0 + 1, static_cast<int>(std::ceil(sx * (o + 1)))));
      float sum = 0.0f, peak = 0.0f;
      int count = 0;
      for (int r = r0; r < r1; ++r) {
        for (int c = c0; c < c1; ++c) {
          const float v = sanitiseLuminance(src[static_cast<std::size_t>(r) * W + c]);
          sum += v;
          peak = std::max(peak, v);
          ++count;
        }
      }
      const float mean = count > 0 ? sum / static_cast<float>(count) : 0.0f;
      // The peak term keeps thin lines visible: a line one pixel wide through a 4 x 4 box has a
      // mean of 0.25 but yields 0.55.
      out[static_cast<std::size_t>(e) * w + o] = std::max(mean, 0.55f * peak);
    }
  }
  return out;
}

TEST(DownsampleReference, AgreesWithTheLiteralBoxLoop) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Size {
    int W, H, w, h;
  };
  // Covers whole and fractional steps, boxes of thousands of samples (997 x 13 to 2 x 2),
  // enlargement, and the equal-size copy.
  std::vector<Size> sizes{{1920, 1080, 480, 270}, {2000, 1125, 480, 270}, {997, 13, 2, 2},
                          {5, 7, 9, 11},          {1, 1, 2, 2},           {64, 48, 64, 48},
                          {300, 2, 17, 2}};
  for (int i = 0; i < 30; ++i) {
    const int W = 1 + static_cast<int>(rng() % 200), H = 1 + static_cast<int>(rng() % 200);
    // Targets run from 2 to one more than the source size, so slight enlargements occur too.
    sizes.push_back({W, H, 2 + static_cast<int>(rng() % W), 2 + static_cast<int>(rng() % H)});
  }
  for (std::size_t n = 0; n < sizes.size(); ++n) {
    const Size s = sizes[n];
    std::vector<float> src(static_cast<std::size_t>(s.W) * s.H);
    for (float& v : src) {
      const float u = unit(rng);
      // Every third case carries non-finite and out-of-limit samples, some negative ones.
      v = n % 3 != 0 ? 4.0f * u - 1.0f
                     : (u < 0.01f ? nan : u < 0.02f ? inf : u < 0.03f ? -inf : u < 0.04f ? -5e6f : u);
    }
    const std::vector<float> fast = downsampleLuma(src, s.W, s.H, s.w, s.h);
    const std::vector<float> literal = literalDownsample(src, s.W, s.H, s.w, s.h);
    ASSERT_EQ(fast.size(), literal.size());
    for (std::size_t i = 0; i < fast.size(); ++i) {
      // The tolerance is absolute up to a magnitude of 1 and relative above it, as rounding error
      // grows with the sum.
      ASSERT_NEAR(fast[i], literal[i], 1e-5f * std::max(1.0f, std::fabs(literal[i])))
          << s.W << "x" << s.H << " -> " << s.w << "x" << s.h << " at " << i;
    }
  }
}

}  // namespace
}  // namespace phosmira
