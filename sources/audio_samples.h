// Conversion of a window of interleaved host audio into two float channels and their level.
// Pure: reads only the frames and channels the layout reports, never calls the host.
#pragma once

#include <cstdint>
#include <vector>

namespace phosmira {

// A window of interleaved samples as the host reports it: frame k starts at sample
// k * channels, each sample bytesPerSample bytes in the host's byte order.
struct AudioLayout {
  int64_t frames = 0;          // frames delivered
  int32_t channels = 0;        // samples per frame; 0 reads as 1
  int32_t bytesPerSample = 0;  // 1, 2 or 4
  int32_t format = 0;          // PF_SIGNED_PCM, PF_UNSIGNED_PCM or PF_SIGNED_FLOAT
};

// Two channels of equal length and the loudness of the window.
struct StereoWindow {
  std::vector<float> x;  // first channel, each sample in [-2, 2]
  std::vector<float> y;  // second channel; a copy of the first for mono audio
  float level = 0.0f;    // RMS over both channels, 0..1
};

// Layouts beyond these bounds are damaged headers: no real window of at most 250 ms comes
// close, and reading one would trust a count the buffer cannot back.
constexpr int32_t kMaxAudioChannels = 256;
constexpr int64_t kMaxAudioFrames = int64_t{1} << 22;

// The first frames - 1 frames of data as two channels: 4-byte floats as they are (also 4-byte
// signed PCM when floats were requested), 4-, 2- and 1-byte signed integers scaled so that the
// most negative value is -1. A sample that is NaN or not strictly within +-1e20 becomes 0, then
// every sample is clamped to [-2, 2]. level = min(1, sqrt(mean of (x^2 + y^2) / 2)), summed in
// double precision.
// Empty (level 0) for unsigned or unknown formats, sizes other than 1, 2 and 4 bytes, a float
// format that is not 4 bytes wide, null data, fewer than 2 frames and damaged counts.
StereoWindow convertAudioFrames(const void* data, const AudioLayout& layout,
                                int32_t requestedFormat);

}  // namespace phosmira
