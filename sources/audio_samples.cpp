/*
 * Decodes a raw interleaved buffer into two float channels and one loudness figure.
 * convertAudioFrames refuses a bad layout before it touches the data, has sampleKind choose one
 * decoding for the whole window, then runs the samples through readSample and cleanSample while it
 * sums their squares. No state is kept between calls, and a refused window comes back as an empty
 * StereoWindow, which callers test for.
 */
#include "sources/audio_samples.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "platform/pf_audio.h"

namespace phosmira {
namespace {

enum class SampleKind { Rejected, Float32, Int32, Int16, Int8 };

// The float test has to come before the integer switch. Four-byte data reported as signed PCM is
// Float32 when floats were requested and Int32 otherwise; with the order swapped, requested floats
// would be scaled as integers.
SampleKind sampleKind(const AudioLayout& layout, int32_t requestedFormat) {
  const int32_t bytes = layout.bytesPerSample;
  const int32_t format = layout.format;
  if (format == PF_UNSIGNED_PCM) return SampleKind::Rejected;
  if (bytes == 4 && (format == PF_SIGNED_FLOAT ||
                     (requestedFormat == PF_SIGNED_FLOAT && format == PF_SIGNED_PCM))) {
    return SampleKind::Float32;
  }
  if (format != PF_SIGNED_PCM) return SampleKind::Rejected;
  switch (bytes) {
    case 4: return SampleKind::Int32;
    case 2: return SampleKind::Int16;
    case 1: return SampleKind::Int8;
    default: return SampleKind::Rejected;
  }
}

// Samples may sit at any address inside the host's buffer, so they are copied out bytewise.
template <class T>
T load(const unsigned char* at) {
  T value;
  std::memcpy(&value, at, sizeof(T));
  return value;
}

float readSample(const unsigned char* at, SampleKind kind) {
  switch (kind) {
    case SampleKind::Float32: return load<float>(at);
    case SampleKind::Int32: return static_cast<float>(load<int32_t>(at) * (1.0 / 2147483648.0));
    case SampleKind::Int16: return static_cast<float>(load<int16_t>(at) * (1.0 / 32768.0));
    case SampleKind::Int8: return static_cast<float>(load<int8_t>(at) * (1.0 / 128.0));
    case SampleKind::Rejected: break;
  }
  return 0.0f;
}

float cleanSample(float v) {
  // Written as a negated range test because NaN fails both comparisons; std::clamp alone would let
  // NaN through into the sum.
  if (!(v > -1e20f && v < 1e20f)) return 0.0f;
  return std::clamp(v, -2.0f, 2.0f);
}

}  // namespace

StereoWindow convertAudioFrames(const void* data, const AudioLayout& layout,
                                int32_t requestedFormat) {
  StereoWindow out;
  if (data == nullptr || layout.frames <= 1 || layout.frames > kMaxAudioFrames) return out;
  if (layout.channels < 0 || layout.channels > kMaxAudioChannels) return out;
  const SampleKind kind = sampleKind(layout, requestedFormat);
  if (kind == SampleKind::Rejected) return out;

  const size_t channels = static_cast<size_t>(std::max(1, layout.channels));
  const size_t bytes = static_cast<size_t>(layout.bytesPerSample);
  const size_t frameBytes = channels * bytes;
  // The last delivered frame is never used.
  const size_t used = static_cast<size_t>(layout.frames - 1);
  out.x.reserve(used);
  out.y.reserve(used);

  const auto* base = static_cast<const unsigned char*>(data);
  double sum = 0.0;
  // With 2 channels of 2 bytes, frame 3 starts at byte 12 and its second sample at byte 14.
  // Channels past the second are stepped over.
  for (size_t k = 0; k < used; ++k) {
    const unsigned char* frame = base + k * frameBytes;
    const float x = cleanSample(readSample(frame, kind));
    const float y = channels > 1 ? cleanSample(readSample(frame + bytes, kind)) : x;
    out.x.push_back(x);
    out.y.push_back(y);
    sum += (static_cast<double>(x) * x + static_cast<double>(y) * y) * 0.5;
  }
  if (out.x.empty()) return StereoWindow{};
  out.level = static_cast<float>(std::min(1.0, std::sqrt(sum / static_cast<double>(used))));
  return out;
}

}  // namespace phosmira
