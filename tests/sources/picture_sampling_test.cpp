#include "sources/picture_sampling.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace phosmira {
namespace {

// A world over its own heap buffer of exactly height x |rowbytes| bytes, so AddressSanitizer
// sees any read past the rows. Padding bytes are 0xEE so that reading them as pixels shows.
struct TestWorld {
  std::unique_ptr<unsigned char[]> bytes;
  PF_EffectWorld world{};

  TestWorld(int32_t width, int32_t height, int32_t pixelBytes, int32_t rowbytes, A_long flags = 0) {
    const std::size_t rows = static_cast<std::size_t>(std::max(0, height));
    const std::size_t span = static_cast<std::size_t>(std::abs(rowbytes));
    bytes.reset(new unsigned char[std::max<std::size_t>(1, rows * span)]);
    std::memset(bytes.get(), 0xEE, std::max<std::size_t>(1, rows * span));
    world.width = width;
    world.height = height;
    world.rowbytes = rowbytes;
    world.world_flags = flags;
    // Upward rows: row 0 is the last row in memory.
    world.data = rowbytes >= 0 ? bytes.get() : bytes.get() + (rows - 1) * span;
    pixelBytes_ = pixelBytes;
  }

  template <typename Pixel>
  void set(int32_t x, int32_t y, Pixel p) {
    std::memcpy(static_cast<unsigned char*>(world.data) + std::ptrdiff_t{world.rowbytes} * y +
                    static_cast<std::ptrdiff_t>(x) * pixelBytes_,
                &p, sizeof p);
  }

 private:
  int32_t pixelBytes_ = 4;
};

float sampleOne(TestWorld& tw) {
  const LumaImage image = sampleLuminance(&tw.world, true, 1920, 1080);
  EXPECT_EQ(image.width, 1);
  EXPECT_EQ(image.height, 1);
  return image.pixels.empty() ? -1.0f : image.pixels[0];
}

TEST(PictureSampling, EightBitRowsGiveTheWeightedSumBitForBit) {
  // Rows long enough for the four-pixel path and its tail, with odd row lengths in bytes.
  for (int32_t width : {1, 4, 11, 37}) {
    TestWorld tw(width, 3, 4, width * 4 + 3);
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const int k = x * 37 + y * 101;
        tw.set(x, y, PF_Pixel{static_cast<A_u_char>(k * 7), static_cast<A_u_char>(k), static_cast<A_u_char>(k * 3 + 1),
                              static_cast<A_u_char>(255 - k)});
      }
    }
    const LumaImage image = sampleLuminance(&tw.world, true, 1920, 1080);
    ASSERT_EQ(image.pixels.size(), static_cast<size_t>(width) * 3);
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const int k = x * 37 + y * 101;
        const float r = static_cast<A_u_char>(k), g = static_cast<A_u_char>(k * 3 + 1), b = static_cast<A_u_char>(255 - k);
        const float expected = (0.299f * r + 0.587f * g + 0.114f * b) / 255.0f;
        EXPECT_EQ(image.pixels[static_cast<size_t>(y) * width + x], expected) << width << ": " << x << "," << y;
      }
    }
  }
}

TEST(PictureSampling, LuminanceOfEachDepthIgnoresAlpha) {
  struct Case8 {
    PF_Pixel p;
    float expected;
  };
  for (const Case8& c : {Case8{{255, 255, 255, 255}, 1.0f}, Case8{{0, 255, 255, 255}, 1.0f},
                         Case8{{255, 0, 0, 0}, 0.0f}, Case8{{7, 255, 0, 0}, 0.299f},
                         Case8{{0, 0, 255, 0}, 0.587f}, Case8{{0, 0, 0, 255}, 0.114f}}) {
    TestWorld tw(1, 1, 4, 4);
    tw.set(0, 0, c.p);
    EXPECT_FLOAT_EQ(sampleOne(tw), c.expected) << int(c.p.red) << "," << int(c.p.green);
  }
  struct Case16 {
    PF_Pixel16 p;
    float expected;
  };
  for (const Case16& c : {Case16{{0, 32768, 32768, 32768}, 1.0f},
                          Case16{{32768, 16384, 16384, 16384}, 0.5f},
                          Case16{{0, 0, 32768, 0}, 0.587f}}) {
    TestWorld tw(1, 1, 8, 8, PF_WorldFlag_DEEP);
    tw.set(0, 0, c.p);
    EXPECT_FLOAT_EQ(sampleOne(tw), c.expected);
  }
  // Float pictures keep their range; a float world is recognised by its row width even when the
  // deep flag is also set.
  for (A_long flags : {A_long{0}, A_long{PF_WorldFlag_DEEP}}) {
    for (float v : {2.5f, -0.5f, 0.25f}) {
      TestWorld tw(1, 1, 16, 16, flags);
      tw.set(0, 0, PF_PixelFloat{0.0f, v, v, v});
      EXPECT_NEAR(sampleOne(tw), v, 1e-6f) << flags;
    }
  }
}

TEST(PictureSampling, RowbytesPaddingAndDirectionRespected) {
  // 3 x 2 pixels in rows padded to 20 bytes, downwards and upwards.
  for (int32_t rowbytes : {20, -20}) {
    TestWorld tw(3, 2, 4, rowbytes);
    for (int32_t y = 0; y < 2; ++y) {
      for (int32_t x = 0; x < 3; ++x) {
        const auto v = static_cast<A_u_char>(10 * (y * 3 + x) + 5);
        tw.set(x, y, PF_Pixel{0, v, v, v});
      }
    }
    const LumaImage image = sampleLuminance(&tw.world, true, 8, 8);
    ASSERT_EQ(image.width, 3);
    ASSERT_EQ(image.height, 2);
    ASSERT_EQ(image.pixels.size(), 6u);
    for (int i = 0; i < 6; ++i) {
      EXPECT_NEAR(image.pixels[i], (10.0f * i + 5.0f) / 255.0f, 1e-6f) << rowbytes << " " << i;
    }
  }
}

TEST(PictureSampling, FloatRowsAreRecognisedByWidthDespitePadding) {
  // 2 float pixels per row with 8 bytes of padding: 40 / 2 = 20 > 8 bytes per pixel.
  TestWorld tw(2, 2, 16, 40, PF_WorldFlag_DEEP);
  tw.set(0, 0, PF_PixelFloat{1, 0.5f, 0.5f, 0.5f});
  tw.set(1, 1, PF_PixelFloat{1, 3.0f, 3.0f, 3.0f});
  const LumaImage image = sampleLuminance(&tw.world, true, 2, 2);
  ASSERT_EQ(image.pixels.size(), 4u);
  EXPECT_NEAR(image.pixels[0], 0.5f, 1e-6f);
  EXPECT_NEAR(image.pixels[3], 3.0f, 1e-6f);
}

TEST(PictureSampling, MissingOrDegeneratePictures) {
  // Not used: no pixels, frame size kept (at least 1 x 1).
  LumaImage unused = sampleLuminance(nullptr, false, 640, 0);
  EXPECT_TRUE(unused.pixels.empty());
  EXPECT_EQ(unused.width, 640);
  EXPECT_EQ(unused.height, 1);

  // Used without a world: zeros at the frame size.
  LumaImage blank = sampleLuminance(nullptr, true, 4, 3);
  EXPECT_EQ(blank.width, 4);
  EXPECT_EQ(blank.height, 3);
  EXPECT_THAT(blank.pixels, ::testing::Each(0.0f));
  EXPECT_EQ(blank.pixels.size(), 12u);

  // A world without pixel data reads nothing.
  PF_EffectWorld noData{};
  noData.width = 5;
  noData.height = 2;
  noData.rowbytes = 20;
  LumaImage empty = sampleLuminance(&noData, true, 64, 64);
  EXPECT_EQ(empty.width, 5);
  EXPECT_EQ(empty.height, 2);
  EXPECT_THAT(empty.pixels, ::testing::Each(0.0f));

  // Sizes of 0 or less count as one pixel, and nothing beyond the world's rows is read.
  for (auto [w, h] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{-2, -2}}) {
    TestWorld tw(w, h, 4, 4 * std::max(w, 0));
    const LumaImage image = sampleLuminance(&tw.world, true, 64, 64);
    EXPECT_EQ(image.width, std::max(1, w));
    EXPECT_EQ(image.height, std::max(1, h));
    EXPECT_THAT(image.pixels, ::testing::Each(0.0f));
  }
}

TEST(PictureSampling, RowsShorterThanTheWidthAreNotOverrun) {
  // Width 4 claimed, but rows of 8 bytes hold only 2 pixels: the rest stays 0.
  TestWorld tw(4, 2, 4, 8);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 2; ++x) {
      tw.set(x, y, PF_Pixel{0, 255, 255, 255});
    }
  }
  const LumaImage image = sampleLuminance(&tw.world, true, 4, 2);
  EXPECT_THAT(image.pixels, ::testing::ElementsAre(1, 1, 0, 0, 1, 1, 0, 0));
}

// Four 16-bit pixels with 48 bytes of padding have 20 bytes a row per pixel, which the row
// length alone reads as float; the host's bit depth reads them as what they are.
TEST(PictureSampling, TheHostsBitDepthDecidesANarrowPaddedWorld) {
  TestWorld tw(4, 2, 8, 4 * 8 + 48, PF_WorldFlag_DEEP);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 4; ++x) tw.set(x, y, PF_Pixel16{32768, 32768, 32768, static_cast<A_u_short>(x * 8192)});
  }
  const LumaImage image = sampleLuminance(&tw.world, true, 4, 2, 16);
  ASSERT_EQ(image.pixels.size(), 8u);
  for (int32_t x = 0; x < 4; ++x) {
    const float expected = (0.299f * 32768 + 0.587f * 32768 + 0.114f * static_cast<float>(x * 8192)) / 32768.0f;
    EXPECT_FLOAT_EQ(image.pixels[static_cast<size_t>(x)], expected) << x;
  }
  FrameSettings settings;
  const LumaImage analysis = sampleAnalysisLuminance(&tw.world, true, 4, 2, settings, 16);
  EXPECT_EQ(analysis.analysis, image.pixels);
}

TEST(PictureSampling, AnalysisRasterSampledDirectlyEqualsTheReducedFullRaster) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    int32_t width, height, pixelBytes, rowbytes;
    A_long flags;
    int32_t fullWidth, fullHeight;
  };
  // Reductions with shared boundary rows, upward and padded rows, rows shorter than the width,
  // every depth, equal sizes (a picture below a quarter of the frame) and degenerate worlds.
  const Case cases[] = {
      {403, 227, 4, 403 * 4 + 4, 0, 401, 229},    {403, 227, 4, -403 * 4, 0, 960, 540},
      {97, 300, 4, 60 * 4, 0, 100, 300},          {150, 61, 8, 150 * 8, PF_WorldFlag_DEEP, 200, 90},
      {130, 70, 16, 130 * 16 + 16, 0, 300, 200},  {37, 21, 16, 37 * 16, PF_WorldFlag_DEEP, 1920, 1080},
      {37, 21, 4, 37 * 4, 0, 1920, 1080},         {0, 5, 4, 0, 0, 64, 64},
      {9, -2, 4, 36, 0, 64, 64},
      // A picture of the frame's size: boxes of four columns, eight at a time and a tail.
      {480, 270, 4, 480 * 4, 0, 480, 270},        {136, 40, 8, 136 * 8, PF_WorldFlag_DEEP, 136, 40},
      {200, 64, 16, 200 * 16 + 16, 0, 200, 64}};
  uint32_t seed = 7;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (const Case& c : cases) {
    TestWorld tw(c.width, c.height, c.pixelBytes, c.rowbytes, c.flags);
    const int32_t cols = std::min(c.width, std::abs(c.rowbytes) / c.pixelBytes);
    for (int32_t y = 0; y < c.height; ++y) {
      for (int32_t x = 0; x < cols; ++x) {
        const uint32_t k = next() >> 8;
        if (c.pixelBytes == 4) {
          tw.set(x, y, PF_Pixel{0, static_cast<A_u_char>(k), static_cast<A_u_char>(k >> 8), static_cast<A_u_char>(k >> 16)});
        } else if (c.pixelBytes == 8) {
          tw.set(x, y, PF_Pixel16{0, static_cast<A_u_short>(k % 32769), static_cast<A_u_short>((k >> 4) % 32769), 0});
        } else {
          // Negative, large, non-finite and beyond-limit values among ordinary ones.
          const float specials[] = {nan, inf, -inf, 3e6f, -2.0f};
          const float v = k % 9 == 0 ? specials[k % 5] : static_cast<float>(k % 1000) / 250.0f - 1.0f;
          tw.set(x, y, PF_PixelFloat{1, v, v, 0.5f * v});
        }
      }
    }
    FrameSettings settings;
    settings.fullWidth = c.fullWidth;
    settings.fullHeight = c.fullHeight;
    settings.analysisMaxSize = 800;
    const LumaImage full = sampleLuminance(&tw.world, true, c.fullWidth, c.fullHeight);
    const AnalysisSize size = computeAnalysisSize(full.width, full.height, settings);
    const LumaImage direct = sampleAnalysisLuminance(&tw.world, true, c.fullWidth, c.fullHeight, settings);
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " rowbytes " << c.rowbytes);
    EXPECT_EQ(direct.width, full.width);
    EXPECT_EQ(direct.height, full.height);
    EXPECT_TRUE(direct.pixels.empty());
    EXPECT_EQ(direct.analysisSize.width, size.width);
    EXPECT_EQ(direct.analysisSize.height, size.height);
    const std::vector<float> reduced = downsampleLuma(full.pixels, full.width, full.height, size.width, size.height);
    ASSERT_EQ(direct.analysis.size(), reduced.size());
    EXPECT_EQ(std::memcmp(direct.analysis.data(), reduced.data(), reduced.size() * sizeof(float)), 0);
    // The rows split over threads, with or without eight-pixel steps, give the same raster.
    for (int threads : {1, 2, 3}) {
      for (bool wide : {true, false}) {
        const LumaImage split =
            sampleAnalysisLuminance(&tw.world, true, c.fullWidth, c.fullHeight, settings, 0, threads, wide);
        ASSERT_EQ(split.analysis.size(), reduced.size()) << threads << " threads";
        EXPECT_EQ(std::memcmp(split.analysis.data(), reduced.data(), reduced.size() * sizeof(float)), 0)
            << threads << " threads" << (wide ? ", wide" : ", four pixels");
      }
    }
  }

  // Not used: as sampleLuminance, nothing sampled. Used without pixel data: zeros.
  FrameSettings settings;
  const LumaImage unused = sampleAnalysisLuminance(nullptr, false, 640, 0, settings);
  EXPECT_TRUE(unused.pixels.empty());
  EXPECT_TRUE(unused.analysis.empty());
  EXPECT_EQ(unused.width, 640);
  EXPECT_EQ(unused.height, 1);
  PF_EffectWorld noData{};
  noData.width = 50;
  noData.height = 20;
  noData.rowbytes = 200;
  const LumaImage blank = sampleAnalysisLuminance(&noData, true, 64, 64, settings);
  EXPECT_EQ(blank.analysis.size(), static_cast<std::size_t>(blank.analysisSize.width) * blank.analysisSize.height);
  EXPECT_THAT(blank.analysis, ::testing::Each(0.0f));
}

TEST(PictureSampling, NonFiniteFloatLuminanceIsSanitised) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float r, g, b, expected;
  };
  for (const Case& c : {Case{nan, 0, 0, 0.0f}, Case{inf, inf, inf, kLuminanceLimit},
                        Case{-inf, 0, 0, -kLuminanceLimit}, Case{inf, -inf, 0, 0.0f},
                        Case{1e30f, 1e30f, 1e30f, kLuminanceLimit},
                        Case{3e38f, 3e38f, 3e38f, kLuminanceLimit}, Case{1e5f, 1e5f, 1e5f, 1e5f}}) {
    TestWorld tw(1, 1, 16, 16);
    tw.set(0, 0, PF_PixelFloat{nan, c.r, c.g, c.b});
    EXPECT_FLOAT_EQ(sampleOne(tw), c.expected) << c.r << " " << c.g << " " << c.b;
  }
}

TEST(PictureSampling, AnalysisSizes) {
  struct Case {
    int32_t pictureW, pictureH, fullW, fullH, maxSize, w, h;
  };
  for (const Case& c : {
           Case{1920, 1080, 1920, 1080, 800, 480, 270},  // a quarter of the frame
           Case{400, 300, 1920, 1080, 800, 400, 300},    // small picture kept as it is
           Case{1920, 1080, 1920, 1080, 128, 128, 72},   // smallest "Analysis Max Size"
           Case{4, 4, 4, 4, 800, 2, 2},                  // tiny frame: long side 2
           Case{1, 1, 1, 1, 800, 2, 2},                  // never below 2 x 2
           Case{1000, 500, 0, 0, 800, 800, 400},         // no frame size: the cap decides
           Case{20000, 10000, 20000, 10000, 9999, 4096, 2048},  // cap clamped to 4096
           Case{1080, 1920, 1920, 1080, 800, 270, 480},  // portrait picture
           Case{3000, 7, 1920, 1080, 800, 480, 2},       // thin picture keeps 2 rows
       }) {
    FrameSettings settings;
    settings.fullWidth = c.fullW;
    settings.fullHeight = c.fullH;
    settings.analysisMaxSize = c.maxSize;
    const AnalysisSize size = computeAnalysisSize(c.pictureW, c.pictureH, settings);
    EXPECT_EQ(size.width, c.w) << c.pictureW << "x" << c.pictureH;
    EXPECT_EQ(size.height, c.h) << c.pictureW << "x" << c.pictureH;
  }
}

TEST(PictureSampling, DownsampleKeepsPeaksAndMeans) {
  struct Case {
    std::vector<float> source;
    int32_t sw, sh, tw, th;
    std::vector<float> expected;
  };
  for (const Case& c : {
           Case{{0, 1, 0, 0}, 4, 1, 2, 1, {0.55f, 0.0f}},               // thin line keeps 55 %
           Case{{0.8f, 0.8f, 0.8f, 0.8f}, 2, 2, 1, 1, {0.8f}},          // the mean wins
           Case{{0, 0, 1, 0, 0}, 5, 1, 2, 1, {0.55f, 0.55f}},           // boxes share column 2
           Case{{0.3f}, 1, 1, 2, 2, {0.3f, 0.3f, 0.3f, 0.3f}},          // enlarging repeats
           Case{{-1, -1, -1, -1}, 4, 1, 2, 1, {0.0f, 0.0f}},            // peak starts at 0
           Case{{0.1f, 0.2f, 0.3f, 0.4f}, 2, 2, 2, 2, {0.1f, 0.2f, 0.3f, 0.4f}},  // copy
       }) {
    EXPECT_THAT(downsampleLuma(c.source, c.sw, c.sh, c.tw, c.th),
                ::testing::Pointwise(::testing::FloatEq(), c.expected))
        << c.sw << "x" << c.sh << " -> " << c.tw << "x" << c.th;
  }
}

TEST(PictureSampling, DownsampleOfBadInputStaysFiniteAndInRange) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Non-finite samples, in the copy and in the box paths.
  const std::vector<float> source{nan, inf, -inf, 0.5f};
  EXPECT_THAT(downsampleLuma(source, 2, 2, 2, 2),
              ::testing::ElementsAre(0.0f, kLuminanceLimit, -kLuminanceLimit, 0.5f));
  const std::vector<float> reduced = downsampleLuma(source, 4, 1, 2, 1);
  EXPECT_FLOAT_EQ(reduced[0], 0.55f * kLuminanceLimit);
  EXPECT_FLOAT_EQ(reduced[1], 0.55f * 0.5f);
  // Samples beyond the limit count as the limit, also where the mean decides.
  std::vector<float> heavy(16, kLuminanceLimit);
  heavy[5] = -2.0f * kLuminanceLimit;
  EXPECT_FLOAT_EQ(downsampleLuma(heavy, 16, 1, 1, 1)[0], 0.875f * kLuminanceLimit);
  heavy[5] = 3.0f * kLuminanceLimit;
  EXPECT_FLOAT_EQ(downsampleLuma(heavy, 16, 1, 1, 1)[0], kLuminanceLimit);
  // A source shorter than its claimed size reads as zeros; bad target sizes give nothing.
  EXPECT_THAT(downsampleLuma({1.0f, 1.0f}, 4, 4, 2, 2), ::testing::Each(0.0f));
  EXPECT_TRUE(downsampleLuma(source, 2, 2, 0, 5).empty());
  EXPECT_EQ(downsampleLuma(source, -3, 2, 2, 3).size(), 6u);
}

}  // namespace
}  // namespace phosmira
