// Audio footage of a layer and the windows a host cuts from it: resampled to the rate asked for
// and converted to the sample size, format and channel count asked for.
#pragma once

#include <cstdint>
#include <vector>

namespace phosmira::testhost {

// Interleaved float samples, full scale +-1 (values beyond are kept): frame k holds samples
// k * channels ... k * channels + channels - 1.
struct AudioFootage {
  double sampleRate = 44100.0;  // frames per second, > 0
  int32_t channels = 2;         // >= 1
  std::vector<float> samples;

  int64_t frames() const {
    return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0;
  }
};

// One window as an effect asks for it.
struct AudioRequest {
  // Start in footage time, as startValue / timeScale seconds; kept as a fraction so that a start
  // on a sample boundary lands exactly on it.
  int64_t startValue = 0;
  uint32_t timeScale = 1;  // > 0
  int64_t frames = 0;      // frames to deliver
  double rate = 44100.0;   // frames per second delivered, > 0
  int32_t channels = 2;    // >= 1
  int32_t bytesPerSample = 2;  // 1, 2 or 4
  int32_t format = 0;          // PF_SIGNED_PCM, PF_UNSIGNED_PCM or PF_SIGNED_FLOAT (4 bytes)
};

// Whether a host can deliver the request: positive rate, time scale and channel count, a sample
// size of 1, 2 or 4 bytes, a known format, floats only as 4 bytes, and frames >= 0.
bool isDeliverable(const AudioRequest& request);

// The window as interleaved bytes in the host's byte order. Frame k samples the footage at
// t = start + k / rate seconds by linear interpolation between the two neighbouring footage
// frames; footage time before 0 or past the last frame is silence. Channels: a mono request
// takes the mean of all footage channels; mono footage fills every requested channel; otherwise
// requested channel c is footage channel c, or silence where the footage has none. Integers:
// clamp to [-1, 1], scale by 2^(8 bits - 1), round to nearest, clamp to the type; unsigned
// formats add half the range. Floats are delivered as they are. footage may be null (silence).
// Throws std::invalid_argument for an undeliverable request.
std::vector<uint8_t> renderAudioWindow(const AudioFootage* footage, const AudioRequest& request);

// Converts the float frames of a window (requested channels interleaved) to the request's
// sample format, as renderAudioWindow does after resampling.
std::vector<uint8_t> encodeSamples(const std::vector<float>& samples, int32_t bytesPerSample,
                                   int32_t format);

}  // namespace phosmira::testhost
