/*
 * Runs gatherAudio and readLayerAudio against a scripted host and checks what they request, what
 * they return and whether they give back each window. FakeAudioHost puts its own address and three
 * callbacks into a PF_InData; the callbacks find the host again through effect_ref and answer from
 * a Delivery, whose address doubles as the window handle. A checkout adds that address to the
 * outstanding set and a checkin removes it, so a kept or twice returned window shows up. The last
 * tests cover the generated test signal, which needs no host, and the trace that buildAudioTrace
 * draws from gathered samples.
 */
#include "sources/audio_signal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "assembly/audio_trace.h"
#include "platform/pf_audio.h"

namespace phosmira {
namespace {

using ::testing::ElementsAre;

// What the fake host answers to one checkout request.
struct Delivery {
  std::vector<unsigned char> bytes;
  // The counts are reported as they stand and not derived from bytes, so a test can announce a
  // layout that the data does not have.
  A_long frames = 0;
  A_long bytesPerSample = 2;
  A_long channels = 2;
  A_long format = PF_SIGNED_PCM;
  PF_Err checkoutErr = PF_Err_NONE;
  bool handleWithError = false;  // hands out a window although the checkout fails
  bool noHandle = false;         // succeeds without a window
  PF_Err dataErr = PF_Err_NONE;
  // getData still succeeds and reports the counts, only the pointer is null.
  bool nullData = false;
};

// Derives the frame count and sample size from the vector: 6 int16_t values on 2 channels make 3
// frames of 2-byte samples. The format comes from the caller and must suit T; channels must not be
// 0, since it is a divisor.
template <class T>
Delivery deliver(const std::vector<T>& interleaved, A_long channels, A_long format) {
  Delivery d;
  d.bytes.resize(interleaved.size() * sizeof(T));
  if (!d.bytes.empty()) std::memcpy(d.bytes.data(), interleaved.data(), d.bytes.size());
  d.frames = static_cast<A_long>(interleaved.size()) / channels;
  d.bytesPerSample = static_cast<A_long>(sizeof(T));
  d.channels = channels;
  d.format = format;
  return d;
}

// No handle goes out with this error, because handleWithError stays false, so no checkin is due
// either.
Delivery failing(PF_Err err = PF_Err_INTERNAL_STRUCT_DAMAGED) {
  Delivery d;
  d.checkoutErr = err;
  return d;
}

// checkout fills this by position from a brace list, so the order of the fields must match the
// order there.
struct CheckoutCall {
  PF_ParamIndex index;
  A_long start, duration;
  A_u_long timeScale;
  PF_UFixed rate;
  A_long bytes;
  A_long channels;
  A_long format;
};

// A host that answers the 16-bit request with pcm16 and the float request with float32, and
// records every call. The fixture travels as the effect reference, so the callbacks are plain
// functions without shared state.
struct FakeAudioHost {
  Delivery pcm16;
  Delivery float32;
  std::vector<CheckoutCall> checkouts;
  // Counts every checkin call, stray ones included.
  int checkins = 0;
  int strayCheckins = 0;  // handles the host never handed out, or handed back twice
  // Holds addresses of pcm16 and float32, so the host must not be moved or copied while a window
  // is out.
  std::set<const Delivery*> outstanding;

  // The result points back to this host, which therefore has to outlive it and stay in place. The
  // defaults mean 9000 / 30000 = 0.3 seconds.
  PF_InData inData(A_long currentTime = 9000, A_u_long timeScale = 30000) {
    PF_InData in{};
    in.effect_ref = reinterpret_cast<PF_ProgPtr>(this);
    in.current_time = currentTime;
    in.time_scale = timeScale;
    in.inter.checkout_layer_audio = &checkout;
    in.inter.get_audio_data = &getData;
    in.inter.checkin_layer_audio = &checkin;
    return in;
  }

  static FakeAudioHost& self(PF_ProgPtr ref) { return *reinterpret_cast<FakeAudioHost*>(ref); }
  static const Delivery* window(PF_LayerAudio audio) {
    return reinterpret_cast<const Delivery*>(audio);
  }

  static PF_Err checkout(PF_ProgPtr ref, PF_ParamIndex index, A_long start, A_long duration,
                         A_u_long timeScale, PF_UFixed rate, A_long bytes,
                         A_long channels, A_long format, PF_LayerAudio* audio) {
    FakeAudioHost& host = self(ref);
    host.checkouts.push_back({index, start, duration, timeScale, rate, bytes, channels, format});
    // The requested format alone picks the answer; the requested sample size is only recorded.
    const Delivery& d = format == PF_SIGNED_FLOAT ? host.float32 : host.pcm16;
    // Success hands out a window unless noHandle is set, an error does so only with
    // handleWithError. Otherwise *audio stays untouched, and the caller sees whatever it had
    // stored there.
    const bool handOut = d.checkoutErr == PF_Err_NONE ? !d.noHandle : d.handleWithError;
    if (handOut) {
      *audio = reinterpret_cast<PF_LayerAudio>(const_cast<Delivery*>(&d));
      host.outstanding.insert(&d);
    }
    return d.checkoutErr;
  }

  static PF_Err getData(PF_ProgPtr ref, PF_LayerAudio audio, PF_SndSamplePtr* data,
                        A_long* frames, PF_UFixed* rate, A_long* bytes,
                        A_long* channels, A_long* format) {
    const Delivery* d = window(audio);
    // A window that was already checked in, or never handed out, is refused, so reading after the
    // checkin fails.
    if (self(ref).outstanding.count(d) == 0) return PF_Err_BAD_CALLBACK_PARAM;
    // On an error none of the outputs is written.
    if (d->dataErr != PF_Err_NONE) return d->dataErr;
    *data = d->nullData ? nullptr : const_cast<unsigned char*>(d->bytes.data());
    *frames = d->frames;
    *rate = PF_UFixed{44100u << 16};
    *bytes = d->bytesPerSample;
    *channels = d->channels;
    *format = d->format;
    return PF_Err_NONE;
  }

  static PF_Err checkin(PF_ProgPtr ref, PF_LayerAudio audio) {
    FakeAudioHost& host = self(ref);
    ++host.checkins;
    // erase returns the number of removed entries; 0 means that this handle was not out.
    if (host.outstanding.erase(window(audio)) == 0) ++host.strayCheckins;
    return PF_Err_NONE;
  }
};

// Settings under which gatherAudio asks the layer: audioEnable is enough for that, as the
// "enabled" case further down shows.
FrameSettings layerAudio(float windowMs = 40.0f) {
  FrameSettings s;
  s.audioEnable = true;
  s.audioGain = 8.0f;
  s.audioWindowMs = windowMs;
  return s;
}

TEST(GatherAudio, CentresTheWindowOnTheFrameTime) {
  struct Case {
    float windowMs;
    A_u_long timeScale;
    A_long currentTime;
    A_long start, duration;
  };
  // The duration is the window length in time units, 0.040 * 30000 = 1200, and the start lies half
  // of it before the current time: 9000 - 600 = 8400. At time 300 that would be -300, so the start
  // becomes 0. With 5 ms at 600 units the duration is 3, its half rounds down to 1, and 10 - 1 =
  // 9.
  const Case cases[] = {
      {40, 30000, 9000, 8400, 1200},
      {40, 30000, 300, 0, 1200},       // would start before the layer
      {40, 30000, -100, 0, 1200},
      {1, 30000, 9000, 9000 - 75, 150},     // at least 5 ms
      {1000, 30000, 9000, 9000 - 3750, 7500},  // at most 250 ms
      {5, 600, 10, 9, 3},                   // half an odd duration rounds down
      {40, 10, 5, 5, 1},                    // 0.4 units still asks for one
      {40, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.windowMs << " ms at " << c.timeScale << ", t "
                                      << c.currentTime);
    FakeAudioHost host;
    // Both requests fail, so gatherAudio has to try the two formats and both calls are recorded.
    host.pcm16 = failing();
    host.float32 = failing();
    const PF_InData in = host.inData(c.currentTime, c.timeScale);
    const FrameSettings s = layerAudio(c.windowMs);
    std::vector<float> x, y;
    float level = 0.0f;
    EXPECT_FALSE(gatherAudio(&in, &s, x, y, level));
    ASSERT_EQ(host.checkouts.size(), 2u);
    for (const CheckoutCall& call : host.checkouts) {
      EXPECT_EQ(call.index, 5);
      EXPECT_EQ(call.start, c.start);
      EXPECT_EQ(call.duration, c.duration);
      EXPECT_EQ(call.timeScale, c.timeScale);
      // 44100 Hz as 16.16 fixed point: 44100 is 0xAC44, shifted up by 16 bits.
      EXPECT_EQ(call.rate, 0xAC440000u);
      EXPECT_EQ(call.channels, 2);
    }
    // 16-bit integers first, then floats.
    EXPECT_EQ(host.checkouts[0].bytes, 2);
    EXPECT_EQ(host.checkouts[0].format, PF_SIGNED_PCM);
    EXPECT_EQ(host.checkouts[1].bytes, 4);
    EXPECT_EQ(host.checkouts[1].format, PF_SIGNED_FLOAT);
  }
}

TEST(GatherAudio, ReadsFloatsOnlyWhenSixteenBitYieldsNothing) {
  const Delivery floats =
      deliver<float>({0.5f, -0.25f, 3.0f, 0.125f, 1.0f, 1.0f}, 2, PF_SIGNED_FLOAT);
  const FrameSettings s = layerAudio();
  std::vector<float> x, y;
  float level = 0.0f;
  {
    FakeAudioHost host;
    host.pcm16 = deliver<int16_t>({16384, -8192, 0, 0, 7, 7}, 2, PF_SIGNED_PCM);
    host.float32 = floats;
    const PF_InData in = host.inData();
    EXPECT_TRUE(gatherAudio(&in, &s, x, y, level));
    EXPECT_THAT(x, ElementsAre(0.5f, 0.0f));
    EXPECT_THAT(y, ElementsAre(-0.25f, 0.0f));
    // A usable 16-bit window ends the search; the float request is not made.
    EXPECT_EQ(host.checkouts.size(), 1u);
    EXPECT_TRUE(host.outstanding.empty());
  }
  {
    FakeAudioHost host;
    // The checkout succeeds, but unsigned samples cannot be read. This window must be returned as
    // well, hence two checkins below.
    host.pcm16 = deliver<uint16_t>({40000, 30000, 1, 1}, 2, PF_UNSIGNED_PCM);
    host.float32 = floats;
    const PF_InData in = host.inData();
    EXPECT_TRUE(gatherAudio(&in, &s, x, y, level));
    // The 3.0 in the second float frame is limited to 2, and the third frame is left out.
    EXPECT_THAT(x, ElementsAre(0.5f, 2.0f));
    EXPECT_THAT(y, ElementsAre(-0.25f, 0.125f));
    EXPECT_GT(level, 0.0f);
    EXPECT_EQ(host.checkouts.size(), 2u);
    EXPECT_EQ(host.checkins, 2);
    EXPECT_TRUE(host.outstanding.empty());
  }
}

TEST(GatherAudio, SilentLayerIsNoAudioButKeepsTheFloatSamples) {
  FakeAudioHost host;
  host.pcm16 = deliver<int16_t>(std::vector<int16_t>(10, 0), 2, PF_SIGNED_PCM);
  // The two windows differ in length on purpose: 10 values are 5 frames and give 4 samples, 14
  // values are 7 frames and give 6. A size of 6 thus shows that the floats were kept.
  host.float32 = deliver<float>(std::vector<float>(14, 0.0f), 2, PF_SIGNED_FLOAT);
  const PF_InData in = host.inData();
  const FrameSettings s = layerAudio();
  std::vector<float> x, y;
  float level = 1.0f;
  EXPECT_FALSE(gatherAudio(&in, &s, x, y, level));
  EXPECT_EQ(x, std::vector<float>(6, 0.0f));
  EXPECT_EQ(y, std::vector<float>(6, 0.0f));
  EXPECT_EQ(level, 0.0f);
  EXPECT_EQ(host.checkouts.size(), 2u);
  EXPECT_EQ(host.checkins, 2);
  EXPECT_TRUE(host.outstanding.empty());
}

TEST(ReadLayerAudio, ChecksInEveryWindowItCheckedOut) {
  const Delivery good = deliver<int16_t>({16384, 8192, -16384, -8192, 0, 0}, 2, PF_SIGNED_PCM);
  struct Case {
    std::string what;
    Delivery delivery;
    bool result;
    int checkins;
  };
  std::vector<Case> cases;
  // Each case starts from a fresh copy of the readable delivery and changes only what its name
  // says, so one case cannot affect another.
  auto add = [&](std::string what, auto change, bool result, int checkins) {
    Delivery d = good;
    change(d);
    cases.push_back({std::move(what), std::move(d), result, checkins});
  };
  add("readable", [](Delivery&) {}, true, 1);
  add("checkout error", [](Delivery& d) { d.checkoutErr = PF_Err_OUT_OF_MEMORY; }, false, 0);
  add("checkout error with a window",
      [](Delivery& d) {
        d.checkoutErr = PF_Err_OUT_OF_MEMORY;
        d.handleWithError = true;
      },
      false, 1);
  add("no window", [](Delivery& d) { d.noHandle = true; }, false, 0);
  add("data error", [](Delivery& d) { d.dataErr = PF_Err_BAD_CALLBACK_PARAM; }, false, 1);
  add("null data", [](Delivery& d) { d.nullData = true; }, false, 1);
  add("one frame", [](Delivery& d) { d.frames = 1; }, false, 1);
  add("negative frame count", [](Delivery& d) { d.frames = -3; }, false, 1);
  add("unsigned", [](Delivery& d) { d.format = PF_UNSIGNED_PCM; }, false, 1);
  add("3-byte samples", [](Delivery& d) { d.bytesPerSample = 3; }, false, 1);
  add("absurd channel count", [](Delivery& d) { d.channels = 1 << 20; }, false, 1);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeAudioHost host;
    // The host gets its own copy, and the address of that copy is the handle the callbacks see.
    host.pcm16 = c.delivery;
    const PF_InData in = host.inData();
    // Filled beforehand, so a failed read passes only if it clears the old samples and level.
    std::vector<float> x{9.0f}, y{9.0f};
    float level = 9.0f;
    EXPECT_EQ(readLayerAudio(&in, 100, 1200, PF_SSS_2, PF_SIGNED_PCM, x, y, level), c.result);
    EXPECT_EQ(host.checkins, c.checkins);
    EXPECT_EQ(host.strayCheckins, 0);
    EXPECT_TRUE(host.outstanding.empty());
    if (c.result) {
      EXPECT_THAT(x, ElementsAre(0.5f, -0.5f));
      EXPECT_THAT(y, ElementsAre(0.25f, -0.25f));
      // Both frames have the same squares, 0.25 and 0.0625; their mean is 0.15625 and the root
      // about 0.395.
      EXPECT_FLOAT_EQ(level, std::sqrt((0.25f + 0.0625f) * 0.5f));
    } else {
      EXPECT_TRUE(x.empty());
      EXPECT_TRUE(y.empty());
      EXPECT_EQ(level, 0.0f);
    }
  }
}

TEST(ReadLayerAudio, MonoLayerReachesBothChannels) {
  FakeAudioHost host;
  // Four mono frames give three samples, the last being 4096 / 32768 = 0.125.
  host.pcm16 = deliver<int16_t>({-32768, 16384, 4096, 1}, 1, PF_SIGNED_PCM);
  const PF_InData in = host.inData();
  std::vector<float> x, y;
  float level = 0.0f;
  EXPECT_TRUE(readLayerAudio(&in, 0, 1200, PF_SSS_2, PF_SIGNED_PCM, x, y, level));
  EXPECT_THAT(x, ElementsAre(-1.0f, 0.5f, 0.125f));
  EXPECT_EQ(y, x);
}

TEST(GatherAudio, AsksTheLayerOnlyWhenAudioIsWanted) {
  struct Case {
    std::string what;
    bool enable, layerValid;
    float gain;
    bool asks;
  };
  // Without audioEnable a valid layer needs some gain: 1e-4 is too little, 2e-4 is enough. With
  // it, neither the gain nor the layer flag matters. The delivery is readable and not silent, so
  // asking also means success.
  const Case cases[] = {
      {"all off", false, false, 8.0f, false},
      {"layer without gain", false, true, 1e-4f, false},
      {"layer with gain", false, true, 2e-4f, true},
      {"enabled", true, false, 0.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeAudioHost host;
    host.pcm16 = deliver<int16_t>({1000, 1000, 0, 0}, 2, PF_SIGNED_PCM);
    const PF_InData in = host.inData();
    FrameSettings s = layerAudio();
    s.audioEnable = c.enable;
    s.audioLayerValid = c.layerValid;
    s.audioGain = c.gain;
    std::vector<float> x, y;
    float level = 0.0f;
    EXPECT_EQ(gatherAudio(&in, &s, x, y, level), c.asks);
    EXPECT_EQ(host.checkouts.size(), c.asks ? 1u : 0u);
  }
}

TEST(GatherAudio, MissingHostPiecesGiveNoAudio) {
  FakeAudioHost host;
  host.pcm16 = deliver<int16_t>({1000, 1000, 0, 0}, 2, PF_SIGNED_PCM);
  const FrameSettings s = layerAudio();
  std::vector<float> x{1.0f}, y{1.0f};
  float level = 1.0f;
  const PF_InData full = host.inData();
  EXPECT_FALSE(gatherAudio(nullptr, &s, x, y, level));
  EXPECT_TRUE(x.empty() && y.empty() && level == 0.0f);
  EXPECT_FALSE(gatherAudio(&full, nullptr, x, y, level));
  // Takes away one callback at a time. The host must not be called at all, even if only the
  // checkin is missing, because a window checked out then could not be given back.
  for (int missing = 0; missing < 3; ++missing) {
    PF_InData in = full;
    if (missing == 0) in.inter.checkout_layer_audio = nullptr;
    if (missing == 1) in.inter.get_audio_data = nullptr;
    if (missing == 2) in.inter.checkin_layer_audio = nullptr;
    EXPECT_FALSE(gatherAudio(&in, &s, x, y, level)) << missing;
    EXPECT_FALSE(readLayerAudio(&in, 0, 10, PF_SSS_2, PF_SIGNED_PCM, x, y, level)) << missing;
  }
  EXPECT_TRUE(host.checkouts.empty());
}

TEST(GatherAudio, TestWindowNeedsNoLayerAndDriftsWithTime) {
  PF_InData in{};  // no audio callbacks at all
  FrameSettings s;
  // Without callbacks a layer read yields nothing, so success here comes from the generated signal
  // alone.
  s.audioTestSignal = true;
  std::vector<float> x, y;
  float level = 0.0f;
  ASSERT_TRUE(gatherAudio(&in, &s, x, y, level));
  ASSERT_EQ(x.size(), 1024u);
  ASSERT_EQ(y.size(), 1024u);
  // At time 0 the phase is 0: x = sin 0 terms, y = 0.72 cos 0 + 0.15 cos 0.
  EXPECT_FLOAT_EQ(x[0], 0.0f);
  EXPECT_FLOAT_EQ(y[0], 0.87f);
  // b = 1/4: x = 0.34 sin(4.5 pi) + 0.72 sin(1.5 pi) + 0.18 sin(11.5 pi) = 0.34 - 0.72 - 0.18.
  EXPECT_NEAR(x[256], -0.56f, 1e-5f);

  double sum = 0.0;
  for (size_t i = 0; i < x.size(); ++i) sum += double(x[i]) * x[i] + double(y[i]) * y[i];
  // 1024 samples on two channels make 2048 squares, summed in double to keep rounding below the
  // tolerance.
  EXPECT_NEAR(level, std::sqrt(sum / 2048.0), 1e-6);
  EXPECT_GT(level, 0.1f);

  std::vector<float> x2, y2;
  float level2 = 0.0f;
  // Each time must give samples other than those at time 0 and keep them within -1..1.
  for (float t : {0.37f, 1.1f, 2.9f}) {
    s.timeSeconds = t;
    ASSERT_TRUE(gatherAudio(&in, &s, x2, y2, level2));
    EXPECT_NE(x2, x);
    for (size_t i = 0; i < x2.size(); ++i) {
      ASSERT_LE(std::fabs(x2[i]), 1.0f);
      ASSERT_LE(std::fabs(y2[i]), 1.0f);
    }
  }
}

// A stereo cosine / sine pair read from the layer draws a circle of radius amp about the centre.
TEST(GatherAudio, StereoQuadraturePairTracesACircle) {
  constexpr int kFrames = 1765;  // 1764 used: 40 ms at 44100 Hz, four periods of 100 Hz
  std::vector<int16_t> stereo;
  for (int k = 0; k < kFrames; ++k) {
    const double a = 2.0 * M_PI * 100.0 * k / 44100.0;
    stereo.push_back(static_cast<int16_t>(std::lround(0.6 * 32767.0 * std::cos(a))));
    stereo.push_back(static_cast<int16_t>(std::lround(0.6 * 32767.0 * std::sin(a))));
  }
  FakeAudioHost host;
  host.pcm16 = deliver(stereo, 2, PF_SIGNED_PCM);
  const PF_InData in = host.inData();
  FrameSettings s = layerAudio();
  // 1764 samples repeated to 2205 hold five whole periods: the trace is centred on the circle.
  s.signalResolution = 2205;
  s.repeatMode = 1;
  s.fullWidth = 1920;
  s.fullHeight = 1080;
  // The samples and level go into the same settings object that is passed in, where
  // buildAudioTrace reads them next.
  s.audioReady = gatherAudio(&in, &s, s.audioSamplesX, s.audioSamplesY, s.audioLevel);
  ASSERT_TRUE(s.audioReady);
  // The squares of a cosine and sine pair average 0.5, so the level is 0.6 * sqrt(0.5), about
  // 0.424.
  EXPECT_NEAR(s.audioLevel, 0.6f * std::sqrt(0.5f), 1e-3f);

  struct Case {
    int width, height;
    float radius;
  };
  // The full size stays 1920 x 1080, so rendering at half the width has to halve the radius from
  // 160 to 80.
  for (const Case c : {Case{1920, 1080, 160.0f}, Case{960, 540, 80.0f}}) {
    SCOPED_TRACE(c.width);
    const Polyline trace = buildAudioTrace(c.width, c.height, s);
    ASSERT_EQ(trace.size(), 2205u);
    const float cx = c.width * 0.5f, cy = c.height * 0.5f;
    for (const PathPoint& p : trace) {
      ASSERT_NEAR(std::hypot(p.x - cx, p.y - cy), c.radius, 0.005f * c.radius);
    }
    // cos 0 = 1: starts on the right; a quarter period later sin = 1 lies above the centre.
    EXPECT_NEAR(trace[0].x, cx + c.radius, 0.01f * c.radius);
    // One period is 44100 / 100 = 441 samples, so a quarter is 110.25 and index 110 is the
    // nearest. Smaller y is higher up.
    EXPECT_NEAR(trace[110].y, cy - c.radius, 0.01f * c.radius);
  }
}

}  // namespace
}  // namespace phosmira
