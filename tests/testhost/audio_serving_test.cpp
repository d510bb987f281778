// Layer audio as the reference host serves it, read back through the effect's own reader
// (gatherAudio), and the sample encodings the host delivers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "host/param_table.h"
#include "platform/pf_audio.h"
#include "records/frame_settings.h"
#include "sources/audio_signal.h"
#include "testhost/audio_footage.h"
#include "testhost/reference_host.h"

namespace phosmira::testhost {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Composition at 30 fps with a fine time scale: a 40 ms window is 1200 units.
constexpr A_u_long kTimeScale = 30000;
constexpr A_long kOneSecond = 30000;

class AudioServing : public ::testing::Test {
 protected:
  void SetUp() override {
    host.composition().timeScale = kTimeScale;
    host.composition().timeStep = 1000;
    ASSERT_EQ(host.globalSetup().err, PF_Err_NONE);
    ASSERT_EQ(host.paramsSetup().err, PF_Err_NONE);
    settings.audioEnable = true;
    settings.audioWindowMs = 40.0f;
  }

  // Adds a layer with the footage and chooses it as "Audio signal".
  void useAudio(AudioFootage footage, double startTime = 0.0) {
    Layer layer;
    layer.name = "Sound";
    layer.startTime = startTime;
    layer.audio = std::make_shared<AudioFootage>(std::move(footage));
    host.setParam(param::audioLayer, ParamValue::constant(host.composition().addLayer(layer)));
  }

  // gatherAudio at an effect time, as pre-render calls it.
  bool gather(A_long time) {
    CommandOptions options;
    options.currentTime = time;
    ReferenceHost::Session session = host.session(options);
    return gatherAudio(session.inData(), &settings, x, y, level);
  }

  ReferenceHost host{PHOSMIRA_MODULE_PATH};
  FrameSettings settings;
  std::vector<float> x, y;
  float level = 0.0f;
};

// footage(t) at rate Hz over seconds: channel c is a sine of 50 + 20 c Hz with amplitude
// 0.5 / (c + 1), so every channel is told apart.
AudioFootage sines(double rate, int channels, double seconds) {
  AudioFootage f;
  f.sampleRate = rate;
  f.channels = channels;
  const auto frames = static_cast<int64_t>(rate * seconds);
  for (int64_t k = 0; k < frames; ++k) {
    for (int c = 0; c < channels; ++c) {
      f.samples.push_back(static_cast<float>(0.5 / (c + 1) * std::sin(2.0 * kPi * (50 + 20 * c) * k / rate)));
    }
  }
  return f;
}

TEST_F(AudioServing, DeliversTheFootageSamplesOfTheWindowExactly) {
  // Values on the 16-bit grid survive the host's conversion and the reader's unchanged.
  AudioFootage f;
  f.sampleRate = 44100.0;
  for (int k = 0; k < 88200; ++k) {
    f.samples.push_back(static_cast<float>(k % 2000 - 1000) / 32768.0f);
    f.samples.push_back(static_cast<float>(-(k % 3000)) / 32768.0f);
  }
  useAudio(f);
  ASSERT_TRUE(gather(kOneSecond));
  // 40 ms centred on 1 s: footage from 0.98 s (frame 43218), 1764 frames delivered, the last
  // one unused.
  ASSERT_EQ(x.size(), 1763u);
  ASSERT_EQ(y.size(), 1763u);
  for (std::size_t i = 0; i < x.size(); ++i) {
    ASSERT_EQ(x[i], f.samples[(43218 + i) * 2]) << i;
    ASSERT_EQ(y[i], f.samples[(43218 + i) * 2 + 1]) << i;
  }
  EXPECT_GT(level, 0.0f);
  EXPECT_EQ(host.callCount("checkout_layer_audio"), 1);
  EXPECT_EQ(host.counters().audioOut, 0);
}

TEST_F(AudioServing, ResamplesAndMapsChannelsFromAnySource) {
  struct Case {
    double rate;
    int channels;
  };
  for (const Case c : {Case{8000, 1}, Case{22050, 2}, Case{48000, 2}, Case{96000, 4}, Case{44100, 6}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels");
    useAudio(sines(c.rate, c.channels, 2.0));
    ASSERT_TRUE(gather(kOneSecond));
    ASSERT_EQ(x.size(), 1763u);
    // The requested stereo frames lie at 0.98 s + k / 44100 whatever the source rate; linear
    // interpolation of these slow sines is good to 1e-4, the 16-bit delivery to 2e-5.
    for (std::size_t k = 0; k < x.size(); ++k) {
      const double t = 0.98 + static_cast<double>(k) / 44100.0;
      const double first = 0.5 * std::sin(2.0 * kPi * 50 * t);
      const double second = c.channels == 1 ? first : 0.25 * std::sin(2.0 * kPi * 70 * t);
      ASSERT_NEAR(x[k], first, 2e-4) << k;
      ASSERT_NEAR(y[k], second, 2e-4) << k;
    }
    EXPECT_EQ(host.counters().audioOut, 0);
  }
}

TEST_F(AudioServing, LayerTimeOffsetsAndSilenceOutsideTheFootage) {
  // The audio layer starts 0.5 s into the composition: effect time 1 s is footage time 0.5 s.
  useAudio(sines(44100, 2, 1.0), 0.5);
  ASSERT_TRUE(gather(kOneSecond));
  EXPECT_NEAR(x[0], 0.5 * std::sin(2.0 * kPi * 50 * 0.48), 1e-4);

  // Before the layer starts and after the footage ends there is only silence, which drives
  // nothing; the float read follows the 16-bit one and keeps its samples.
  for (A_long t : {A_long{0}, A_long{3 * kOneSecond}}) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(gather(t));
    EXPECT_EQ(host.counters().audioOut, 0);
    EXPECT_EQ(level, 0.0f);
  }
  EXPECT_FALSE(x.empty());
}

TEST_F(AudioServing, FailuresGiveNoAudioAndEveryWindowComesBack) {
  useAudio(sines(44100, 2, 2.0));
  struct Case {
    const char* name;
    void (*inject)(Faults&);
    int checkouts;  // both sample formats are tried before giving up
  };
  const Case cases[] = {
      {"checkout fails", [](Faults& f) { f.failCall("checkout_layer_audio", 3); }, 2},
      {"checkout fails with a window",
       [](Faults& f) {
         f.failCall("checkout_layer_audio", 3);
         f.audioDelivery.windowWithError = true;
       },
       2},
      {"data fails", [](Faults& f) { f.failCall("get_audio_data", 4); }, 2},
      {"no data", [](Faults& f) { f.audioDelivery.nullData = true; }, 2},
      {"one frame", [](Faults& f) { f.audioDelivery.frames = 1; }, 2},
      {"unsigned samples", [](Faults& f) { f.audioDelivery.format = PF_UNSIGNED_PCM; }, 2},
      {"three-byte samples", [](Faults& f) { f.audioDelivery.bytesPerSample = 3; }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.faults().clear();
    c.inject(host.faults());
    const int before = host.callCount("checkout_layer_audio");
    EXPECT_FALSE(gather(kOneSecond));
    EXPECT_TRUE(x.empty());
    EXPECT_EQ(level, 0.0f);
    EXPECT_EQ(host.callCount("checkout_layer_audio") - before, c.checkouts);
    const HostCounters counters = host.counters();
    EXPECT_EQ(counters.audioOut, 0);
    EXPECT_EQ(counters.badAudioCheckins, 0);
  }

  // A host that delivers mono where stereo was asked for: both lists carry the one channel.
  host.faults().clear();
  host.faults().audioDelivery.channels = 1;
  ASSERT_TRUE(gather(kOneSecond));
  EXPECT_EQ(x, y);

  // "Audio signal" set to no layer: nothing is handed out.
  host.faults().clear();
  host.setParam(param::audioLayer, ParamValue::constant(0));
  EXPECT_FALSE(gather(kOneSecond));
  EXPECT_EQ(host.counters().audioOut, 0);
}

TEST(AudioWindow, EncodesEveryLayoutAsAHostDoes) {
  const std::vector<float> samples{-1.0f, -0.5f, 0.0f, 0.5f, 1.0f, 1.5f,
                                   std::numeric_limits<float>::quiet_NaN()};
  struct Case {
    int32_t bytes;
    int32_t format;
    std::vector<int64_t> expected;
  };
  const Case cases[] = {
      {1, PF_SIGNED_PCM, {-128, -64, 0, 64, 127, 127, 0}},
      {1, PF_UNSIGNED_PCM, {0, 64, 128, 192, 255, 255, 128}},
      {2, PF_SIGNED_PCM, {-32768, -16384, 0, 16384, 32767, 32767, 0}},
      {2, PF_UNSIGNED_PCM, {0, 16384, 32768, 49152, 65535, 65535, 32768}},
      {4, PF_SIGNED_PCM, {INT32_MIN, -1073741824, 0, 1073741824, INT32_MAX, INT32_MAX, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes << " bytes, format " << c.format);
    const std::vector<uint8_t> bytes = encodeSamples(samples, c.bytes, c.format);
    ASSERT_EQ(bytes.size(), samples.size() * c.bytes);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      int64_t v = 0;
      if (c.bytes == 1) {
        v = c.format == PF_SIGNED_PCM ? int64_t{static_cast<int8_t>(bytes[i])} : bytes[i];
      } else if (c.bytes == 2) {
        uint16_t u;
        std::memcpy(&u, &bytes[i * 2], 2);
        v = c.format == PF_SIGNED_PCM ? int64_t{static_cast<int16_t>(u)} : u;
      } else {
        int32_t s;
        std::memcpy(&s, &bytes[i * 4], 4);
        v = s;
      }
      EXPECT_EQ(v, c.expected[i]) << i;
    }
  }
  // Floats pass as they are, beyond full scale included.
  const std::vector<uint8_t> floats = encodeSamples(samples, 4, PF_SIGNED_FLOAT);
  float f;
  std::memcpy(&f, &floats[5 * 4], 4);
  EXPECT_EQ(f, 1.5f);

  // A mono request of stereo footage mixes the channels; undeliverable requests are refused.
  AudioFootage stereo;
  stereo.samples = {0.5f, -0.25f, 0.25f, 0.25f};
  AudioRequest mono;
  mono.rate = 44100.0;
  mono.timeScale = 44100;
  mono.frames = 2;
  mono.channels = 1;
  mono.bytesPerSample = 4;
  mono.format = PF_SIGNED_FLOAT;
  const std::vector<uint8_t> mixed = renderAudioWindow(&stereo, mono);
  float m[2];
  std::memcpy(m, mixed.data(), sizeof m);
  EXPECT_FLOAT_EQ(m[0], 0.125f);
  EXPECT_FLOAT_EQ(m[1], 0.25f);
  mono.bytesPerSample = 2;  // floats come only as 4 bytes
  EXPECT_FALSE(isDeliverable(mono));
  EXPECT_THROW(renderAudioWindow(&stereo, mono), std::invalid_argument);
}

}  // namespace
}  // namespace phosmira::testhost
