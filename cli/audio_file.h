// Sound files as footage: WAV, FLAC, AIFF, Ogg, MP3 and whatever else the sound library reads,
// and anything else with a sound stream (AAC, M4A, Opus, a video's soundtrack) through ffmpeg.
#pragma once

#include <string>

#include "testhost/audio_footage.h"

namespace phosmira::cli {

// Longest sound the renderer loads: 2^28 samples over all channels (about 50 minutes of stereo
// at 44.1 kHz).
inline constexpr int64_t kMaxAudioSamples = int64_t{1} << 28;

// Every frame of the file as float samples at the file's rate and channel count (integer files
// scaled so that full scale is +-1). Throws CliError naming the file when it is missing,
// unreadable, damaged, empty or too long, or needs ffmpeg and ffmpeg is not installed.
testhost::AudioFootage readAudioFile(const std::string& path);

}  // namespace phosmira::cli
