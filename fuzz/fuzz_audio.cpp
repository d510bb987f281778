// Sound as it reaches the effect: sound files as the renderer reads them (WAV, FLAC, AIFF, Ogg,
// anything the sound library opens), and windows of samples as a host delivers them, in any
// layout it reports.
#include <algorithm>
#include <cstdint>

#include "cli/audio_file.h"
#include "cli/cli_error.h"
#include "fuzz/fuzz_input.h"
#include "platform/pf_audio.h"
#include "sources/audio_samples.h"

namespace {

void hostWindow(phosmira::fuzz::InputReader& in) {
  phosmira::AudioLayout layout;
  layout.channels = static_cast<int32_t>(in.range(-2, 300));
  layout.bytesPerSample = static_cast<int32_t>(in.range(-1, 9));
  layout.format = static_cast<int32_t>(in.range(-1, 3));
  const int32_t requested = static_cast<int32_t>(in.range(-1, 3));
  const bool reportBacked = in.byte() & 1;
  const int64_t reported = static_cast<int64_t>(in.value<int32_t>()) << (in.byte() % 24);
  // The frame count is what the host reports; the data backs it, as a host's buffer does, unless
  // the count is one of the damaged ones the reader must refuse without reading.
  const int64_t bytesPerFrame =
      static_cast<int64_t>(std::max(1, layout.channels)) * std::max(0, layout.bytesPerSample);
  const int64_t backed = bytesPerFrame > 0 ? static_cast<int64_t>(in.restSize()) / bytesPerFrame : 0;
  layout.frames = reportBacked ? backed : reported;
  if (layout.frames > backed && layout.frames <= phosmira::kMaxAudioFrames) layout.frames = backed;
  const phosmira::StereoWindow w = phosmira::convertAudioFrames(in.restSize() ? in.rest() : nullptr, layout, requested);
  if (w.x.size() != w.y.size() || !(w.level >= 0.0f && w.level <= 1.0f)) __builtin_trap();
  for (size_t i = 0; i < w.x.size(); ++i) {
    if (!(w.x[i] >= -2.0f && w.x[i] <= 2.0f && w.y[i] >= -2.0f && w.y[i] <= 2.0f)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (data[0] & 1) {
    phosmira::fuzz::InputReader in(data + 1, size - 1);
    hostWindow(in);
    return 0;
  }
  try {
    const phosmira::testhost::AudioFootage f = phosmira::cli::readAudioFile(phosmira::fuzz::asFile(data + 1, size - 1));
    if (f.channels < 1 || f.sampleRate <= 0.0 || f.samples.size() % static_cast<size_t>(f.channels) != 0) {
      __builtin_trap();
    }
  } catch (const phosmira::cli::CliError&) {
  }
  return 0;
}
