#include "cli/audio_file.h"

#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli/child_process.h"
#include "cli/cli_error.h"
#include "cli/media_probe.h"

namespace phosmira::cli {
namespace {

struct SoundCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

// The first sound stream of a file the sound library does not read (AAC, M4A, Opus, a video's
// soundtrack), decoded by ffmpeg to float samples at the stream's own rate and channel count.
testhost::AudioFootage decodeWithFfmpeg(const std::string& path) {
  const MediaInfo info = probeMedia(path, "audio");
  if (!info.hasAudio || info.sampleRate < 1 || info.channels < 1) {
    throw CliError("cannot read audio " + path + ": the file holds no sound");
  }
  const std::string program = requireProgram("ffmpeg", "reading audio " + path);
  ReadingProcess decoder({program, "-hide_banner", "-loglevel", "error", "-nostdin", "-i", fileArgument(path),
                          "-map", "0:a:0", "-vn", "-ac", std::to_string(info.channels), "-ar",
                          std::to_string(info.sampleRate), "-f", "f32le", "-acodec", "pcm_f32le", "pipe:1"});
  testhost::AudioFootage footage;
  footage.sampleRate = info.sampleRate;
  footage.channels = info.channels;
  const std::size_t limit = static_cast<std::size_t>(kMaxAudioSamples) * sizeof(float);
  std::string bytes;
  try {
    bytes = decoder.readAll(limit);
  } catch (const CliError&) {
    throw CliError("cannot read audio " + path + ": the file is too long");
  }
  if (!decoder.finish()) throw CliError("cannot read audio " + path + ": ffmpeg could not decode it");
  const std::size_t frames = bytes.size() / sizeof(float) / static_cast<std::size_t>(info.channels);
  if (frames < 1) throw CliError("cannot read audio " + path + ": the file holds no sound");
  footage.samples.resize(frames * static_cast<std::size_t>(info.channels));
  std::memcpy(footage.samples.data(), bytes.data(), footage.samples.size() * sizeof(float));
  return footage;
}

// Whether the sound library found the file shorter than its header says. It reads what is
// there and reports the difference only in its log, as a "data : DECLARED (should be FOUND)"
// line. Streaming writers that cannot know the length declare 0 or the largest size; those files
// are whole.
bool cutShort(SNDFILE* file) {
  char log[8192] = {};
  sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
  unsigned long long declared = 0, found = 0;
  for (const char* line = log; line && *line; line = std::strchr(line, '\n') ? std::strchr(line, '\n') + 1 : nullptr) {
    if (std::sscanf(line, "data : %llu (should be %llu)", &declared, &found) == 2) {
      return declared > found && declared < 0xFFFFFFF0ull;
    }
  }
  return false;
}

}  // namespace

testhost::AudioFootage readAudioFile(const std::string& path) {
  std::FILE* probe = std::fopen(path.c_str(), "rb");
  if (!probe) throw CliError("cannot read audio " + path + ": " + std::strerror(errno));
  std::fclose(probe);
  SF_INFO info{};
  std::unique_ptr<SNDFILE, SoundCloser> file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) return decodeWithFfmpeg(path);
  if (info.channels < 1 || info.samplerate < 1) {
    throw CliError("cannot read audio " + path + ": no channels or no sample rate");
  }
  if (info.frames < 1) throw CliError("cannot read audio " + path + ": the file holds no sound");
  if (info.frames > kMaxAudioSamples / info.channels) {
    throw CliError("cannot read audio " + path + ": the file is too long");
  }
  testhost::AudioFootage footage;
  footage.sampleRate = info.samplerate;
  footage.channels = info.channels;
  footage.samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  // Integer files are normalised to +-1 (the most negative value reads as -1).
  sf_command(file.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  const sf_count_t read = sf_readf_float(file.get(), footage.samples.data(), info.frames);
  if (read < 1) {
    throw CliError("cannot read audio " + path + ": " + sf_strerror(file.get()));
  }
  if (read < info.frames || cutShort(file.get())) {
    throw CliError("cannot read audio " + path + ": damaged file (it ends before its header says)");
  }
  return footage;
}

}  // namespace phosmira::cli
