// The host's pixel worlds: depth conversion, crops with padded rows, and reduction of footage.
#include "testhost/layer_pixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace phosmira::testhost {
namespace {

// Checks buffers made by converting, cropping and shrinking other buffers against values worked
// out by hand. Sources are filled through set, which takes float channels, or written straight
// into the row bytes, and results are read back by get or from the bytes, so both the values and
// the memory layout are tested. Channels lie in the order alpha, red, green, blue, which makes
// green byte 2 of a 4-byte pixel. channel16 does the same for 8-byte pixels and copies the value
// out, since rows are plain bytes.
uint16_t channel16(const PixelBuffer& b, A_long x, A_long y, int c) {
  uint16_t v;
  std::memcpy(&v, b.row(y) + x * 8 + 2 * c, sizeof v);
  return v;
}

TEST(LayerPixels, IntegerDepthsConvertExactlyAndRoundTrip) {
  struct Case {
    uint8_t eight;
    uint16_t sixteen;
  };
  // Full scale in 16 bits is 32768, so the factor is 32768 / 255: 1 gives 128.502 and rounds up to
  // 129, 254 gives 32639.498 and rounds down to 32639.
  const Case cases[] = {{0, 0}, {1, 129}, {127, 16320}, {128, 16448}, {254, 32639}, {255, 32768}};
  PixelBuffer source(6, 1, 8);
  for (A_long x = 0; x < 6; ++x) source.row(0)[x * 4 + 2] = cases[x].eight;  // green
  const PixelBuffer deep = convertPixels(source, 16);
  EXPECT_TRUE(deep.world()->world_flags & PF_WorldFlag_DEEP);
  const PixelBuffer back = convertPixels(deep, 8);
  for (A_long x = 0; x < 6; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(channel16(deep, x, 0, 2), cases[x].sixteen);
    EXPECT_EQ(back.row(0)[x * 4 + 2], cases[x].eight);
    EXPECT_FLOAT_EQ(convertPixels(deep, 32).get(x, 0).green, cases[x].sixteen / 32768.0f);
  }
}

TEST(LayerPixels, FloatIsClampedAndRoundedForIntegerWorlds) {
  struct Case {
    float value;
    uint8_t eight;
    uint16_t sixteen;
  };
  // 0.5 * 255 is 127.5 and has to round up to 128. NaN compares false with both limits, so it
  // needs an outcome of its own, which is 0.
  const Case cases[] = {{-0.5f, 0, 0},
                        {0.5f, 128, 16384},
                        {1.0f, 255, 32768},
                        {3.0f, 255, 32768},
                        {std::numeric_limits<float>::quiet_NaN(), 0, 0},
                        {std::numeric_limits<float>::infinity(), 255, 32768}};
  PixelBuffer source(6, 1, 32);
  for (A_long x = 0; x < 6; ++x) source.set(x, 0, PF_PixelFloat{1.0f, cases[x].value, 0.0f, 0.0f});
  const PixelBuffer eight = convertPixels(source, 8);
  const PixelBuffer sixteen = convertPixels(source, 16);
  for (A_long x = 0; x < 6; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(eight.row(0)[x * 4 + 1], cases[x].eight);
    EXPECT_EQ(channel16(sixteen, x, 0, 1), cases[x].sixteen);
  }
}

TEST(LayerPixels, CropsLandInPaddedRowsAndClipToTheSource) {
  PixelBuffer source(4, 3, 8);
  for (A_long y = 0; y < 3; ++y) {
    for (A_long x = 0; x < 4; ++x) source.set(x, y, PF_PixelFloat{1.0f, (x + 4 * y) / 255.0f, 0, 0});
  }
  // The right edge 9 is cut to the source width 4, leaving columns 1 to 3 of row 1.
  const PixelBuffer crop = convertPixels(source, 8, 12, PF_LRect{1, 1, 9, 2});
  ASSERT_EQ(crop.width(), 3);
  ASSERT_EQ(crop.height(), 1);
  EXPECT_EQ(crop.rowbytes(), 3 * 4 + 12);
  for (A_long x = 0; x < 3; ++x) EXPECT_EQ(crop.row(0)[x * 4 + 1], x + 1 + 4);
  // The left edge 5 lies beyond the width 4, so clipping leaves an empty buffer.
  EXPECT_TRUE(convertPixels(source, 16, 0, PF_LRect{5, 0, 9, 3}).empty());

  // Copies keep their own rows: the world points into the copy, not the original.
  const PixelBuffer copy = crop;
  EXPECT_NE(copy.world()->data, crop.world()->data);
  EXPECT_EQ(copy.bytes(), crop.bytes());
}

TEST(LayerPixels, ReductionAveragesTheCoveredArea) {
  PixelBuffer source(3, 1, 32);
  for (A_long x = 0; x < 3; ++x) source.set(x, 0, PF_PixelFloat{1.0f, float(x), 0, 0});
  // Two target pixels over three source pixels: 1 + 0.5 and 0.5 + 1 source pixels each.
  const PixelBuffer half = resamplePixels(source, 2, 1);
  EXPECT_FLOAT_EQ(half.get(0, 0).red, (0.0f * 1.0f + 1.0f * 0.5f) / 1.5f);
  EXPECT_FLOAT_EQ(half.get(1, 0).red, (1.0f * 0.5f + 2.0f * 1.0f) / 1.5f);
  EXPECT_FLOAT_EQ(half.get(1, 0).alpha, 1.0f);

  struct Size {
    A_long full;
    PF_RationalScale scale;
    A_long expected;
  };
  // Sizes round up: 1081 / 2 is 540.5 and gives 541, and 3 / 16 still gives 1. A zero denominator
  // leaves the size as it is.
  for (const Size& c : {Size{1920, {1, 2}, 960}, Size{1081, {1, 2}, 541}, Size{5, {1, 0}, 5},
                        Size{7, {1, 4}, 2}, Size{0, {1, 2}, 0}, Size{3, {1, 16}, 1}}) {
    EXPECT_EQ(downsampledSize(c.full, c.scale), c.expected) << c.full << " " << c.scale.den;
  }
}

}  // namespace
}  // namespace phosmira::testhost
