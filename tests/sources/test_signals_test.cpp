#include "sources/test_signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace phosmira {
namespace {

std::vector<size_t> sizes(const PolylineSet& set) {
  std::vector<size_t> out;
  for (const Polyline& p : set) out.push_back(p.size());
  return out;
}

void expectOnCircle(const Polyline& p, float cx, float cy, float radius, const char* what) {
  for (const PathPoint& q : p) {
    ASSERT_NEAR(std::hypot(q.x - cx, q.y - cy), radius, 1e-3f) << what;
  }
}

TEST(TestPattern, DirectFaceGeometryOfAFullHdFrame) {
  // R = (1080 / 3) * 0.7 = 252; eyes at (960 -+ 84, 540 - 63) with radius 42; mouth radius 126.
  const PolylineSet face = makeTestPattern(1920, 1080, 2000, 5000, false);
  ASSERT_EQ(sizes(face), (std::vector<size_t>{1001, 501, 501, 300}));
  expectOnCircle(face[0], 960, 540, 252, "head");
  expectOnCircle(face[1], 876, 477, 42, "left eye");
  expectOnCircle(face[2], 1044, 477, 42, "right eye");
  expectOnCircle(face[3], 960, 540, 126, "mouth");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(face[i].back().x, face[i].front().x);
    EXPECT_EQ(face[i].back().y, face[i].front().y);
  }
  EXPECT_FLOAT_EQ(face[0].front().x, 1212.0f);  // angle 0 first
  EXPECT_FLOAT_EQ(face[1].front().x, 918.0f);
  // The mouth smiles: it runs from 5pi/6 down towards pi/6 below the centre (y downwards).
  EXPECT_LT(face[3].front().x, 960.0f);
  EXPECT_GT(face[3].back().x, 960.0f);
  for (const PathPoint& p : face[3]) EXPECT_GT(p.y, 540.0f);
  EXPECT_NEAR(face[3][150].y, 540.0f + 126.0f, 0.5f);
}

TEST(TestPattern, SampleCountsFollowTheResolution) {
  // Resolution 2: every shape has n = 2 samples; circles 3 points, mouth 2.
  EXPECT_EQ(sizes(makeTestPattern(1920, 1080, 2, 5000, false)), (std::vector<size_t>{3, 3, 3, 2}));
  EXPECT_EQ(sizes(makeTestPattern(1920, 1080, -40, 5000, false)),
            (std::vector<size_t>{3, 3, 3, 2}));
  // 2048: N 2048, Ne 1024, Nm round(614.4) = 614, halved.
  EXPECT_EQ(sizes(makeTestPattern(640, 480, 32000, 5000, false)),
            (std::vector<size_t>{1025, 513, 513, 307}));
  // 5: Ne round(2.5) = 3 (halves away from zero), Nm round(1.5) = 2.
  EXPECT_EQ(sizes(makeTestPattern(640, 480, 5, 5000, false)), (std::vector<size_t>{3, 3, 3, 2}));

  for (bool fourier : {false, true}) {
    const PolylineSet capped = makeTestPattern(800, 600, 32000, 300, fourier);
    const PolylineSet at2048 = makeTestPattern(800, 600, 2048, 300, fourier);
    ASSERT_EQ(sizes(capped), sizes(at2048));
    for (size_t i = 0; i < capped.size(); ++i) {
      for (size_t j = 0; j < capped[i].size(); ++j) {
        ASSERT_EQ(capped[i][j].x, at2048[i][j].x);
        ASSERT_EQ(capped[i][j].y, at2048[i][j].y);
      }
    }
  }
}

TEST(TestPattern, FourierFormIsOneClosedLoopOfTheClampedSteps) {
  struct Case {
    int steps;
    size_t points;
  };
  for (const Case c : {Case{5, 65}, Case{64, 65}, Case{5000, 5001}, Case{100000, 64001}}) {
    const PolylineSet loop = makeTestPattern(1920, 1080, 2000, c.steps, true);
    ASSERT_EQ(sizes(loop), std::vector<size_t>{c.points}) << c.steps;
    EXPECT_EQ(loop[0].back().x, loop[0].front().x);
    EXPECT_EQ(loop[0].back().y, loop[0].front().y);
  }
  for (bool fourier : {false, true}) {
    EXPECT_TRUE(makeTestPattern(1, 1080, 2000, 5000, fourier).empty());
    EXPECT_TRUE(makeTestPattern(1920, 1, 2000, 5000, fourier).empty());
    EXPECT_TRUE(makeTestPattern(-5, 0, 2000, 5000, fourier).empty());
  }
}

TEST(TestPattern, FourierLoopPassesThroughTheKeptSamples) {
  // Resolution 64: N 64, Ne 32, Nm 19, L = 147 samples; the even ones, K = 74, are kept. With
  // ten steps per kept sample, every tenth point of the loop is a kept sample.
  std::vector<float> xs, ys;
  const float R = 252.0f;
  sampleArc({0, 0}, R, 0.0f, 6.2831855f, 64, xs, ys);
  sampleArc({-R / 3, -R / 4}, R / 6, 0.0f, 6.2831855f, 32, xs, ys);
  sampleArc({R / 3, -R / 4}, R / 6, 0.0f, 6.2831855f, 32, xs, ys);
  sampleArc({0, 0}, R * 0.5f, 2.6179938f, 0.5235988f, 19, xs, ys);
  ASSERT_EQ(xs.size(), 147u);
  for (FourierMethod method : {FourierMethod::Fast, FourierMethod::Literal}) {
    const Polyline loop = makeTestPattern(1920, 1080, 64, 740, true, method)[0];
    for (size_t j = 0; j < 74; ++j) {
      ASSERT_NEAR(loop[10 * j].x, 960.0f + xs[2 * j], 0.02f) << j;
      ASSERT_NEAR(loop[10 * j].y, 540.0f + ys[2 * j], 0.02f) << j;
    }
  }
}

// The fast synthesis carries the single-precision rounding of the loop phases, so it meets the
// literal sums within a thousandth of a pixel (1e-2 px would be allowed for those phases).
TEST(TestPattern, FastFourierFormAgreesWithTheLiteralSums) {
  for (int resolution : {2, 64, 2000, 32000}) {
    for (int steps : {10, 5000, 64000}) {
      const Polyline fast = makeTestPattern(1920, 1080, resolution, steps, true)[0];
      const Polyline literal =
          makeTestPattern(1920, 1080, resolution, steps, true, FourierMethod::Literal)[0];
      ASSERT_EQ(fast.size(), literal.size());
      for (size_t i = 0; i < fast.size(); ++i) {
        ASSERT_NEAR(fast[i].x, literal[i].x, 1e-3f) << resolution << " " << steps << " " << i;
        ASSERT_NEAR(fast[i].y, literal[i].y, 1e-3f) << resolution << " " << steps << " " << i;
      }
    }
  }
}

TEST(ComputeDft, FastTransformAgreesWithTheLiteralSums) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-300.0, 300.0);
  for (size_t K : {1u, 2u, 5u, 8u, 2355u}) {
    std::vector<double> values(K), others(K);
    for (double& v : values) v = u(rng);
    for (double& v : others) v = u(rng);
    const std::vector<FourierTerm> literal = computeDftReference(values);
    const std::vector<FourierTerm> otherLiteral = computeDftReference(others);
    std::vector<FourierTerm> pairX, pairY;
    computeDftPair(values, others, pairX, pairY);
    // Single series, and both halves of a pair transformed together.
    for (const auto& [fast, reference] : {std::pair{computeDft(values), literal}, {pairX, literal}, {pairY, otherLiteral}}) {
      ASSERT_EQ(fast.size(), K);
      for (size_t k = 0; k < K; ++k) {
        const double expectedFrequency = k <= K / 2 ? double(k) : double(k) - double(K);
        ASSERT_EQ(fast[k].frequency, expectedFrequency);
        ASSERT_EQ(reference[k].frequency, expectedFrequency);
        const Complex a = std::polar(fast[k].amplitude, fast[k].phase);
        const Complex b = std::polar(reference[k].amplitude, reference[k].phase);
        ASSERT_NEAR(std::abs(a - b), 0.0, 1e-9) << K << " " << k;
      }
    }
  }
  // A constant: one term of frequency 0 and phase 0 (or pi for a negative value).
  const std::vector<FourierTerm> constant = computeDft({-4.0, -4.0, -4.0});
  EXPECT_NEAR(constant[0].amplitude, 4.0, 1e-12);
  EXPECT_NEAR(std::fabs(constant[0].phase), M_PI, 1e-12);
  EXPECT_NEAR(constant[1].amplitude, 0.0, 1e-12);
  EXPECT_TRUE(computeDft({}).empty());
}

FrameSettings withBeamWidth(float beamWidth) {
  FrameSettings s;
  s.beamWidth = beamWidth;
  return s;
}

TEST(CenterSpot, SizeAndPositionFollowTheBeamAndFrame) {
  struct Case {
    int width, height;
    float beamWidth;
    float cx, cy, radius;
  };
  const Case cases[] = {
      {1920, 1080, 4.0f, 960, 540, 0.14f},   // 4 * 0.035
      {1920, 1080, 0.0f, 960, 540, 0.05f},   // 0.1 * 0.035 raised to 0.05
      {1920, 1080, 20.0f, 960, 540, 0.35f},  // capped
      {1, 0, 4.0f, 0.5f, 0.5f, 0.14f},       // sides below 2 px count as 1
  };
  for (const Case& c : cases) {
    const PolylineSet spot = makeCenterSpot(c.width, c.height, withBeamWidth(c.beamWidth));
    ASSERT_EQ(sizes(spot), std::vector<size_t>{9});
    expectOnCircle(spot[0], c.cx, c.cy, c.radius, "spot");
    EXPECT_NEAR(spot[0][8].x, spot[0][0].x, 1e-5f);
    EXPECT_NEAR(spot[0][2].y, c.cy + c.radius, 1e-5f);  // a quarter turn: y downwards
  }
}

TEST(PointDots, OneDotPerHalfPixelCell) {
  const FrameSettings s = withBeamWidth(2.0f);  // radius 0.16
  // Keys are llround(2x): 10.0 and 10.2 (0.2 px apart) both give 20, one dot; 10.5 (0.3 px
  // further, across a rounding boundary) gives 21, a second dot; 10.0 again adds nothing.
  const PolylineSet paths{{{10.0f, 5.0f}, {10.2f, 5.0f}}, {{10.5f, 5.0f}, {10.0f, 5.0f}}};
  const PolylineSet dots = makePointDots(paths, s);
  ASSERT_EQ(dots.size(), 2u);
  expectOnCircle(dots[0], 10.0f, 5.0f, 0.16f, "first dot");
  expectOnCircle(dots[1], 10.5f, 5.0f, 0.16f, "second dot");
  EXPECT_EQ(dots[0].size(), 9u);

  // Negative coordinates round halves away from zero: -0.25 -> -0.5 and -0.2 -> 0 differ.
  EXPECT_EQ(makePointDots({{{-0.25f, 0}, {-0.2f, 0}}}, s).size(), 2u);
  EXPECT_TRUE(makePointDots({}, s).empty());
  EXPECT_TRUE(makePointDots({{}, {}}, s).empty());

  struct Case {
    float beamWidth, radius;
  };
  for (const Case c : {Case{0.0f, 0.08f}, Case{5.0f, 0.4f}, Case{20.0f, 0.65f}}) {
    const PolylineSet one = makePointDots({{{3, 4}}}, withBeamWidth(c.beamWidth));
    ASSERT_EQ(one.size(), 1u);
    expectOnCircle(one[0], 3, 4, c.radius, "radius");
  }
}

}  // namespace
}  // namespace phosmira
