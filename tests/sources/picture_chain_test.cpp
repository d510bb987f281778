/*
 * Drives tracePicture from a luminance picture to polylines in the output frame and checks each
 * stage on the way. The chain brings the picture to an analysis raster, derives an edge map from
 * it, and returns strokes for line drawings or edge contours for filled shapes. The paths are then
 * scaled to the output size and spread about the frame centre by the gain. Several tests obtain
 * their expected paths by calling the stages directly on the same raster, and compare them bit for
 * bit. Each call fills a fresh AssembledSignal, through which the intermediate rasters can be
 * inspected.
 */
#include "sources/picture_chain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "picture_fixtures.h"
#include "sources/contour_tracer.h"
#include "sources/edge_map.h"
#include "sources/stroke_tracer.h"

namespace phosmira {
namespace {

using testing::Raster;
using testing::samePaths;

// The last two fields, the presampled analysis raster and its size, stay empty, so the chain has
// to build its analysis raster from the pixels.
LumaImage lumaOf(const Raster& r) { return LumaImage{r.pixels, r.w, r.h, {}, {}}; }

// Default picture settings; no frame size, so the analysis raster is the picture itself unless
// the picture's long side exceeds "Analysis Max Size".
FrameSettings pictureSettings(float threshold = 0.15f, float gain = 1.0f) {
  FrameSettings s;
  s.pictureThreshold = threshold;
  s.pictureGain = gain;
  s.analysisMaxSize = 800;
  return s;
}

// The 120 x 90 picture is below the limit of 800 and no frame size is set, so analysis, picture
// and output share one pixel grid. With a gain of 1 nothing moves the points, which is why the
// paths can be compared exactly with a direct traceStrokes call.
TEST(PictureChain, LineDrawingIsTracedByStrokesWithoutScaling) {
  const Raster picture = testing::circleLine(120, 90, 60.2f, 44.7f, 30.0f, 0.9f);
  AssembledSignal assembled;
  const PolylineSet paths = tracePicture(lumaOf(picture), pictureSettings(), 120, 90, assembled);
  EXPECT_EQ(assembled.analysisWidth, 120);
  EXPECT_EQ(assembled.analysisHeight, 90);
  EXPECT_EQ(assembled.luminance, picture.pixels);
  // The edge map has edges, yet the strokes are what comes back, untouched.
  EXPECT_THAT(assembled.edgeMask, ::testing::Contains(1));
  const PolylineSet strokes = traceStrokes(picture.pixels, 120, 90, 0.15f);
  ASSERT_FALSE(strokes.empty());
  EXPECT_TRUE(samePaths(paths, strokes));
  // Output sizes below 1 are the picture's own.
  AssembledSignal again;
  EXPECT_TRUE(samePaths(tracePicture(lumaOf(picture), pictureSettings(), 0, -5, again), strokes));
}

TEST(PictureChain, ALargeRasterTracedBesideItsEdgeMapGivesTheSameResults) {
  // 640 x 480: the strokes are traced on a second thread while the edge map is made.
  const Raster picture = testing::circleLine(640, 480, 320.3f, 240.6f, 150.0f, 0.9f);
  AssembledSignal assembled;
  const PolylineSet paths = tracePicture(lumaOf(picture), pictureSettings(), 640, 480, assembled);
  // The reference calls run one after the other on this thread, so a result that depended on how
  // the two threads interleave could show up as a difference here.
  EXPECT_TRUE(samePaths(paths, traceStrokes(picture.pixels, 640, 480, 0.15f)));
  std::vector<uint8_t> mask;
  std::vector<float> strength;
  computeEdgeMap(picture.pixels, mask, strength, 640, 480, 0.15f, 1);
  EXPECT_EQ(assembled.edgeMask, mask);
  EXPECT_EQ(assembled.edgeStrength, strength);
}

TEST(PictureChain, TakesAPresampledAnalysisRasterOnlyAtItsOwnSize) {
  // 300 x 200 reduced to 150 x 100 by a frame of long side 600.
  const Raster picture = testing::circleLine(300, 200, 150.3f, 99.6f, 70.0f, 2.5f);
  FrameSettings settings = pictureSettings();
  settings.fullWidth = 600;
  settings.fullHeight = 400;
  AssembledSignal expected;
  const PolylineSet paths = tracePicture(lumaOf(picture), settings, 600, 400, expected);
  ASSERT_EQ(expected.analysisWidth, 150);
  ASSERT_FALSE(paths.empty());

  // The matching raster alone gives the same result; one of another size is ignored in favour of
  // the pixels.
  LumaImage presampled{{}, 300, 200, downsampleLuma(picture.pixels, 300, 200, 150, 100), {150, 100}};
  LumaImage stale = lumaOf(picture);
  // A uniform raster has no contrast and so would yield no paths. If it were used despite its
  // wrong size, the comparison with the traced circle would fail.
  stale.analysis.assign(120 * 80, 1.0f);
  stale.analysisSize = {120, 80};
  for (const LumaImage* luma : {&presampled, &stale}) {
    AssembledSignal got;
    EXPECT_TRUE(samePaths(tracePicture(*luma, settings, 600, 400, got), paths));
    EXPECT_EQ(got.luminance, expected.luminance);
    EXPECT_EQ(got.edgeMask, expected.edgeMask);
  }
}

TEST(PictureChain, FilledShapesFallBackToTheirEdgeContours) {
  // The disc covers about pi * 20 * 20 = 1257 of 4800 pixels, some 26 %.
  const Raster picture = testing::disc(80, 60, 40.0f, 30.0f, 20.0f);  // far above 8 % coverage
  AssembledSignal assembled;
  const PolylineSet paths = tracePicture(lumaOf(picture), pictureSettings(), 80, 60, assembled);
  std::vector<uint8_t> mask;
  std::vector<float> strength;
  computeEdgeMap(picture.pixels, mask, strength, 80, 60, 0.15f);
  EXPECT_EQ(assembled.edgeMask, mask);
  EXPECT_EQ(assembled.edgeStrength, strength);
  ASSERT_FALSE(paths.empty());
  // Analysis and output are both 80 x 60 and the gain is 1, so contours traced straight from the
  // map need no rescaling before the exact comparison.
  EXPECT_TRUE(samePaths(paths, traceContours(mask, strength, 80, 60)));
}

TEST(PictureChain, GainScalesAboutTheFrameCentre) {
  // The circle sits off the frame centre (50, 40) on purpose: scaling about the drawing's own
  // centre would give different points and fail.
  const Raster picture = testing::circleLine(100, 80, 40.5f, 40.5f, 20.0f, 0.9f);
  AssembledSignal a, b;
  const PolylineSet plain = tracePicture(lumaOf(picture), pictureSettings(0.15f, 1.0f), 100, 80, a);
  const PolylineSet doubled =
      tracePicture(lumaOf(picture), pictureSettings(0.15f, 2.0f), 100, 80, b);
  ASSERT_FALSE(plain.empty());
  ASSERT_EQ(plain.size(), doubled.size());
  bool sawTenRight = false;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    ASSERT_EQ(plain[i].size(), doubled[i].size());
    for (std::size_t j = 0; j < plain[i].size(); ++j) {
      const PathPoint p = plain[i][j], q = doubled[i][j];
      EXPECT_FLOAT_EQ(q.x - 50.0f, 2.0f * (p.x - 50.0f));
      EXPECT_FLOAT_EQ(q.y - 40.0f, 2.0f * (p.y - 40.0f));
      // Pixel centre (60.5, 40.5) lies exactly 20 from the circle's centre, so it is on the ring.
      // Gain 2 sends it to 50 + 2 * 10.5 = 71 and 40 + 2 * 0.5 = 41. The flag makes the test fail
      // if no traced point ever matches, since this check would otherwise be skipped unnoticed.
      if (p.x == 60.5f && p.y == 40.5f) {  // 10.5 px right of the centre, 0.5 below
        sawTenRight = true;
        EXPECT_EQ(q.x, 71.0f);
        EXPECT_EQ(q.y, 41.0f);
      }
    }
  }
  EXPECT_TRUE(sawTenRight);
}

TEST(PictureChain, PathsAreMappedToTheOutputFrame) {
  // A 1920 x 1080 picture in a 1920 x 1080 frame is analysed at 480 x 270; the traced circle
  // comes back on the picture's circle within one analysis pixel (4 px).
  const float cx = 960.0f, cy = 540.0f, radius = 300.0f;
  const Raster picture = testing::circleLine(1920, 1080, cx, cy, radius, 4.0f);
  FrameSettings settings = pictureSettings();
  settings.fullWidth = 1920;
  settings.fullHeight = 1080;
  AssembledSignal assembled;
  const PolylineSet paths = tracePicture(lumaOf(picture), settings, 1920, 1080, assembled);
  EXPECT_EQ(assembled.analysisWidth, 480);
  EXPECT_EQ(assembled.analysisHeight, 270);
  EXPECT_EQ(assembled.luminance.size(), 480u * 270u);
  ASSERT_FALSE(paths.empty());
  EXPECT_GT(testing::pointCount(paths), 400u);  // about 2 pi 75 analysis pixels
  for (const Polyline& line : paths) {
    for (const PathPoint& p : line) {
      EXPECT_NEAR(std::hypot(p.x - cx, p.y - cy), radius, 4.0f);
    }
  }
  // Into an output twice the picture's size every point doubles.
  AssembledSignal large;
  // The scale from analysis to output goes from 1920 / 480 = 4 to 3840 / 480 = 8. Doubling a float
  // changes only its exponent, so exact equality can be demanded.
  const PolylineSet scaled = tracePicture(lumaOf(picture), settings, 3840, 2160, large);
  ASSERT_EQ(scaled.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    ASSERT_EQ(scaled[i].size(), paths[i].size());
    for (std::size_t j = 0; j < paths[i].size(); ++j) {
      EXPECT_EQ(scaled[i][j].x, 2.0f * paths[i][j].x);
      EXPECT_EQ(scaled[i][j].y, 2.0f * paths[i][j].y);
    }
  }
}

TEST(PictureChain, NoContrastNoPaths) {
  // The levels include values outside 0 to 1, and the very low threshold of 0.001 would let even a
  // faint false edge through, for instance one made at the picture's border.
  for (float level : {0.0f, 1.0f, 0.5f, 3.0f, -2.0f}) {
    AssembledSignal assembled;
    const Raster flat(64, 48, level);
    EXPECT_TRUE(tracePicture(lumaOf(flat), pictureSettings(0.001f, 2.0f), 64, 48, assembled).empty())
        << level;
    EXPECT_THAT(assembled.edgeMask, ::testing::Each(0));
  }
  // An unused picture (no pixels) has nothing either.
  AssembledSignal assembled;
  EXPECT_TRUE(tracePicture(LumaImage{{}, 320, 240, {}, {}}, pictureSettings(), 320, 240, assembled).empty());
}

TEST(PictureChain, NonFiniteLuminanceDoesNotPoisonTheTrace) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // NaN reads as black: the drawing traces exactly as with zeros in those places.
  Raster clean = testing::circleLine(120, 90, 60.0f, 45.0f, 30.0f, 0.9f);
  Raster dirty = clean;
  // Row 3 is well clear of the ring, whose top is near y = 14, so both pictures hold the same
  // drawing. A NaN that leaked into its neighbours would disturb the edge mask or the paths.
  for (int32_t x = 0; x < 120; x += 17) {
    dirty.at(x, 3) = nan;
    clean.at(x, 3) = 0.0f;
  }
  AssembledSignal a, b;
  const PolylineSet expected = tracePicture(lumaOf(clean), pictureSettings(), 120, 90, a);
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(samePaths(tracePicture(lumaOf(dirty), pictureSettings(), 120, 90, b), expected));
  EXPECT_EQ(a.edgeMask, b.edgeMask);

  // Infinities are as bright (or dark) as the luminance limit: finite results everywhere.
  for (float bad : {inf, -inf}) {
    Raster r = testing::disc(60, 40, 30.0f, 20.0f, 12.0f);
    // The pixel is about 22 from the disc's centre, outside its radius of 12, so the bad value
    // stands alone on black and the disc itself must still be traced.
    r.at(10, 10) = bad;
    AssembledSignal s;
    const PolylineSet paths = tracePicture(lumaOf(r), pictureSettings(), 60, 40, s);
    EXPECT_FALSE(paths.empty());
    EXPECT_THAT(s.luminance, ::testing::Each(::testing::Truly([](float v) { return std::isfinite(v); })));
    for (const Polyline& line : paths) {
      for (const PathPoint& p : line) {
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
      }
    }
  }
}

// Random pictures of many kinds and sizes: the chain must stay in range, finite and
// deterministic.
Raster randomPicture(std::mt19937& rng, int kind, int32_t w, int32_t h) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  Raster r(w, h);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  switch (kind) {
    case 0:  // noise
      for (float& v : r.pixels) v = unit(rng);
      break;
    case 1:  // blobs
    case 2:  // thin lines
      for (int n = 0; n < 8; ++n) {
        const float cx = unit(rng) * w, cy = unit(rng) * h;
        const float radius = 1.0f + unit(rng) * 0.4f * static_cast<float>(std::max(w, h));
        const float value = 0.2f + unit(rng);
        const Raster shape = kind == 1 ? testing::disc(w, h, cx, cy, radius)
                                       : testing::circleLine(w, h, cx, cy, radius, 0.6f);
        // Shapes add up where they overlap. With eight values of up to 1.2 each, a pixel can reach
        // about 9.6, well above the usual white of 1.
        for (std::size_t i = 0; i < r.pixels.size(); ++i) r.pixels[i] += value * shape.pixels[i];
      }
      break;
    case 3:  // all white
      std::fill(r.pixels.begin(), r.pixels.end(), 1.0f);
      break;
    case 4:  // all black
      break;
    case 5:  // non-finite and huge values sprinkled over noise
      for (float& v : r.pixels) {
        const float u = unit(rng);
        // About 5 % NaN, 3 % infinity, 2 % negative infinity and 2 % of 3e38. That last value is
        // finite, but the sum of two of them overflows a float, so it tests that samples are
        // limited before they are added.
        v = u < 0.05f ? nan : u < 0.08f ? inf : u < 0.1f ? -inf : u < 0.12f ? 3e38f : u;
      }
      break;
    default:  // everything non-finite
      for (float& v : r.pixels) v = unit(rng) < 0.5f ? nan : inf;
      break;
  }
  return r;
}

TEST(PictureChain, RandomPicturesStayInRangeAndDeterministic) {
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const std::pair<int32_t, int32_t> fixedSizes[] = {{1, 1}, {1, 7}, {9, 1}, {2, 2}, {3, 3}, {5, 4}};
  for (int trial = 0; trial < 140; ++trial) {
    const int kind = trial % 7;
    int32_t w, h;
    if (trial < 42) {
      // Seven kinds and six sizes have no common factor, so the first 42 trials pair every kind
      // with every fixed size exactly once.
      std::tie(w, h) = fixedSizes[trial % 6];
    } else {
      w = 1 + static_cast<int32_t>(rng() % 300);
      h = 1 + static_cast<int32_t>(rng() % 200);
    }
    const Raster picture = randomPicture(rng, kind, w, h);
    FrameSettings settings = pictureSettings(0.001f + 0.999f * unit(rng), 8.0f * unit(rng));
    settings.analysisMaxSize = 128 + static_cast<int32_t>(rng() % 3969);
    // A width of 0 comes up in at least a quarter of the trials, to exercise the fallback to the
    // picture's own size.
    settings.fullWidth = static_cast<int32_t>(rng() % 4) == 0 ? 0 : static_cast<int32_t>(rng() % 1200);
    settings.fullHeight = static_cast<int32_t>(rng() % 900);
    const int32_t outW = settings.fullWidth, outH = settings.fullHeight;

    AssembledSignal first, second;
    const PolylineSet paths = tracePicture(lumaOf(picture), settings, outW, outH, first);
    const PolylineSet repeat = tracePicture(lumaOf(picture), settings, outW, outH, second);
    SCOPED_TRACE(::testing::Message() << "trial " << trial << " kind " << kind << " " << w << "x"
                                      << h << " out " << outW << "x" << outH);
    EXPECT_TRUE(samePaths(paths, repeat));
    EXPECT_EQ(first.edgeMask, second.edgeMask);

    const int32_t aw = first.analysisWidth, ah = first.analysisHeight;
    // Even a 1 x 1 picture is analysed on a raster of at least 2 x 2.
    ASSERT_GE(aw, 2);
    ASSERT_GE(ah, 2);
    const std::size_t cells = static_cast<std::size_t>(aw) * ah;
    ASSERT_EQ(first.luminance.size(), cells);
    ASSERT_EQ(first.edgeMask.size(), cells);
    ASSERT_EQ(first.edgeStrength.size(), cells);
    for (std::size_t i = 0; i < cells; ++i) {
      ASSERT_TRUE(std::isfinite(first.luminance[i]));
      // A NaN strength fails both comparisons, so this also rules out NaN.
      ASSERT_TRUE(first.edgeStrength[i] >= 0.0f && first.edgeStrength[i] <= 1.0f);
      ASSERT_EQ(first.edgeMask[i], first.edgeStrength[i] >= settings.pictureThreshold ? 1 : 0);
    }
    // Before the gain every point lies inside the output frame; the gain spreads it about the
    // centre.
    const float fw = static_cast<float>(outW < 1 ? w : outW);
    const float fh = static_cast<float>(outH < 1 ? h : outH);
    // A gain within 1e-6 of 1 counts as exactly 1 in the bound.
    const float g = std::fabs(settings.pictureGain - 1.0f) < 1e-6f ? 1.0f : settings.pictureGain;
    const float slack = 1e-3f * (1.0f + std::max(fw, fh) * g);
    for (const Polyline& line : paths) {
      ASSERT_GE(line.size(), 2u);
      for (const PathPoint& p : line) {
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        // With a frame 200 wide and a gain of 3, x may lie up to 300 from the centre at 100, so
        // from -200 to 400. With a gain of 0 the bound shrinks to the slack and all points must
        // meet at the centre.
        EXPECT_LE(std::fabs(p.x - 0.5f * fw), 0.5f * fw * g + slack);
        EXPECT_LE(std::fabs(p.y - 0.5f * fh), 0.5f * fh * g + slack);
      }
    }
  }
}

}  // namespace
}  // namespace phosmira
