/*
 * Checks Fourier smoothing from the bottom up: fourierResample rebuilds points as one period of a
 * limited sum of harmonics, while fourierSmoothPaths and fourierSmoothTrace prepare input for it.
 * The resampling is held against a known curve, and its Fast method against the Literal one.
 * Several expected results for the two callers are built with fourierResample itself, so those
 * tests cover the preparation and not the sums. Random polylines use fixed seeds, so a failure
 * repeats.
 */
#include "assembly/fourier_smoothing.h"

#include <gtest/gtest.h>

#include "stroke_fixture.h"

#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "assembly/segment_builder.h"

namespace phosmira {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// A failed ASSERT leaves this helper but not the calling test. The sizes are compared first
// because the loop indexes got by want's size.
void expectNear(const Polyline& got, const Polyline& want, float tolerance, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_NEAR(got[i].x, want[i].x, tolerance) << what << " point " << i;
    ASSERT_NEAR(got[i].y, want[i].y, tolerance) << what << " point " << i;
  }
}

void expectSame(const Polyline& got, const Polyline& want) { expectNear(got, want, 0.0f, "same"); }

// x = 100 + 50 cos a + 10 cos 3a, y = 200 + 30 sin a - 5 sin 2a: a loop of harmonics 1 to 3.
PathPoint bandLimited(double a) {
  return {static_cast<float>(100 + 50 * std::cos(a) + 10 * std::cos(3 * a)),
          static_cast<float>(200 + 30 * std::sin(a) - 5 * std::sin(2 * a))};
}

// A random walk of up to 20 px per axis and step. Closing overwrites the last point with the
// first, so the count stays n.
Polyline randomPolyline(size_t n, bool closed, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> step(-20.0f, 20.0f);
  Polyline p{{500.0f, 400.0f}};
  while (p.size() < n) p.push_back({p.back().x + step(rng), p.back().y + step(rng)});
  if (closed && n > 1) p.back() = p.front();
  return p;
}

TEST(FourierResample, AFramesWorkersGiveTheSameBits) {
  // Trace sizes of a picture's frame: the analysis and the synthesis plan side by side on two
  // threads, or each split over the workers, give the points of one thread alone.
  FrameWorkers workers;
  for (auto [n, count] : {std::pair<size_t, int>{2001, 5000}, {1000, 2400}, {3000, 4096}}) {
    const Polyline points = randomPolyline(n, true, static_cast<unsigned>(n));
    // The most harmonics that fourierResample keeps for n points: 2001 give 1000 - 1 = 999.
    const int harmonics = static_cast<int>(n / 2) - 1;
    const Polyline alone = fourierResample(points, harmonics, count, FourierMethod::Fast);
    const Polyline shared = fourierResample(points, harmonics, count, FourierMethod::Fast, &workers);
    ASSERT_EQ(shared.size(), alone.size());
    for (size_t i = 0; i < alone.size(); ++i) {
      ASSERT_EQ(std::memcmp(&shared[i], &alone[i], sizeof(PathPoint)), 0) << n << " -> " << count << " point " << i;
    }
  }
}

TEST(FourierResample, ReproducesABandLimitedLoopAtANewCount) {
  Polyline samples;
  // The 16 points cover one period without repeating the first. The cap of 16 / 2 - 1 = 7
  // harmonics is above the curve's 3, so nothing is lost and the 40 new points lie on the curve.
  for (int u = 0; u < 16; ++u) samples.push_back(bandLimited(kTwoPi * u / 16));
  Polyline want;
  for (int t = 0; t < 40; ++t) want.push_back(bandLimited(kTwoPi * t / 40));
  for (FourierMethod method : {FourierMethod::Fast, FourierMethod::Literal}) {
    expectNear(fourierResample(samples, 8, 40, method), want, 1e-3f, "16 -> 40");
  }
}

TEST(FourierResample, CapsTheHarmonicsBelowTheNyquistFrequency) {
  // Three points carry one harmonic, which passes through all three: a single ellipse.
  const Polyline three{{0, 0}, {30, 5}, {10, 40}};
  // 3 / 2 - 1 is 0, which is raised to 1. A mean and one harmonic have three free values per axis,
  // as many as there are points, hence the exact fit.
  expectNear(fourierResample(three, 50, 3), three, 1e-4f, "3 points");
  const Polyline six = fourierResample(three, 1, 6);
  ASSERT_EQ(six.size(), 6u);
  for (int u = 0; u < 3; ++u) {
    EXPECT_NEAR(six[2 * u].x, three[u].x, 1e-4f);
    EXPECT_NEAR(six[2 * u].y, three[u].y, 1e-4f);
  }

  // Square of 8 points: harmonics 4 becomes min(4, 8/2 - 1) = 3.
  const Polyline square{{0, 0},     {50, 0},   {100, 0}, {100, 50},
                        {100, 100}, {50, 100}, {0, 100}, {0, 50}};
  const Polyline h4 = fourierResample(square, 4, 64);
  expectSame(h4, fourierResample(square, 3, 64));
  expectSame(h4, fourierResample(square, 1000, 64));
  const Polyline h2 = fourierResample(square, 2, 64);
  // Guards against a cap that is too low: point 8 of 64 falls on the square's second point, where
  // the third harmonic must still show.
  EXPECT_GT(std::fabs(h4[8].x - h2[8].x) + std::fabs(h4[8].y - h2[8].y), 0.1f);
  // Harmonics below 1 still keep one.
  expectSame(fourierResample(square, -3, 64), fourierResample(square, 1, 64));
}

TEST(FourierResample, DegenerateInputIsCopied) {
  const Polyline one{{3, 4}};
  expectSame(fourierResample(one, 4, 100), one);
  EXPECT_TRUE(fourierResample({}, 4, 100).empty());
  const Polyline two{{0, 0}, {10, 0}};
  expectSame(fourierResample(two, 4, 0), two);
  expectSame(fourierResample(two, 4, -7), two);
  EXPECT_EQ(fourierResample(two, 1, 10000000).size(), static_cast<size_t>(kMaxSmoothSteps));
}

TEST(FourierResample, FastPathAgreesWithTheLiteralSums) {
  struct Case {
    size_t points;
    int count;
  };
  unsigned seed = 1;
  // The pair 2001 and 10 has far more harmonics than outputs: at 10 even steps harmonic 13 takes
  // the same values as harmonic 3, so frequencies fold onto each other.
  for (const Case c : {Case{2, 10}, Case{5, 64000}, Case{64, 5000}, Case{513, 64000},
                       Case{2001, 5000}, Case{2001, 10}, Case{700, 1}}) {
    for (bool closed : {true, false}) {
      const Polyline p = randomPolyline(c.points, closed, seed++);
      const int harmonics = static_cast<int>(c.points);
      expectNear(fourierResample(p, harmonics, c.count, FourierMethod::Fast),
                 fourierResample(p, harmonics, c.count, FourierMethod::Literal), 1e-3f,
                 closed ? "closed" : "open");
    }
  }
}

TEST(IsClosedLoop, ComparesTheGapWithTheMeanStroke) {
  struct Case {
    Polyline p;
    bool closed;
  };
  // The tolerance is 1.75 times the mean stroke but at least 2 px. Strokes of 20, 20 and 14
  // average 18 and allow 31.5. In the two small cases 1.75 times the mean is just under 2, so the
  // floor decides.
  const Case cases[] = {
      {{{0, 0}, {10, 0}, {0, 1}}, false},             // fewer than 4 points
      {{{0, 0}, {1, 0}, {1, 1}, {0, 2}}, true},       // gap 2 = the 2 px floor
      {{{0, 0}, {1, 0}, {1, 1}, {0, 2.01f}}, false},  // just beyond it
      {{{0, 0}, {20, 0}, {40, 0}, {26, 0}}, true},    // mean 18: tolerance 31.5, gap 26
      {{{0, 0}, {20, 0}, {40, 0}, {35, 0}}, false},   // mean 15: tolerance 26.25, gap 35
  };
  for (const Case& c : cases)
    EXPECT_EQ(isClosedLoop(c.p), c.closed) << c.p.back().x << " " << c.p.back().y;
}

TEST(FourierSmoothPaths, LeavesShortPolylinesAndKeepsOrder) {
  Polyline seven;
  for (int i = 0; i < 7; ++i) seven.push_back({i * 10.0f, (i % 2) * 10.0f});
  // 8 points whose last repeats the first: 7 after dropping the duplicate.
  const Polyline closedEight{{0, 0},   {10, 0},  {20, 0}, {20, 10},
                             {20, 20}, {10, 20}, {0, 20}, {0, 0.5f}};
  // Polylines under 8 points are copied, and each keeps its place in the set, even the empty one.
  // closedEight must come back with all 8 points, so dropping the duplicate may affect the count
  // but not the output.
  const PolylineSet in{seven, {}, closedEight, {{5, 5}}};
  const PolylineSet out = fourierSmoothPaths(in, 5000);
  ASSERT_EQ(out.size(), 4u);
  expectSame(out[0], seven);
  EXPECT_TRUE(out[1].empty());
  expectSame(out[2], closedEight);
  expectSame(out[3], in[3]);
}

TEST(FourierSmoothPaths, ClosedLoopGetsItsShareOfTheSteps) {
  // 80 points, mean step about 5 px, ends 3 px apart: closed, but not a duplicate closing point.
  Polyline loop;
  for (int i = 0; i <= 20; ++i) loop.push_back({i * 5.0f, 0});
  for (int i = 1; i <= 20; ++i) loop.push_back({100, i * 5.0f});
  for (int i = 1; i <= 20; ++i) loop.push_back({100 - i * 5.0f, 100});
  for (int i = 1; i <= 18; ++i) loop.push_back({0, 100 - i * (97.0f / 19.0f)});
  loop.push_back({0, 3});
  ASSERT_EQ(loop.size(), 80u);
  // A two-point line carries the other 60 % of the length and is copied unchanged.
  const Polyline line{{0, 200}, {595.5f, 200}};
  const PolylineSet out = fourierSmoothPaths({loop, line}, 5000);
  ASSERT_EQ(out.size(), 2u);
  // The lengths are 397 and 595.5, together 992.5, so the loop gets 5000 * 397 / 992.5 = 2000
  // steps; the 3 px gap is not part of its length. One more point repeats the first to close the
  // loop.
  ASSERT_EQ(out[0].size(), 2001u);
  Polyline expected = fourierResample(loop, 10, 2000);  // 80 / 8 harmonics
  expected.push_back(expected.front());
  expectSame(out[0], expected);
  expectSame(out[1], line);
}

TEST(FourierSmoothPaths, OpenPathIsSmoothedThroughItsEvenExtension) {
  Polyline open;
  for (int i = 0; i < 16; ++i) open.push_back({i * 10.0f, (i % 3) * 4.0f});
  Polyline extension = open;  // 0 .. 15, then 14 .. 1: 30 points
  // Points 15 and 0 are not repeated, since the period wraps from point 1 straight to point 0.
  // Going back this way avoids the jump from x = 150 to x = 0 that repeating the open path alone
  // would make.
  for (int i = 14; i >= 1; --i) extension.push_back(open[static_cast<size_t>(i)]);
  const PolylineSet out = fourierSmoothPaths({open}, 300);
  ASSERT_EQ(out.size(), 1u);
  Polyline expected = fourierResample(extension, 4, 300);
  expected.front() = open.front();
  expected.back() = open.back();
  expectSame(out[0], expected);
  // The middle of the period lies near the far end of the path.
  EXPECT_NEAR(out[0][150].x, 150.0f, 15.0f);
}

TEST(FourierSmoothPaths, ClampsStepsAndSurvivesLengthlessPolylines) {
  Polyline circle;
  for (int i = 0; i <= 32; ++i) circle.push_back(bandLimited(kTwoPi * i / 32));
  // The steps are held to 10 .. 64000, and a closed loop gets one point more.
  EXPECT_EQ(fourierSmoothPaths({circle}, 5)[0].size(), 11u);
  EXPECT_EQ(fourierSmoothPaths({circle}, 100000)[0].size(), 64001u);

  const Polyline still(10, PathPoint{7, 7});
  const PolylineSet out = fourierSmoothPaths({still}, 5000);
  ASSERT_EQ(out[0].size(), 10u);
  // The total length is 0, so a share taken as length / total would be 0 / 0. A NaN would fail
  // these checks.
  for (const PathPoint& p : out[0]) {
    EXPECT_NEAR(p.x, 7.0f, 1e-5f);
    EXPECT_NEAR(p.y, 7.0f, 1e-5f);
  }
}

// Compares ends and indices only; a difference in length goes unnoticed.
void expectSegments(const std::vector<ContourSegment>& got, const std::vector<ContourSegment>& want,
                    float tolerance) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_NEAR(got[i].x0, want[i].x0, tolerance) << i;
    ASSERT_NEAR(got[i].y0, want[i].y0, tolerance) << i;
    ASSERT_NEAR(got[i].x1, want[i].x1, tolerance) << i;
    ASSERT_NEAR(got[i].y1, want[i].y1, tolerance) << i;
    ASSERT_EQ(got[i].pathIndex, want[i].pathIndex) << i;
    ASSERT_EQ(got[i].drawIndex, want[i].drawIndex) << i;
  }
}

TEST(FourierSmoothTrace, JoinsDrawnStrokesIntoOneLoop) {
  ContourSegment blank = stroke(40, 0, 300, 300, -1);
  blank.length = 0.0f;
  const std::vector<ContourSegment> segments{
      stroke(0, 0, 20, 0),           // start and end enter
      stroke(20, 0.4f, 20, 20),      // within half a pixel of the last end: only its end
      blank,                         // not drawn
      stroke(20, 20, 20, 20.0005f),  // too short to be drawn
      stroke(21, 20, 0, 20, 3),      // 1 px away: its start enters too
  };
  // The second stroke starts 0.4 px from (20, 0) and adds only (20, 20). The next two add nothing,
  // so the last stroke is measured from (20, 20) and, at 1 px, adds both its ends. Five points are
  // smoothed here, though fourierSmoothPaths copies polylines that short.
  const Polyline joined{{0, 0}, {20, 0}, {20, 20}, {21, 20}, {0, 20}};
  Polyline loop = fourierResample(joined, 1, 40);  // 5 points: 5/2 - 1 harmonics
  loop.push_back(loop.front());
  expectSegments(fourierSmoothTrace(segments, 40), buildContourSegments({loop}, true), 0.0f);
}

TEST(FourierSmoothTrace, ReturnsTracesWithoutTwoPointsUnchangedAndClampsSteps) {
  ContourSegment jump = stroke(0, 0, 50, 50, -1);
  jump.length = 0.0f;
  // An index set by hand shows that the trace is returned as it came and not numbered anew.
  jump.drawIndex = 4;
  const std::vector<ContourSegment> nothing{jump, stroke(3, 3, 3, 3), stroke(5, 5, 5, 5.0004f, 2)};
  expectSegments(fourierSmoothTrace(nothing, 5000), nothing, 0.0f);
  EXPECT_TRUE(fourierSmoothTrace({}, 5000).empty());

  const std::vector<ContourSegment> single{stroke(0, 0, 30, 40)};
  // 5 is raised to 10 steps; the closed loop then has 11 points and so 10 segments.
  EXPECT_EQ(fourierSmoothTrace(single, 5).size(), 10u);
  EXPECT_EQ(fourierSmoothTrace(single, 100000).size(), 64000u);
}

TEST(FourierSmoothTrace, FastPathAgreesWithTheLiteralSums) {
  const Polyline p = randomPolyline(301, true, 99);
  const std::vector<ContourSegment> segments = buildContourSegments({p}, false);
  // The ends may differ by rounding, but the path and draw indices must match exactly.
  expectSegments(fourierSmoothTrace(segments, 5000, FourierMethod::Fast),
                 fourierSmoothTrace(segments, 5000, FourierMethod::Literal), 1e-3f);
}

}  // namespace
}  // namespace phosmira
