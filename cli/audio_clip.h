// The part of a sound that goes with the rendered frames, for the soundtrack of a video.
#pragma once

#include <string>

#include "testhost/audio_footage.h"

namespace phosmira::cli {

// The samples of footage from start seconds for seconds (both >= 0), cut on whole sample frames:
// sample frame round(start x rate) up to round((start + seconds) x rate), or fewer where the
// sound ends first. Empty samples when nothing of the sound falls in the range.
testhost::AudioFootage trimAudio(const testhost::AudioFootage& footage, double start, double seconds);

// Writes the sound as a 32-bit float WAV file; throws CliError naming the path on failure.
void writeWavFile(const std::string& path, const testhost::AudioFootage& sound);

}  // namespace phosmira::cli
