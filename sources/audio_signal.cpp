/*
 * Supplies the samples that drive a frame, either computed from the frame time or read from the
 * host's audio layer. gatherAudio makes that choice, works out the time window and tries
 * readLayerAudio in up to two sample formats. A read runs in a fixed order: check out, get the
 * data, convert it, check in, the last step being left to a scope guard. Host errors go through
 * stopIfInterrupted before they are treated as ordinary failures.
 */
#include "sources/audio_signal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "host/host_kind.h"
#include "host/interrupts.h"
#include "platform/pf_audio.h"
#include "sources/audio_samples.h"

namespace phosmira {
namespace {

constexpr int kTestWindowSamples = 1024;
constexpr A_long kAudioRequestChannels = PF_Channels_STEREO;
// 44100 Hz as a 16.16 fixed-point rate.
constexpr PF_UFixed kAudioRequestRate = 44100u << 16;
// A level at or below this is silence, which drives nothing.
constexpr float kSilenceLevel = 1e-6f;

// Both entry points call this before anything else, so their early returns leave empty lists and
// level 0.
void clearWindow(std::vector<float>& samplesX, std::vector<float>& samplesY, float& level) {
  samplesX.clear();
  samplesY.clear();
  level = 0.0f;
}

// A read needs the three callbacks together: without the last one, a checked-out window could not
// be given back.
bool hasAudioCallbacks(const PF_InData& in_data) {
  return in_data.inter.checkout_layer_audio != nullptr && in_data.inter.get_audio_data != nullptr &&
         in_data.inter.checkin_layer_audio != nullptr;
}

// Checks a window back in when it leaves scope, whichever way the read ends.
class AudioCheckin {
 public:
  // Copying is deleted because two guards on one handle would check it in twice. The guard keeps a
  // reference, so in_data must outlive it.
  AudioCheckin(const PF_InData& in_data, PF_LayerAudio audio) : in_data_(in_data), audio_(audio) {}
  ~AudioCheckin() {
    if (audio_ != nullptr) in_data_.inter.checkin_layer_audio(in_data_.effect_ref, audio_);
  }
  AudioCheckin(const AudioCheckin&) = delete;
  AudioCheckin& operator=(const AudioCheckin&) = delete;

 private:
  const PF_InData& in_data_;
  PF_LayerAudio audio_;
};

// A figure of three partials per channel that drifts with the frame time; single precision.
void buildTestWindow(float timeSeconds, std::vector<float>& samplesX,
                     std::vector<float>& samplesY, float& level) {
  // One second advances phi by about 5.34 radians. The multipliers of b below are whole turns (9,
  // 3 and 23 for x; 7, 2 and 19 for y), so the figure closes on itself at the end of the window at
  // any phi.
  const float phi = timeSeconds * 6.2831855f * 0.85f;
  samplesX.reserve(kTestWindowSamples);
  samplesY.reserve(kTestWindowSamples);
  double sum = 0.0;
  for (int i = 0; i < kTestWindowSamples; ++i) {
    const float b = static_cast<float>(i) / static_cast<float>(kTestWindowSamples);
    float x = 0.34f * std::sin(b * 56.548668f - 0.63f * phi) + 0.72f * std::sin(b * 18.849556f + phi) +
              0.18f * std::sin(b * 144.51326f + 1.41f * phi);
    float y = 0.31f * std::sin(b * 43.9823f - 0.47f * phi) +
              0.72f * std::cos(b * 12.566371f + 1.13f * phi) +
              0.15f * std::cos(b * 119.38052f + 1.27f * phi);
    // The partials can add up to 1.24 in x and 1.18 in y, so the clamp is needed to keep the
    // promised range.
    x = std::clamp(x, -1.0f, 1.0f);
    y = std::clamp(y, -1.0f, 1.0f);
    samplesX.push_back(x);
    samplesY.push_back(y);
    sum += static_cast<double>(x) * x + static_cast<double>(y) * y;
  }
  level = static_cast<float>(std::min(1.0, std::sqrt(sum * 0.5 / kTestWindowSamples)));
}

}  // namespace

bool readLayerAudio(const PF_InData* in_data, A_long start, A_long duration,
                    PF_SoundSampleSize bytesPerSample, PF_SoundFormat format,
                    std::vector<float>& samplesX, std::vector<float>& samplesY, float& level) {
  clearWindow(samplesX, samplesY, level);
  if (in_data == nullptr || !hasAudioCallbacks(*in_data)) return false;

  PF_LayerAudio audio = nullptr;
  const PF_Err checkoutErr = in_data->inter.checkout_layer_audio(
      in_data->effect_ref, kAudioLayerParamIndex, start, duration, in_data->time_scale,
      kAudioRequestRate, bytesPerSample, kAudioRequestChannels, format, &audio);
  // Whatever the host handed out, even with an error, goes back.
  const AudioCheckin checkin(*in_data, audio);
  // Comes before the plain error test, which would turn an interrupt into false and send
  // gatherAudio on to its second read.
  stopIfInterrupted(checkoutErr);
  if (checkoutErr != PF_Err_NONE || audio == nullptr) return false;

  PF_SndSamplePtr data = nullptr;
  A_long frames = 0;
  PF_UFixed rate = 0;
  // The callback passes sample size, channel count and format as 32-bit values.
  A_long deliveredBytes = 0;
  A_long deliveredChannels = 0;
  A_long deliveredFormat = 0;
  const PF_Err dataErr = in_data->inter.get_audio_data(in_data->effect_ref, audio, &data, &frames,
                                                      &rate, &deliveredBytes, &deliveredChannels,
                                                      &deliveredFormat);
  stopIfInterrupted(dataErr);
  if (dataErr != PF_Err_NONE || data == nullptr || frames <= 1) return false;

  const AudioLayout layout{frames, deliveredChannels, deliveredBytes, deliveredFormat};
  // The samples are copied into vectors of their own while the window is still checked out, so the
  // caller receives no pointer into host data.
  StereoWindow window = convertAudioFrames(data, layout, format);
  if (window.x.empty()) return false;
  samplesX = std::move(window.x);
  samplesY = std::move(window.y);
  level = window.level;
  return level > kSilenceLevel;
}

bool gatherAudio(const PF_InData* in_data, const FrameSettings* settings,
                 std::vector<float>& samplesX, std::vector<float>& samplesY, float& level) {
  clearWindow(samplesX, samplesY, level);
  if (in_data == nullptr || settings == nullptr) return false;

  if (settings->audioTestSignal) {
    buildTestWindow(settings->timeSeconds, samplesX, samplesY, level);
    return true;
  }
  // A valid layer with a gain above 1e-4 counts as a request even when audioEnable is off.
  const bool layerWanted =
      settings->audioEnable || (settings->audioLayerValid && settings->audioGain > 1e-4f);
  // The editing application delivers no layer audio.
  if (!layerWanted || !hasAudioCallbacks(*in_data) || !hostOffersLayerServices(in_data)) return false;

  // The window is centred on the frame time and never starts before the layer does.
  const float windowMs = std::min(250.0f, std::max(5.0f, settings->audioWindowMs));
  // At a time_scale of 30000, a 40 ms window is 1200 units. At a time_scale of 24, 5 ms gives
  // 0.12, which rounds to 0 and is raised to 1 below. The argument order of the max above also
  // turns a NaN setting into 5 ms.
  const float units = static_cast<float>(in_data->time_scale) * (windowMs * 0.001f);
  const A_long duration = std::max<A_long>(1, static_cast<A_long>(std::lroundf(units)));
  // With a duration of 1200, time 10000 gives start 9400. Time 300 would give -300 and is held at
  // 0; the duration stays 1200, so such a window is no longer centred.
  const int64_t start =
      std::max<int64_t>(0, static_cast<int64_t>(in_data->current_time) - duration / 2);

  // Silence also returns false here, so a silent layer is read again as floats, and the second
  // call clears what the first one stored.
  if (readLayerAudio(in_data, static_cast<A_long>(start), duration, PF_SSS_2, PF_SIGNED_PCM,
                     samplesX, samplesY, level)) {
    return true;
  }
  return readLayerAudio(in_data, static_cast<A_long>(start), duration, PF_SSS_4, PF_SIGNED_FLOAT,
                        samplesX, samplesY, level);
}

}  // namespace phosmira
