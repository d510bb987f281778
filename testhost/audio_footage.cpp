/*
 * Turns a request for a stretch of sound into raw bytes. renderAudioWindow rejects undeliverable
 * requests, starts from a float buffer of silence, overwrites it with interpolated footage where
 * there is any, and passes it to encodeSamples for the final format. Staying in float until that
 * last step keeps resampling and channel mapping independent of the sample size.
 */
#include "testhost/audio_footage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "platform/pf_audio.h"

namespace phosmira::testhost {
namespace {

// Footage frame index as a double; a position within this distance of a whole frame is that
// frame, so equal rates copy samples instead of mixing neighbours by rounding noise.
constexpr double kSnap = 1e-9;

// Frames outside the footage read as silence, but channel is not checked, so callers must pass one
// below footage.channels.
float footageSample(const AudioFootage& footage, int64_t frame, int32_t channel) {
  if (frame < 0 || frame >= footage.frames()) return 0.0f;
  return footage.samples[static_cast<std::size_t>(frame * footage.channels + channel)];
}

// Value of requested channel c at footage frame `frame`, mapped as the header describes.
float mappedSample(const AudioFootage& footage, int64_t frame, int32_t c, int32_t channels) {
  if (channels == 1 && footage.channels > 1) {
    double sum = 0.0;
    for (int32_t k = 0; k < footage.channels; ++k) sum += footageSample(footage, frame, k);
    return static_cast<float>(sum / footage.channels);
  }
  if (footage.channels == 1) return footageSample(footage, frame, 0);
  return c < footage.channels ? footageSample(footage, frame, c) : 0.0f;
}

template <class T>
void store(std::vector<uint8_t>& out, std::size_t i, T value) {
  // i counts samples, not bytes; memcpy needs no alignment of the byte buffer.
  std::memcpy(out.data() + i * sizeof(T), &value, sizeof(T));
}

}  // namespace

bool isDeliverable(const AudioRequest& r) {
  const bool knownFormat =
      r.format == PF_SIGNED_PCM || r.format == PF_UNSIGNED_PCM || r.format == PF_SIGNED_FLOAT;
  const bool knownSize = r.bytesPerSample == 1 || r.bytesPerSample == 2 || r.bytesPerSample == 4;
  return r.rate > 0.0 && std::isfinite(r.rate) && r.timeScale > 0 && r.channels >= 1 &&
         knownSize && knownFormat && (r.format != PF_SIGNED_FLOAT || r.bytesPerSample == 4) &&
         r.frames >= 0;
}

std::vector<uint8_t> encodeSamples(const std::vector<float>& samples, int32_t bytesPerSample,
                                   int32_t format) {
  std::vector<uint8_t> out(samples.size() * static_cast<std::size_t>(bytesPerSample));
  if (format == PF_SIGNED_FLOAT) {
    // Copies out.size() bytes, which matches the source only when bytesPerSample is 4;
    // isDeliverable ensures that for renderAudioWindow.
    if (!samples.empty()) std::memcpy(out.data(), samples.data(), out.size());
    return out;
  }
  const int bits = 8 * bytesPerSample;
  // For 16 bits scale is 32768, so 0.5 becomes 16384, -1 becomes -32768, and 1 would be 32768,
  // which hi brings down to 32767.
  const double scale = std::ldexp(1.0, bits - 1);
  const double lo = -scale;
  const double hi = scale - 1.0;
  const bool offset = format == PF_UNSIGNED_PCM;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const float s = samples[i];
    // NaN is the one value unequal to itself; it becomes silence here, since clamp would pass it
    // on to the integer conversion.
    const double v = s == s ? std::clamp(static_cast<double>(s), -1.0, 1.0) : 0.0;
    const auto q = static_cast<int64_t>(std::clamp(std::nearbyint(v * scale), lo, hi));
    // With 8 bits, -128 becomes 0, silence 128, and 127 becomes 255.
    const int64_t stored = offset ? q + static_cast<int64_t>(scale) : q;
    switch (bytesPerSample) {
      case 1:
        store(out, i, static_cast<uint8_t>(stored & 0xFF));
        break;
      case 2:
        store(out, i, static_cast<uint16_t>(stored & 0xFFFF));
        break;
      default:
        store(out, i, static_cast<uint32_t>(stored & 0xFFFFFFFF));
        break;
    }
  }
  return out;
}

std::vector<uint8_t> renderAudioWindow(const AudioFootage* footage, const AudioRequest& request) {
  if (!isDeliverable(request)) throw std::invalid_argument("undeliverable audio request");
  std::vector<float> samples(static_cast<std::size_t>(request.frames) *
                                 static_cast<std::size_t>(request.channels),
                             0.0f);
  if (footage && footage->channels >= 1 && footage->sampleRate > 0.0 && footage->frames() > 0) {
    // Position of frame k in footage frames: start * srcRate + k * srcRate / rate.
    const double origin = static_cast<double>(request.startValue) * footage->sampleRate /
                          static_cast<double>(request.timeScale);
    const double step = footage->sampleRate / request.rate;
    for (int64_t k = 0; k < request.frames; ++k) {
      // Multiplying by k instead of adding step each time keeps rounding errors from piling up.
      // Footage at 44100 Hz asked for at 88200 has step 0.5, so from start 0, frame 1 sits at 0.5
      // and gets the mean of footage frames 0 and 1.
      double p = origin + static_cast<double>(k) * step;
      const double whole = std::nearbyint(p);
      if (std::fabs(p - whole) < kSnap) p = whole;
      // floor rather than truncation, so that -0.25 gives frame -1 with frac 0.75 and blends from
      // silence into frame 0.
      const double base = std::floor(p);
      const double frac = p - base;
      const auto i0 = static_cast<int64_t>(base);
      for (int32_t c = 0; c < request.channels; ++c) {
        const float a = mappedSample(*footage, i0, c, request.channels);
        const float b =
            frac > 0.0 ? mappedSample(*footage, i0 + 1, c, request.channels) : 0.0f;
        samples[static_cast<std::size_t>(k * request.channels + c)] =
            static_cast<float>(a + (static_cast<double>(b) - a) * frac);
      }
    }
  }
  return encodeSamples(samples, request.bytesPerSample, request.format);
}

}  // namespace phosmira::testhost
