#include "assembly/resample.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace phosmira {
namespace {

Polyline line(int points, float step = 1.0f, float y = 0.0f) {
  Polyline p;
  for (int i = 0; i < points; ++i) p.push_back({static_cast<float>(i) * step, y});
  return p;
}

std::vector<float> xs(const Polyline& p) {
  std::vector<float> out;
  for (const PathPoint& q : p) out.push_back(q.x);
  return out;
}

TEST(HasLengthAbove, IsStrictAndCountsAcrossPolylines) {
  const PolylineSet set{{{0, 0}, {3, 4}}, {{10, 10}, {10, 15}}};  // 5 + 5
  EXPECT_FALSE(hasLengthAbove(set, 10.0f));
  EXPECT_TRUE(hasLengthAbove(set, 9.99f));
  EXPECT_FALSE(hasLengthAbove({}, 0.0f));
  EXPECT_FALSE(hasLengthAbove({{{1, 1}}, {{5, 5}}, {}}, 0.0f));  // single points have no length
  EXPECT_EQ(polylineLength({{2, 2}}), 0.0f);
  EXPECT_EQ(polylineLength({}), 0.0f);
  EXPECT_FLOAT_EQ(polylineLength({{0, 0}, {3, 4}, {3, 0}}), 9.0f);
}

TEST(FlattenPolylines, DropsNearDuplicatesAcrossBoundaries) {
  const PolylineSet set{
      {{0, 0}, {10, 0}}, {{10.005f, 0}, {20, 0}}, {{20.02f, 0}, {20.02f, 0.005f}}};
  // 10.005 is within 0.01 px of 10 and dropped; 20.02 is 0.02 px away and kept; the last point
  // lies within 0.01 px of the kept one.
  EXPECT_THAT(xs(flattenPolylines(set)), ::testing::ElementsAre(0.0f, 10.0f, 20.0f, 20.02f));
  EXPECT_TRUE(flattenPolylines({}).empty());
  EXPECT_TRUE(flattenPolylines({{}, {}}).empty());
}

TEST(ResampleByIndex, GrowsByRepeatingOrHolding) {
  const Polyline four = line(4);
  EXPECT_THAT(xs(resampleByIndex(four, 10, kRepeatABAB)),
              ::testing::ElementsAre(0, 1, 2, 3, 0, 1, 2, 3, 0, 1));
  EXPECT_THAT(xs(resampleByIndex(four, 10, kRepeatAABB)),
              ::testing::ElementsAre(0, 0, 0, 1, 1, 2, 2, 2, 3, 3));
  // Every mode other than 2 repeats the whole sequence.
  EXPECT_EQ(xs(resampleByIndex(four, 10, 0)), xs(resampleByIndex(four, 10, kRepeatABAB)));
  EXPECT_EQ(xs(resampleByIndex(four, 10, 7)), xs(resampleByIndex(four, 10, kRepeatABAB)));

  const Polyline single{{3.5f, -2.0f}};
  for (int mode : {kRepeatABAB, kRepeatAABB}) {
    const Polyline out = resampleByIndex(single, 2000, mode);
    ASSERT_EQ(out.size(), 2000u);
    for (const PathPoint& p : out) {
      ASSERT_EQ(p.x, 3.5f);
      ASSERT_EQ(p.y, -2.0f);
    }
  }
}

TEST(ResampleByIndex, ShrinksByInterpolationKeepingTheEnds) {
  const Polyline five = line(5);
  EXPECT_THAT(xs(resampleByIndex(five, 3, kRepeatABAB)), ::testing::ElementsAre(0, 2, 4));
  const Polyline four = resampleByIndex(five, 4, kRepeatAABB);
  EXPECT_THAT(xs(four), ::testing::ElementsAre(0.0f, ::testing::FloatNear(4.0f / 3, 1e-6f),
                                               ::testing::FloatNear(8.0f / 3, 1e-6f), 4.0f));
  const Polyline big = resampleByIndex(line(40000, 0.5f), 2000, kRepeatABAB);
  ASSERT_EQ(big.size(), 2000u);
  EXPECT_EQ(big.front().x, 0.0f);
  EXPECT_EQ(big.back().x, 39999 * 0.5f);
}

TEST(ResampleByIndex, ClampsTheCountAndKeepsAnExactMatch) {
  struct Case {
    int count;
    size_t size;
  };
  for (const Case c :
       {Case{0, 2}, Case{1, 2}, Case{-5, 2}, Case{32000, 32000}, Case{50000, 32000}}) {
    EXPECT_EQ(resampleByIndex(line(3), c.count, kRepeatABAB).size(), c.size) << c.count;
    EXPECT_EQ(resampleByIndex(line(40000), c.count, kRepeatAABB).size(), c.size) << c.count;
  }
  EXPECT_TRUE(resampleByIndex({}, 100, kRepeatABAB).empty());
  const Polyline seven = line(7, 2.5f, 1.0f);
  EXPECT_EQ(xs(resampleByIndex(seven, 7, kRepeatAABB)), xs(seven));
}

TEST(ResamplePolylinesByLength, SamplesEvenlyByArcLength) {
  // An L of two strokes, 30 and 10 px, with a zero-length stroke in the middle.
  const PolylineSet set{{{0, 0}, {30, 0}, {30, 0}, {30, 10}}};
  const PolylineSet out = resamplePolylinesByLength(set, 5);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].size(), 5u);
  const float expected[5][2] = {{0, 0}, {10, 0}, {20, 0}, {30, 0}, {30, 10}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(out[0][i].x, expected[i][0], 1e-4f) << i;
    EXPECT_NEAR(out[0][i].y, expected[i][1], 1e-4f) << i;
  }
}

TEST(ResamplePolylinesByLength, SharesTheBudgetAndDropsTinyPolylines) {
  // Lengths 995 + 5 (0.5 % survives) and 996 + 4 (0.4 % is dropped).
  const PolylineSet survives{{{0, 0}, {995, 0}}, {{0, 10}, {5, 10}}};
  const PolylineSet dropped{{{0, 0}, {996, 0}}, {{0, 10}, {4, 10}}};
  const PolylineSet a = resamplePolylinesByLength(survives, 100);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].size(), 100u);  // roundf(99.5)
  EXPECT_EQ(a[1].size(), 2u);    // roundf(0.5) = 1, raised to 2
  EXPECT_EQ(a[1].front().x, 0.0f);
  EXPECT_EQ(a[1].back().x, 5.0f);
  const PolylineSet b = resamplePolylinesByLength(dropped, 100);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].front().y, 0.0f);

  // Single points are skipped, lengthless polylines too (they fall below the share).
  const PolylineSet mixed{{{7, 7}}, {{0, 0}, {100, 0}}, {{1, 1}, {1, 1}}, {}};
  const PolylineSet c = resamplePolylinesByLength(mixed, 11);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].size(), 11u);
  EXPECT_NEAR(c[0][3].x, 30.0f, 1e-4f);
}

TEST(ResamplePolylinesByLength, ReturnsDegenerateInputUnchanged) {
  const PolylineSet tiny{{{5, 5}}, {{1, 1}, {1.0005f, 1}}, {}};
  for (int budget : {2, 1000}) {
    const PolylineSet out = resamplePolylinesByLength(tiny, budget);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].size(), 1u);
    EXPECT_EQ(out[1].size(), 2u);
    EXPECT_TRUE(out[2].empty());
  }
  const PolylineSet longOne{{{0, 0}, {100, 0}}};
  EXPECT_EQ(resamplePolylinesByLength(longOne, 1)[0].size(), 2u);
  EXPECT_TRUE(resamplePolylinesByLength({}, 100).empty());
  // Non-finite coordinates must not turn into an undefined sample count.
  const float inf = INFINITY;
  const PolylineSet infinite =
      resamplePolylinesByLength({{{0, 0}, {inf, 0}}, {{0, 0}, {10, 0}}}, 100);
  ASSERT_EQ(infinite.size(), 1u);
  EXPECT_EQ(infinite[0].size(), 2u);
  EXPECT_EQ(resamplePolylinesByLength({{{0, 0}, {NAN, 1}}, {{0, 0}, {10, 0}}}, 100).size(), 2u);
}

// Each sample placed on the segment found by a binary search of the arc lengths, as written out.
Polyline literalByLength(const Polyline& polyline, int m) {
  std::vector<float> cum(polyline.size(), 0.0f);
  for (size_t j = 1; j < polyline.size(); ++j) {
    const float dx = polyline[j].x - polyline[j - 1].x, dy = polyline[j].y - polyline[j - 1].y;
    cum[j] = cum[j - 1] + std::sqrt(dx * dx + dy * dy);
  }
  const float L = cum.back();
  Polyline samples(static_cast<size_t>(m));
  for (int h = 0; h < m; ++h) {
    const float t = static_cast<float>(h) * L / static_cast<float>(m - 1);
    size_t k = static_cast<size_t>(std::lower_bound(cum.begin(), cum.end(), t) - cum.begin());
    if (k >= cum.size()) k = cum.size() - 1;
    if (k > 0 && h > 0 && h < m - 1 && cum[k] - cum[k - 1] > 1e-4f) {
      const float f = (t - cum[k - 1]) / (cum[k] - cum[k - 1]);
      samples[static_cast<size_t>(h)] = {polyline[k - 1].x + f * (polyline[k].x - polyline[k - 1].x),
                                         polyline[k - 1].y + f * (polyline[k].y - polyline[k - 1].y)};
    } else {
      samples[static_cast<size_t>(h)] = polyline[k];
    }
  }
  return samples;
}

TEST(ResamplePolylinesByLength, PlacesEverySampleAsABinarySearchOfTheLengthsWould) {
  // One polyline alone takes the whole budget. Steps of every length, repeated points (equal
  // lengths, where the first point reaching a length counts), samples that land exactly on a
  // point, and an infinite length.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> step(-3.0f, 3.0f);
  std::vector<Polyline> cases{line(11), line(7, 0.5f), {{0, 0}, {0, 0}, {4, 0}, {4, 0}, {4, 0}, {8, 0}},
                              {{0, 0}, {1, 0}, {INFINITY, 0}, {5, 0}}};
  for (int trial = 0; trial < 20; ++trial) {
    Polyline p{{0, 0}};
    for (int i = 0; i < 5 + trial * 3; ++i) {
      const PathPoint last = p.back();
      p.push_back(rng() % 4 == 0 ? last : PathPoint{last.x + step(rng), last.y + step(rng)});
    }
    cases.push_back(p);
  }
  for (size_t c = 0; c < cases.size(); ++c) {
    for (int budget : {2, 3, 9, 64, 500}) {
      const PolylineSet out = resamplePolylinesByLength({cases[c]}, budget);
      ASSERT_EQ(out.size(), 1u) << "case " << c;
      // The whole budget, or 2 samples for an infinite length (whose share is not a number).
      const int samples = c == 3 ? 2 : budget;
      ASSERT_EQ(out[0].size(), static_cast<size_t>(samples)) << "case " << c;
      const Polyline expected = literalByLength(cases[c], samples);
      for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(std::memcmp(&out[0][i], &expected[i], sizeof(PathPoint)), 0)
            << "case " << c << " budget " << budget << " sample " << i;
      }
    }
  }
}

TEST(ContoursToTrace, RepeatsShortAndResamplesLongSetsToTheExactCount) {
  // 300 points over two polylines: too few, so they are repeated (or held) to 2000 samples.
  const PolylineSet shortSet{line(150), line(150, 1.0f, 5.0f)};
  const Polyline flat = flattenPolylines(shortSet);
  ASSERT_EQ(flat.size(), 300u);
  const Polyline abab = contoursToTrace(shortSet, 2000, kRepeatABAB);
  ASSERT_EQ(abab.size(), 2000u);
  EXPECT_EQ(abab[300].x, flat[0].x);
  EXPECT_EQ(abab[1999].y, flat[1999 % 300].y);
  const Polyline aabb = contoursToTrace(shortSet, 2000, kRepeatAABB);
  ASSERT_EQ(aabb.size(), 2000u);
  EXPECT_EQ(aabb[6].x, flat[0].x);  // held: floor(6 * 300 / 2000) = 0
  EXPECT_EQ(aabb[7].x, flat[1].x);

  // 5000 points: resampled by length, then by index.
  const PolylineSet longSet{line(2500, 0.4f), line(2500, 0.4f, 50.0f)};
  const Polyline trace = contoursToTrace(longSet, 2000, kRepeatABAB);
  ASSERT_EQ(trace.size(), 2000u);
  EXPECT_EQ(trace.front().x, 0.0f);
  EXPECT_EQ(trace.front().y, 0.0f);
  EXPECT_NEAR(trace.back().x, 2499 * 0.4f, 1e-3f);
  EXPECT_EQ(trace.back().y, 50.0f);

  EXPECT_TRUE(contoursToTrace({}, 2000, kRepeatABAB).empty());
  EXPECT_EQ(contoursToTrace({{{1, 1}}}, 0, kRepeatABAB).size(), 2u);
  EXPECT_EQ(contoursToTrace({line(10)}, 99999, kRepeatABAB).size(), 32000u);
  // Only coincident points: too short to resample by length, so the one point is repeated.
  EXPECT_EQ(contoursToTrace({{{4, 4}, {4, 4}}}, 50, kRepeatABAB).size(), 50u);
}

}  // namespace
}  // namespace phosmira
