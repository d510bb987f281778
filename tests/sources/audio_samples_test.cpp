/*
 * Feeds hand-built sample bytes to convertAudioFrames and checks the left and right channels and
 * the level of the StereoWindow it returns. Typed samples become raw bytes through bytesOf, a
 * layout describes them, and the requested format is passed separately because it can change how
 * the bytes are read. The last frame of a buffer is not converted, so n readable frames give n - 1
 * samples and the data carries one extra frame. Layouts that cannot be read must give an empty
 * window with level 0.
 */
#include "sources/audio_samples.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/pf_audio.h"

namespace phosmira {
namespace {

using ::testing::ElementsAreArray;

template <class T>
std::vector<unsigned char> bytesOf(const std::vector<T>& samples) {
  std::vector<unsigned char> out(samples.size() * sizeof(T));
  // An empty vector may return a null data(), and memcpy must not get a null pointer even for zero
  // bytes.
  if (!out.empty()) std::memcpy(out.data(), samples.data(), out.size());
  return out;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct ConversionCase {
  std::string what;
  std::vector<unsigned char> data;  // mono; the last frame is a sentinel that must not be read
  int32_t bytes;
  int32_t format;
  // Decides how 4-byte PF_SIGNED_PCM data is read: as integers in a PF_SIGNED_PCM request, as
  // floats in a PF_SIGNED_FLOAT one.
  int32_t requested;
  std::vector<float> expected;
};

TEST(ConvertAudioFrames, ConvertsEverySignedLayoutAndCleansSamples) {
  // Integers are divided by half their range: 16384 / 32768 = 0.5, 64 / 128 = 0.5 and 2^30 / 2^31
  // = 0.5, so only the negative end reaches exactly 1 in magnitude. Floats are limited to -2..2,
  // while NaN, infinities and huge values become 0: 9.9e19 still gives 2, but 1e20 gives 0.
  const std::vector<ConversionCase> cases = {
      {"16-bit", bytesOf<int16_t>({-32768, 32767, 16384, 0, 999}), 2, PF_SIGNED_PCM,
       PF_SIGNED_PCM, {-1.0f, 32767.0f / 32768.0f, 0.5f, 0.0f}},
      {"8-bit", bytesOf<int8_t>({-128, 127, 64, 7}), 1, PF_SIGNED_PCM, PF_SIGNED_PCM,
       {-1.0f, 127.0f / 128.0f, 0.5f}},
      {"32-bit integer in an integer request",
       bytesOf<int32_t>({std::numeric_limits<int32_t>::min(), 1 << 30, 5}), 4, PF_SIGNED_PCM,
       PF_SIGNED_PCM, {-1.0f, 0.5f}},
      // A host that labels floats as signed PCM: in a float request they are floats.
      {"32-bit signed in a float request", bytesOf<float>({0.25f, -0.75f, 9.0f}), 4,
       PF_SIGNED_PCM, PF_SIGNED_FLOAT, {0.25f, -0.75f}},
      {"float, out of range and not finite",
       bytesOf<float>({3.0f, -3.0f, kNaN, kInf, -kInf, 1e20f, -1e20f, 9.9e19f, 0.5f, 1.5f, 7.0f}),
       4, PF_SIGNED_FLOAT, PF_SIGNED_FLOAT,
       {2.0f, -2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.5f, 1.5f}},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.what);
    // With one channel a frame is one sample: the 16-bit case has 10 bytes / 2 = 5 frames and
    // expects 4 values.
    const int64_t frames = static_cast<int64_t>(c.data.size()) / c.bytes;
    const StereoWindow w = convertAudioFrames(c.data.data(), {frames, 1, c.bytes, c.format},
                                              c.requested);
    EXPECT_THAT(w.x, ElementsAreArray(c.expected));
    EXPECT_EQ(w.y, w.x);  // mono reaches both channels
  }
}

TEST(ConvertAudioFrames, RejectsUnreadableOrDamagedLayouts) {
  // 64 bytes of data behind every case: a reader that trusted a damaged count would run off the
  // end (the sanitizer build reports it).
  const std::vector<unsigned char> data = bytesOf<int16_t>(std::vector<int16_t>(32, 1000));
  struct Case {
    std::string what;
    const void* data;
    AudioLayout layout;
    int32_t requested;
  };
  // Apart from the damaged counts, the layouts fit into the 64 bytes, for example 8 frames * 2
  // channels * 4 bytes, so it is the layout itself that has to be refused.
  const std::vector<Case> cases = {
      {"unsigned 16-bit", data.data(), {8, 2, 2, PF_UNSIGNED_PCM}, PF_SIGNED_PCM},
      {"unsigned 8-bit", data.data(), {8, 2, 1, PF_UNSIGNED_PCM}, PF_SIGNED_PCM},
      {"unsigned 32-bit in a float request", data.data(), {8, 2, 4, PF_UNSIGNED_PCM},
       PF_SIGNED_FLOAT},
      {"3-byte samples", data.data(), {4, 2, 3, PF_SIGNED_PCM}, PF_SIGNED_PCM},
      {"8-byte samples", data.data(), {4, 2, 8, PF_SIGNED_PCM}, PF_SIGNED_PCM},
      {"2-byte floats", data.data(), {8, 2, 2, PF_SIGNED_FLOAT}, PF_SIGNED_FLOAT},
      {"unknown format", data.data(), {8, 2, 2, 7}, PF_SIGNED_PCM},
      {"null data", nullptr, {8, 2, 2, PF_SIGNED_PCM}, PF_SIGNED_PCM},
      {"one frame", data.data(), {1, 2, 2, PF_SIGNED_PCM}, PF_SIGNED_PCM},
      {"no frames", data.data(), {0, 2, 2, PF_SIGNED_PCM}, PF_SIGNED_PCM},
      {"negative frame count", data.data(), {-5, 2, 2, PF_SIGNED_PCM}, PF_SIGNED_PCM},
      {"absurd frame count", data.data(), {kMaxAudioFrames + 1, 2, 2, PF_SIGNED_PCM},
       PF_SIGNED_PCM},
      {"negative channel count", data.data(), {8, -2, 2, PF_SIGNED_PCM}, PF_SIGNED_PCM},
      {"absurd channel count", data.data(), {3, 100000, 2, PF_SIGNED_PCM}, PF_SIGNED_PCM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const StereoWindow w = convertAudioFrames(c.data, c.layout, c.requested);
    EXPECT_TRUE(w.x.empty());
    EXPECT_TRUE(w.y.empty());
    EXPECT_EQ(w.level, 0.0f);
  }
}

TEST(ConvertAudioFrames, TakesTheFirstTwoChannelsOfEachFrame) {
  // 4 channels, 3 frames: only channels 0 and 1 of the first two frames are used.
  const std::vector<int16_t> quad = {100, 200, 300, 400, 500, 600, 700, 800, 9, 9, 9, 9};
  // Samples are interleaved, so frame 1 starts at index 4: x takes 100 and 500, y takes 200 and
  // 600.
  const auto data = bytesOf(quad);
  const StereoWindow w = convertAudioFrames(data.data(), {3, 4, 2, PF_SIGNED_PCM}, PF_SIGNED_PCM);
  const float u = 1.0f / 32768.0f;
  EXPECT_THAT(w.x, ElementsAreArray({100 * u, 500 * u}));
  EXPECT_THAT(w.y, ElementsAreArray({200 * u, 600 * u}));

  // A channel count of 0 reads as mono.
  const StereoWindow mono =
      convertAudioFrames(data.data(), {3, 0, 2, PF_SIGNED_PCM}, PF_SIGNED_PCM);
  EXPECT_THAT(mono.x, ElementsAreArray({100 * u, 200 * u}));
  EXPECT_EQ(mono.y, mono.x);
}

TEST(ConvertAudioFrames, LevelIsTheRmsOverBothChannelsCappedAtOne) {
  struct Case {
    std::string what;
    std::vector<float> stereo;  // interleaved, last frame unused
    float level;
  };
  // Squares are averaged before the root, so opposite signs do not cancel: 0.5 and -0.5 give 0.5.
  // Above full scale the mean is (4 + 2.25) / 2 = 3.125, whose root of about 1.77 is capped at 1.
  const std::vector<Case> cases = {
      // ((0.36 + 0.64) / 2 + 0) / 2 frames = 0.25
      {"mixed", {0.6f, 0.8f, 0.0f, 0.0f, 5.0f, 5.0f}, 0.5f},
      {"opposite halves", {0.5f, -0.5f, -0.5f, 0.5f, 0.0f, 0.0f}, 0.5f},
      {"above full scale", {2.0f, -2.0f, 1.5f, 1.5f, 0.0f, 0.0f}, 1.0f},
      {"silence keeps its samples", {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f}, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto data = bytesOf(c.stereo);
    const int64_t frames = static_cast<int64_t>(c.stereo.size() / 2);
    const StereoWindow w =
        convertAudioFrames(data.data(), {frames, 2, 4, PF_SIGNED_FLOAT}, PF_SIGNED_FLOAT);
    // Silence differs from a rejected layout: the level is 0, yet both samples are returned.
    EXPECT_EQ(w.x.size(), static_cast<size_t>(frames - 1));
    EXPECT_FLOAT_EQ(w.level, c.level);
  }
}

}  // namespace
}  // namespace phosmira
