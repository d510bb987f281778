/*
 * Cuts a time range out of interleaved sound and writes sound as a WAV file. Both functions count
 * in sample frames, one sample for each channel, and convert to single samples only where they
 * touch the sample vector.
 */
#include "cli/audio_clip.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>

#include "cli/cli_error.h"

namespace phosmira::cli {

testhost::AudioFootage trimAudio(const testhost::AudioFootage& footage, double start, double seconds) {
  testhost::AudioFootage clip;
  clip.sampleRate = footage.sampleRate;
  clip.channels = footage.channels;
  if (footage.channels < 1 || footage.sampleRate < 1) return clip;
  const auto channels = static_cast<std::size_t>(footage.channels);
  const std::size_t total = footage.samples.size() / channels;
  // Both edges are rounded from absolute times, so clips that follow one another meet without gap
  // or overlap. At 44100 Hz, start 0.5 and 1 second give 22050 and 66150; a sound of 50000 frames
  // lowers the second to 50000, leaving 27950.
  const double first = std::round(std::max(0.0, start) * footage.sampleRate);
  const double last = std::round((std::max(0.0, start) + std::max(0.0, seconds)) * footage.sampleRate);
  // Clamped while still a double, because converting a value too large for size_t is undefined.
  const std::size_t a = static_cast<std::size_t>(std::min<double>(first, static_cast<double>(total)));
  const std::size_t b = static_cast<std::size_t>(std::min<double>(last, static_cast<double>(total)));
  if (b > a) {
    clip.samples.assign(footage.samples.begin() + static_cast<std::ptrdiff_t>(a * channels),
                        footage.samples.begin() + static_cast<std::ptrdiff_t>(b * channels));
  }
  return clip;
}

void writeWavFile(const std::string& path, const testhost::AudioFootage& sound) {
  SF_INFO info{};
  info.samplerate = sound.sampleRate;
  info.channels = sound.channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) throw CliError("cannot write " + path + ": " + sf_strerror(nullptr));
  const sf_count_t frames = static_cast<sf_count_t>(sound.samples.size() / static_cast<std::size_t>(sound.channels));
  const sf_count_t written = sf_writef_float(file, sound.samples.data(), frames);
  const int closed = sf_close(file);
  if (written != frames || closed != 0) throw CliError("cannot write " + path + ": write failed");
}

}  // namespace phosmira::cli
