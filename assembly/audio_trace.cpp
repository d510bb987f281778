/*
 * Turns a captured two-channel audio window into a polyline of output pixels. The trace builder
 * checks that audio is usable, has both channels resampled, centred and scaled, then maps each
 * sample pair about the output centre. No state is kept between calls: everything comes from the
 * settings, and failure is reported through false or an empty result. The order of the
 * conditioning steps matters, because the peak is only meaningful once the means are gone.
 */
#include "assembly/audio_trace.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "assembly/resample.h"

namespace phosmira {
namespace {

// The gain threshold applies to the layer alone; the test signal and the enable flag count as a
// source at any gain, so a zero gain there is caught later by the amplitude check in
// buildAudioTrace.
bool audioSourceOn(const FrameSettings& settings) {
  return settings.audioTestSignal || settings.audioEnable ||
         (settings.audioLayerValid && settings.audioGain > 1e-4f);
}

// A peak at or below this is a silent window: it yields no figure rather than a dot.
constexpr float kSilentPeak = 1e-5f;

// Needs a non-empty channel, since the sum is divided by its size; prepareAudioChannels guarantees
// at least 2 samples.
void centre(std::vector<float>& channel) {
  double sum = 0.0;
  for (float v : channel) sum += v;
  const float mean = static_cast<float>(sum / static_cast<double>(channel.size()));
  for (float& v : channel) v = std::clamp(v - mean, -2.0f, 2.0f);
}

// Takes a starting peak so that calls can be chained, giving one maximum over both channels.
float peakOf(const std::vector<float>& channel, float peak) {
  for (float v : channel) peak = std::max(peak, std::fabs(v));
  return peak;
}

}  // namespace

bool audioAvailable(const FrameSettings& settings) {
  return audioSourceOn(settings) && settings.audioReady && !settings.audioSamplesX.empty() &&
         !settings.audioSamplesY.empty();
}

std::vector<float> resampleSamples(const std::vector<float>& samples, int count, int repeatMode) {
  const int N = std::clamp(count, kMinTraceSamples, kMaxTraceSamples);
  const size_t n = samples.size();
  if (n == 0) return {};
  if (n == static_cast<size_t>(N)) return samples;
  if (n < static_cast<size_t>(N)) return repeatToCount(samples, N, repeatMode);
  std::vector<float> out(static_cast<size_t>(N));
  // Shrinking: linear interpolation by index, first and last samples kept.
  const float span = static_cast<float>(n - 1);
  const float steps = static_cast<float>(N - 1);
  for (int i = 0; i < N; ++i) {
    const float u = std::clamp(static_cast<float>(i) / steps, 0.0f, 1.0f);
    const float pos = span * u;
    const float kf = std::floor(pos);
    // pos never exceeds n - 1, but float rounding of a huge n must not index past the end.
    const size_t k = std::min(static_cast<size_t>(kf), n - 1);
    const size_t k2 = std::min(k + 1, n - 1);
    const float a = samples[k];
    // With 4 samples shrunk to 3, i = 1 gives pos = 3 * 0.5 = 1.5, halfway between samples[1] and
    // samples[2]. At the last point k2 equals k, so the end sample comes out unchanged.
    out[static_cast<size_t>(i)] = a + (samples[k2] - a) * (pos - kf);
  }
  return out;
}

bool prepareAudioChannels(const FrameSettings& settings, int count, std::vector<float>& X,
                          std::vector<float>& Y, int repeatMode) {
  X.clear();
  Y.clear();
  if (!audioSourceOn(settings) || !settings.audioReady || settings.audioSamplesX.empty() ||
      settings.audioSamplesY.empty() || count < 2) {
    return false;
  }
  const size_t m = std::min(settings.audioSamplesX.size(), settings.audioSamplesY.size());
  if (m < 2) return false;
  X.assign(settings.audioSamplesX.begin(), settings.audioSamplesX.begin() + static_cast<std::ptrdiff_t>(m));
  Y.assign(settings.audioSamplesY.begin(), settings.audioSamplesY.begin() + static_cast<std::ptrdiff_t>(m));

  // A window longer than the trace is first reduced to about a quarter of it, so that growing
  // it back draws the figure about four times (ABAB) or holds each sample (AABB).
  if (m >= static_cast<size_t>(count)) {
    int dec = std::max(2, count);
    if (count >= 8) {
      // For count = 1000 and m = 4000 this gives 250, which the later resampling grows back to
      // 1000.
      const size_t quarter = static_cast<size_t>(std::max(2, count / 4));
      dec = static_cast<int>(std::max<size_t>(
          2, std::min({quarter, static_cast<size_t>(count - 1), m})));
    }
    if (dec >= 2 && dec < count) {
      // dec is below count and therefore below m, so both calls shrink and the repeat mode has no
      // effect here.
      X = resampleSamples(X, dec, kRepeatAABB);
      Y = resampleSamples(Y, dec, kRepeatAABB);
    }
  }
  const int N = std::clamp(count, kMinTraceSamples, kMaxTraceSamples);
  X = resampleSamples(X, N, repeatMode);
  Y = resampleSamples(Y, N, repeatMode);
  if (X.size() != Y.size() || X.size() < 2) {
    X.clear();
    Y.clear();
    return false;
  }

  centre(X);
  centre(Y);
  // One shared peak preserves the proportions of the figure: peaks of 0.5 and 0.25 become 1 and
  // 0.5.
  const float peak = peakOf(Y, peakOf(X, 0.0f));
  if (peak <= kSilentPeak) {
    X.clear();
    Y.clear();
    return false;
  }
  const float scale = 1.0f / peak;
  for (float& v : X) v = std::clamp(v * scale, -1.0f, 1.0f);
  for (float& v : Y) v = std::clamp(v * scale, -1.0f, 1.0f);
  return true;
}

Polyline buildAudioTrace(int outWidth, int outHeight, const FrameSettings& settings) {
  if (!audioAvailable(settings) || outWidth <= 0 || outHeight <= 0) return {};
  const int count = std::clamp(settings.signalResolution, kMinTraceSamples, kMaxTraceSamples);
  std::vector<float> X;
  std::vector<float> Y;
  if (!prepareAudioChannels(settings, count, X, Y, settings.repeatMode)) return {};
  const float amp = std::clamp(settings.audioGain, 0.0f, 32.0f) * 20.0f;
  // Written as a negated comparison so that a NaN gain, which passes through the clamp, also ends
  // here.
  if (!(amp > 1e-4f)) return {};

  const float sx = settings.fullWidth < 1
                       ? 1.0f
                       : static_cast<float>(outWidth) / static_cast<float>(settings.fullWidth);
  const float sy = settings.fullHeight < 1
                       ? 1.0f
                       : static_cast<float>(outHeight) / static_cast<float>(settings.fullHeight);
  const float cx = static_cast<float>(outWidth) * 0.5f;
  const float cy = static_cast<float>(outHeight) * 0.5f;
  Polyline trace(X.size());
  for (size_t i = 0; i < X.size(); ++i) {
    // Y is subtracted because pixel rows grow downwards. At gain 1 and half-size output, a sample
    // of 1 moves the point 20 * 0.5 = 10 pixels.
    trace[i] = {amp * X[i] * sx + cx, cy - amp * Y[i] * sy};
  }
  return trace;
}

}  // namespace phosmira
