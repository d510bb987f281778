/*
 * Checks how two channels of audio samples become a trace of points. resampleSamples brings one
 * channel to a count; prepareAudioChannels cuts both to the shorter length, reduces a long window,
 * repeats it, then centres and scales the pair; buildAudioTrace places the result about the output
 * centre. The settings come from withAudio, and a test changes what it is about. Many inputs are
 * ramps, because the point where a rising run breaks off shows where the window starts again.
 */
#include "assembly/audio_trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "assembly/resample.h"

namespace phosmira {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::FloatNear;
using ::testing::Pointwise;

// Both ends are included: ramp(3) is -1, 0, 1. n must be at least 2, because the step divides by n
// - 1.
std::vector<float> ramp(int n, float from = -1.0f, float to = 1.0f) {
  std::vector<float> out(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out[static_cast<size_t>(i)] = from + (to - from) * i / (n - 1);
  return out;
}

FrameSettings withAudio(std::vector<float> x, std::vector<float> y, int resolution = 2000,
                        int repeatMode = kRepeatABAB) {
  FrameSettings s;
  s.audioEnable = true;
  s.audioReady = true;
  s.audioGain = 8.0f;
  s.audioSamplesX = std::move(x);
  s.audioSamplesY = std::move(y);
  s.signalResolution = resolution;
  s.repeatMode = repeatMode;
  s.fullWidth = 1920;
  s.fullHeight = 1080;
  return s;
}

// Covers v[from] up to but not including v[to], so a test can stop right before a window wraps.
// Equal neighbours fail, and so does a NaN, since the comparison is negated.
bool strictlyIncreasing(const std::vector<float>& v, size_t from, size_t to) {
  for (size_t i = from + 1; i < to; ++i) {
    if (!(v[i] > v[i - 1])) return false;
  }
  return true;
}

TEST(ResampleSamples, RepeatsHoldsOrInterpolates) {
  const std::vector<float> four{0, 1, 2, 3};
  EXPECT_THAT(resampleSamples(four, 10, kRepeatABAB), ElementsAre(0, 1, 2, 3, 0, 1, 2, 3, 0, 1));
  // Output i takes sample floor(i * 4 / 10): output 2 (0.8) still gives 0, output 3 (1.2) gives 1
  // and output 5 (2.0) gives 2.
  EXPECT_THAT(resampleSamples(four, 10, kRepeatAABB), ElementsAre(0, 0, 0, 1, 1, 2, 2, 2, 3, 3));
  EXPECT_EQ(resampleSamples(four, 10, 0), resampleSamples(four, 10, kRepeatABAB));
  EXPECT_EQ(resampleSamples(four, 4, kRepeatAABB), four);
  // With fewer outputs than samples both ends are kept and the rest interpolated: output i sits at
  // i * 6 / 2, so at 0, 3 and 6. In the next check the step is 3 / 2, and position 1.5 gives 15.
  EXPECT_THAT(resampleSamples({0, 10, 20, 30, 40, 50, 60}, 3, kRepeatABAB), ElementsAre(0, 30, 60));
  EXPECT_THAT(resampleSamples({0, 10, 20, 30}, 3, kRepeatABAB), ElementsAre(0, 15, 30));
  EXPECT_TRUE(resampleSamples({}, 10, kRepeatABAB).empty());
  // The count is bounded to 2..32000.
  EXPECT_THAT(resampleSamples({5, 6, 7}, 1, kRepeatABAB), ElementsAre(5, 7));
  EXPECT_EQ(resampleSamples({5, 6, 7}, 50000, kRepeatAABB).size(), 32000u);
}

TEST(ResampleSamples, AgreesWithIndexResamplingOfPoints) {
  // Same rules as resampleByIndex; only the rounding of the interpolation position differs.
  std::vector<float> samples;
  Polyline points;
  for (int i = 0; i < 1237; ++i) {
    const float v = std::sin(0.37f * i) + 0.001f * i;
    samples.push_back(v);
    points.push_back({v, 0.0f});
  }
  for (int count : {2, 7, 500, 1236, 1237, 2000, 5000}) {
    for (int mode : {kRepeatABAB, kRepeatAABB}) {
      const std::vector<float> out = resampleSamples(samples, count, mode);
      const Polyline ref = resampleByIndex(points, count, mode);
      ASSERT_EQ(out.size(), ref.size());
      for (size_t i = 0; i < out.size(); ++i) {
        ASSERT_NEAR(out[i], ref[i].x, 1e-4f) << count << " " << mode << " " << i;
      }
    }
  }
}

TEST(PrepareAudioChannels, ShortWindowIsRepeatedToTheResolution) {
  // 40 ms at 44100 Hz with resolution 2000: no reduction, samples 0..1763 then 0..235.
  const FrameSettings s = withAudio(ramp(1764), ramp(1764, 1.0f, -1.0f));
  std::vector<float> X, Y;
  ASSERT_TRUE(prepareAudioChannels(s, 2000, X, Y, kRepeatABAB));
  ASSERT_EQ(X.size(), 2000u);
  ASSERT_EQ(Y.size(), 2000u);
  EXPECT_TRUE(strictlyIncreasing(X, 0, 1764));
  for (size_t i = 1764; i < 2000; ++i) ASSERT_EQ(X[i], X[i - 1764]);
  // Centred on the mean of the repeated trace, which the repeated head pulls below zero.
  EXPECT_FLOAT_EQ(X[1763], 1.0f);
  EXPECT_GT(X.front(), -1.0f);
}

TEST(PrepareAudioChannels, UsesTheShorterChannelsLength) {
  // The 20 extra samples of X are far off; using them would shift the mean and the peak.
  std::vector<float> x = ramp(1900);
  x.resize(1920, 2.0f);
  const FrameSettings s = withAudio(x, ramp(1900));
  std::vector<float> X, Y;
  ASSERT_TRUE(prepareAudioChannels(s, 2000, X, Y, kRepeatABAB));
  ASSERT_EQ(X.size(), 2000u);
  // The wrap comes after 1900 samples, not 1920. X can equal Y below only if the extra samples
  // stayed out of the mean and the peak as well.
  EXPECT_EQ(X[1900], X[0]);
  EXPECT_TRUE(strictlyIncreasing(X, 0, 1900));
  EXPECT_EQ(X, Y);
}

TEST(PrepareAudioChannels, LongWindowIsReducedToAQuarterFirst) {
  struct Case {
    std::string what;
    int samples, resolution, mode;
    int period;  // length of the reduced window that is repeated
  };
  const Case cases[] = {
      {"12000 at 2000, ABAB", 12000, 2000, kRepeatABAB, 500},
      {"resolution 10 keeps the two ends", 100, 10, kRepeatABAB, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FrameSettings s = withAudio(ramp(c.samples), ramp(c.samples));
    std::vector<float> X, Y;
    ASSERT_TRUE(prepareAudioChannels(s, c.resolution, X, Y, c.mode));
    ASSERT_EQ(X.size(), static_cast<size_t>(c.resolution));
    const size_t p = static_cast<size_t>(c.period);
    EXPECT_TRUE(strictlyIncreasing(X, 0, p));
    // The periods are 2000 / 4 = 500 and 10 / 4 = 2, rounded down. They fit the resolution 4 and 5
    // times, so the mean is zero and the ends stay at -1 and 1.
    EXPECT_FLOAT_EQ(X[0], -1.0f);
    EXPECT_FLOAT_EQ(X[p - 1], 1.0f);
    for (size_t i = p; i < X.size(); ++i) ASSERT_EQ(X[i], X[i - p]);
  }

  // AABB: each of the 500 reduced samples is held for four.
  const FrameSettings s = withAudio(ramp(12000), ramp(12000));
  std::vector<float> X, Y;
  ASSERT_TRUE(prepareAudioChannels(s, 2000, X, Y, kRepeatAABB));
  for (size_t i = 0; i < 500; ++i) {
    // A hold is tested by its first and last sample; the next group must then start higher, so no
    // two groups share a value.
    ASSERT_EQ(X[4 * i], X[4 * i + 3]) << i;
    if (i > 0) {
      ASSERT_GT(X[4 * i], X[4 * i - 1]) << i;
    }
  }
}

TEST(PrepareAudioChannels, ResolutionBelowEightInterpolatesStraight) {
  // Resolution 7 with 100 samples: the reduction would be 7 itself, so none takes place.
  const FrameSettings s = withAudio(ramp(100), ramp(100));
  std::vector<float> X, Y;
  ASSERT_TRUE(prepareAudioChannels(s, 7, X, Y, kRepeatABAB));
  EXPECT_THAT(X, Pointwise(FloatNear(1e-6f), ramp(7)));
}

TEST(PrepareAudioChannels, CentresAndNormalisesBothChannelsTogether) {
  // 1000 samples repeated to 1250 hold five whole periods, so the means are the offsets.
  std::vector<float> x, y;
  for (int i = 0; i < 1000; ++i) {
    const float a = 6.2831855f * i / 250.0f;
    x.push_back(0.3f + 0.2f * std::cos(a));
    y.push_back(-0.1f + 0.8f * std::sin(a));  // louder
  }
  const FrameSettings s = withAudio(x, y, 1250);
  std::vector<float> X, Y;
  ASSERT_TRUE(prepareAudioChannels(s, 1250, X, Y, kRepeatABAB));
  const auto [xmin, xmax] = std::minmax_element(X.begin(), X.end());
  const auto [ymin, ymax] = std::minmax_element(Y.begin(), Y.end());
  // Both channels are divided by one peak, Y's 0.8: Y reaches 1 and X reaches 0.2 / 0.8 = 0.25.
  EXPECT_NEAR(*ymax, 1.0f, 1e-4f);
  EXPECT_NEAR(*ymin, -1.0f, 1e-4f);
  // The quieter channel keeps its proportion: the figure keeps its aspect.
  EXPECT_NEAR(*xmax, 0.25f, 1e-4f);
  EXPECT_NEAR(*xmin, -0.25f, 1e-4f);

  // Centred samples are bounded to [-2, 2] before the peak is taken: mean 1, so -2 becomes -3,
  // held at -2, and the peak is 2.
  const FrameSettings lopsided = withAudio({2, 2, 2, -2}, {0, 0, 0, 0}, 4);
  ASSERT_TRUE(prepareAudioChannels(lopsided, 4, X, Y, kRepeatABAB));
  // Without the bound the peak would be 3 and the first three values 1 / 3.
  EXPECT_THAT(X, ElementsAre(0.5f, 0.5f, 0.5f, -1.0f));
  EXPECT_THAT(Y, ElementsAre(0.0f, 0.0f, 0.0f, 0.0f));
}

TEST(PrepareAudioChannels, RefusesUnusableWindows) {
  struct Case {
    std::string what;
    FrameSettings settings;
    int count;
  };
  std::vector<Case> cases;
  // Each case starts from a window that would be accepted and spoils it in one way, so the refusal
  // has one cause.
  auto add = [&](std::string what, auto change, int count = 2000) {
    FrameSettings s = withAudio(ramp(300), ramp(300, 1.0f, -1.0f));
    change(s);
    cases.push_back({std::move(what), std::move(s), count});
  };
  add("not gathered", [](FrameSettings& s) { s.audioReady = false; });
  add("no audio source on", [](FrameSettings& s) { s.audioEnable = false; });
  add("layer with gain at the floor", [](FrameSettings& s) {
    s.audioEnable = false;
    s.audioLayerValid = true;
    s.audioGain = 1e-4f;
  });
  add("no second channel", [](FrameSettings& s) { s.audioSamplesY.clear(); });
  add("single samples", [](FrameSettings& s) { s.audioSamplesX.resize(1); });
  add("count below 2", [](FrameSettings&) {}, 1);
  // Centring leaves no signal, so there is no peak to divide by.
  add("constant window", [](FrameSettings& s) {
    s.audioSamplesX.assign(300, 0.7f);
    s.audioSamplesY.assign(300, -0.4f);
  });
  add("near silence", [](FrameSettings& s) {
    for (size_t i = 0; i < 300; ++i) {
      s.audioSamplesX[i] = (i % 2 ? 5e-6f : -5e-6f);
      s.audioSamplesY[i] = 0.0f;
    }
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Filled beforehand, so that the empty checks prove a refusal clears its outputs.
    std::vector<float> X{1.0f}, Y{1.0f};
    EXPECT_FALSE(prepareAudioChannels(c.settings, c.count, X, Y, kRepeatABAB));
    EXPECT_TRUE(X.empty());
    EXPECT_TRUE(Y.empty());
    // buildAudioTrace takes its count from signalResolution, which is 2000 in these settings, so
    // the case with count 1 would not be refused there.
    if (c.count == 2000) {
      EXPECT_TRUE(buildAudioTrace(1920, 1080, c.settings).empty());
    }
  }

  // The audio test signal and a layer with gain are sources too.
  FrameSettings s = withAudio(ramp(300), ramp(300));
  s.audioEnable = false;
  s.audioTestSignal = true;
  EXPECT_TRUE(audioAvailable(s));
  s.audioTestSignal = false;
  s.audioLayerValid = true;
  s.audioGain = 2e-4f;
  EXPECT_TRUE(audioAvailable(s));
}

TEST(BuildAudioTrace, PlacesTheFigureAboutTheOutputCentre) {
  // X = (1, -1), Y = (1, -1): the first point is at +amp right and up.
  struct Case {
    std::string what;
    int width, height, fullWidth, fullHeight;
    float gain;
    PathPoint first;
  };
  // The amplitude is 20 px per unit of gain at full size, with the gain held at 32: 8 gives 160
  // and 40 gives 640. Each axis scales by its own ratio of output to full size, so 960 / 1920
  // turns 160 into 80; without a full size the ratio is 1.
  const Case cases[] = {
      {"full resolution, default gain", 1920, 1080, 1920, 1080, 8.0f, {960 + 160, 540 - 160}},
      {"half resolution", 960, 540, 1920, 1080, 8.0f, {480 + 80, 270 - 80}},
      {"unequal downsampling", 960, 1080, 1920, 1080, 8.0f, {480 + 80, 540 - 160}},
      {"no full size", 100, 50, 0, 0, 1.0f, {50 + 20, 25 - 20}},
      {"gain above 32", 1920, 1080, 1920, 1080, 40.0f, {960 + 640, 540 - 640}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameSettings s = withAudio({1, -1}, {1, -1}, 2);
    s.fullWidth = c.fullWidth;
    s.fullHeight = c.fullHeight;
    s.audioGain = c.gain;
    const Polyline trace = buildAudioTrace(c.width, c.height, s);
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_FLOAT_EQ(trace[0].x, c.first.x);
    EXPECT_FLOAT_EQ(trace[0].y, c.first.y);
    // The second sample pair is the negative of the first, so its point is mirrored through the
    // centre: 1920 - 1120 = 800.
    EXPECT_FLOAT_EQ(trace[1].x, c.width - c.first.x);
    EXPECT_FLOAT_EQ(trace[1].y, c.height - c.first.y);
  }
}

TEST(BuildAudioTrace, HasTheResolutionsPointCountOrNone) {
  FrameSettings s = withAudio(ramp(300), ramp(300, 1.0f, -1.0f), 1);
  EXPECT_EQ(buildAudioTrace(1920, 1080, s).size(), 2u);
  s.signalResolution = 50000;
  EXPECT_EQ(buildAudioTrace(1920, 1080, s).size(), 32000u);
  s.signalResolution = 2000;
  EXPECT_EQ(buildAudioTrace(1920, 1080, s).size(), 2000u);
  // The size checks run while the settings still give 2000 points, so only the size can empty the
  // trace. The gain is cleared last for that reason.
  EXPECT_TRUE(buildAudioTrace(0, 1080, s).empty());
  EXPECT_TRUE(buildAudioTrace(1920, -1, s).empty());
  s.audioGain = 0.0f;  // an enabled layer at gain 0 draws nothing
  EXPECT_TRUE(buildAudioTrace(1920, 1080, s).empty());
}

}  // namespace
}  // namespace phosmira
