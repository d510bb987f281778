#include "assembly/signal_assembly.h"

#include <gtest/gtest.h>

#include <cmath>

#include "assembly/resample.h"
#include "tests/common/default_settings.h"
#include "sources/test_signals.h"

namespace phosmira {
namespace {

// Settings as pre-render leaves them with every parameter at its default, without the whole-trace
// Fourier pass, no source available.
FrameSettings defaults(int32_t w = 400, int32_t h = 300) {
  FrameSettings s = testing::defaultFrameSettings(w, h);
  s.fourierSmoothAllPoints = false;
  return s;
}

int drawnCount(const AssembledSignal& a) {
  int n = 0;
  for (const ContourSegment& s : a.segments) {
    if (s.drawIndex >= 0) {
      EXPECT_EQ(s.drawIndex, n);
      ++n;
    }
  }
  return n;
}

TEST(MixTraces, AddsLaterOffsetsFromTheCentreCyclically) {
  const Polyline a{{10, 10}, {20, 20}, {30, 30}};
  const Polyline b{{101, 100}, {100, 98}};
  const Polyline m = mixTraces({a, b}, 100, 100);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_FLOAT_EQ(m[0].x, 11);
  EXPECT_FLOAT_EQ(m[1].y, 18);
  EXPECT_FLOAT_EQ(m[2].x, 31);  // b repeats from its start
  EXPECT_TRUE(mixTraces({}, 0, 0).empty());
}

TEST(AssembleSignal, TestSignalReplacesEverySource) {
  FrameSettings s = defaults(1920, 1080);
  s.testSignal = true;
  s.pictureLayerValid = true;
  s.shapePathsFound = true;
  s.shapeOutlines = {{{0, 0}, {1000, 1000}}};
  const AssembledSignal a = assembleSignal(LumaImage{}, s, 1920, 1080);
  const PolylineSet pattern = makeTestPattern(1920, 1080, 2000, 5000, false);
  ASSERT_EQ(a.tracePaths.size(), pattern.size());
  EXPECT_EQ(a.sourcePaths.size(), pattern.size());
  EXPECT_FALSE(a.pictureOnly);
  EXPECT_GT(drawnCount(a), 1000);
  for (const ContourSegment& seg : a.segments) EXPECT_LT(seg.length, 100.0f);
}

TEST(AssembleSignal, NoSourceGivesTheCentreSpot) {
  const FrameSettings s = defaults();
  const AssembledSignal a = assembleSignal(LumaImage{}, s, 400, 300);
  ASSERT_EQ(a.tracePaths.size(), 1u);
  EXPECT_EQ(a.tracePaths[0].size(), 9u);
  EXPECT_NEAR(a.tracePaths[0][0].x, 200.0f + 0.05f, 1e-4);  // radius max(0.05, 0.035)
  EXPECT_EQ(drawnCount(a), 8);
  // Without a frame size the luminance raster's size is the frame.
  LumaImage luma{std::vector<float>(10 * 8, 0.0f), 10, 8, {}, {}};
  const AssembledSignal b = assembleSignal(luma, s, 0, 0);
  EXPECT_NEAR(b.tracePaths[0][0].y, 4.0f, 1e-4);
  EXPECT_EQ(b.analysisWidth, 10);
  EXPECT_EQ(b.luminance.size(), 80u);
}

TEST(AssembleSignal, ShapePathsRunThroughTheirAnchorsWithoutBlanking) {
  FrameSettings s = defaults();
  s.shapePathsFound = true;
  // One long straight outline (no anchors: the outline serves) far longer than 8x the mean.
  s.shapeOutlines = {{{0, 150}, {400, 150}}, {{5, 5}}};
  s.signalResolution = 2;
  AssembledSignal a = assembleSignal(LumaImage{}, s, 400, 300);
  ASSERT_EQ(a.tracePaths.size(), 1u);
  ASSERT_EQ(a.tracePaths[0].size(), 2u);
  EXPECT_EQ(drawnCount(a), 1);
  EXPECT_FLOAT_EQ(a.segments[0].length, 400.0f);

  // Gain about the centre; a gain within 1e-6 of 1 changes nothing.
  s.pathGain = 0.5f;
  a = assembleSignal(LumaImage{}, s, 400, 300);
  EXPECT_FLOAT_EQ(a.tracePaths[0][0].x, 100.0f);
  EXPECT_FLOAT_EQ(a.tracePaths[0][1].x, 300.0f);
  s.pathGain = 1.0000001f;
  a = assembleSignal(LumaImage{}, s, 400, 300);
  EXPECT_FLOAT_EQ(a.tracePaths[0][0].x, 0.0f);
}

TEST(AssembleSignal, PictureAndPathsAreSummedIntoOneTrace) {
  FrameSettings s = defaults(200, 200);
  s.signalResolution = 500;
  s.pictureLayerValid = true;
  // A bright disc on black.
  LumaImage luma{std::vector<float>(200 * 200, 0.0f), 200, 200, {}, {}};
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 200; ++x) {
      if ((x - 100) * (x - 100) + (y - 100) * (y - 100) < 50 * 50) luma.pixels[y * 200 + x] = 1.0f;
    }
  }
  // The picture alone: a picture-only trace around the disc's edge.
  s.shapePathsFound = false;
  const AssembledSignal alone = assembleSignal(luma, s, 200, 200);
  EXPECT_TRUE(alone.pictureOnly);
  ASSERT_GT(alone.analysisWidth, 0);
  EXPECT_EQ(alone.edgeMask.size(), static_cast<size_t>(alone.analysisWidth) * alone.analysisHeight);
  EXPECT_GT(drawnCount(alone), 400);
  ASSERT_EQ(alone.tracePaths.size(), 1u);
  for (const PathPoint& p : alone.tracePaths[0]) {
    EXPECT_NEAR(std::hypot(p.x - 100.0f, p.y - 100.0f), 50.0f, 15.0f);
  }

  // With a shape trace held 10 px right of the centre, the sum is the picture trace moved 10 px.
  s.shapePathsFound = true;
  s.shapeAnchors = {{{110, 100}, {110, 100}}};
  const AssembledSignal both = assembleSignal(luma, s, 200, 200);
  EXPECT_FALSE(both.pictureOnly);
  ASSERT_EQ(both.tracePaths.size(), 1u);
  ASSERT_EQ(both.tracePaths[0].size(), 500u);
  for (size_t i = 0; i < 500; ++i) {
    EXPECT_FLOAT_EQ(both.tracePaths[0][i].x, alone.tracePaths[0][i].x + 10.0f);
    EXPECT_FLOAT_EQ(both.tracePaths[0][i].y, alone.tracePaths[0][i].y);
  }
}

TEST(AssembleSignal, TraceWithoutLengthFallsBackToDots) {
  FrameSettings s = defaults();
  s.shapePathsFound = true;
  s.fourierSmoothAllPoints = false;
  // Two separate anchors trace a 2-sample line between them; with a tiny gain every stroke has
  // length below 0.001, so the dots replace it.
  s.shapeAnchors = {{{100, 100}}, {{300, 200}}};
  s.pathGain = 1e-6f;
  const AssembledSignal a = assembleSignal(LumaImage{}, s, 400, 300);
  // The centre spot (the trace had no length) gives one dot of nine points.
  EXPECT_GE(drawnCount(a), 8);
  for (const Polyline& p : a.tracePaths) EXPECT_EQ(p.size(), 9u);
}

}  // namespace
}  // namespace phosmira
