#include "cli/audio_file.h"

#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli/cli_error.h"

namespace phosmira::cli {
namespace {

struct SoundCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

}  // namespace

testhost::AudioFootage readAudioFile(const std::string& path) {
  std::FILE* probe = std::fopen(path.c_str(), "rb");
  if (!probe) throw CliError("cannot read audio " + path + ": " + std::strerror(errno));
  std::fclose(probe);
  SF_INFO info{};
  std::unique_ptr<SNDFILE, SoundCloser> file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) throw CliError("cannot read audio " + path + ": " + sf_strerror(nullptr));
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
  footage.samples.resize(static_cast<std::size_t>(read) * static_cast<std::size_t>(info.channels));
  return footage;
}

}  // namespace phosmira::cli
