// Sound files (WAV, FLAC, AIFF, Ogg and whatever else the sound library reads) as footage.
#pragma once

#include <string>

#include "testhost/audio_footage.h"

namespace phosmira::cli {

// Longest sound the renderer loads: 2^28 samples over all channels (about 50 minutes of stereo
// at 44.1 kHz).
inline constexpr int64_t kMaxAudioSamples = int64_t{1} << 28;

// Every frame of the file as float samples at the file's rate and channel count (integer files
// scaled so that full scale is +-1). Throws CliError naming the file when it is missing,
// unreadable, damaged, empty or too long.
testhost::AudioFootage readAudioFile(const std::string& path);

}  // namespace phosmira::cli
