/*
 * Runs ffprobe on a media file and fills a MediaInfo from its JSON answer. The small readers turn
 * a missing or unusable field into 0 or an empty string, so an incomplete answer still gives a
 * result with gaps. Only JSON that cannot be parsed or has the wrong structure ends in the final
 * CliError.
 */
#include "cli/media_probe.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "cli/child_process.h"
#include "cli/cli_error.h"

namespace phosmira::cli {
namespace {

// ffprobe writes some numbers as JSON numbers and others as strings, such as "12.5", so both are
// read. Text that is not wholly a number, such as "N/A", gives 0.
double number(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return 0.0;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) {
    const std::string& text = it->get_ref<const std::string&>();
    double v = 0.0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc() && ptr == text.data() + text.size() && std::isfinite(v)) return v;
  }
  return 0.0;
}

std::string text(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// "30000/1001" gives about 29.97. Empty text, a zero denominator as in "0/0" and a negative rate
// all give 0, which probeMedia takes as unknown.
double parseRate(const std::string& text) {
  const std::size_t slash = text.find('/');
  double num = 0.0, den = 1.0;
  const char* end = text.data() + text.size();
  const char* split = slash == std::string::npos ? end : text.data() + slash;
  const auto a = std::from_chars(text.data(), split, num);
  if (a.ec != std::errc() || a.ptr != split) return 0.0;
  if (slash != std::string::npos) {
    const auto b = std::from_chars(split + 1, end, den);
    if (b.ec != std::errc() || b.ptr != end) return 0.0;
  }
  const double rate = den != 0.0 ? num / den : 0.0;
  return std::isfinite(rate) && rate > 0.0 ? rate : 0.0;
}

// The prefix keeps a name with a colon from being read as a protocol, and one with a leading dash
// from being read as an option.
std::string fileArgument(const std::string& path) { return "file:" + path; }

MediaInfo probeMedia(const std::string& path, const std::string& what) {
  // Opened only to report the system's own reason, such as a missing file, before ffprobe is
  // needed.
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
  } else {
    throw CliError("cannot read " + what + " " + path + ": " + std::strerror(errno));
  }
  const std::string program = requireProgram("ffprobe", "reading " + what + " " + path);
  const std::string json = runForOutput(
      {program, "-v", "error", "-show_entries",
       "stream=codec_type,width,height,avg_frame_rate,r_frame_rate,nb_frames,sample_rate,channels,duration:"
       "format=duration",
       "-of", "json", fileArgument(path)},
      "cannot read " + what + " " + path + ": not a video or sound file ffmpeg reads", 1 << 20);
  MediaInfo info;
  try {
    const nlohmann::json doc = nlohmann::json::parse(json);
    // Read before the streams, which fall back on this duration.
    if (doc.contains("format")) info.duration = number(doc["format"], "duration");
    for (const nlohmann::json& s : doc.value("streams", nlohmann::json::array())) {
      const std::string type = text(s, "codec_type");
      // Only the first stream of each kind counts; later ones are ignored.
      if (type == "video" && !info.hasVideo) {
        info.hasVideo = true;
        info.width = static_cast<int>(number(s, "width"));
        info.height = static_cast<int>(number(s, "height"));
        info.fps = parseRate(text(s, "avg_frame_rate"));
        if (info.fps <= 0.0) info.fps = parseRate(text(s, "r_frame_rate"));
        info.frameCount = static_cast<int64_t>(number(s, "nb_frames"));
        const double seconds = number(s, "duration") > 0.0 ? number(s, "duration") : info.duration;
        // Without a stored count it is estimated: 10 s at 30000/1001 is 299.7, so 300 frames.
        if (info.frameCount <= 0 && info.fps > 0.0) info.frameCount = std::llround(seconds * info.fps);
      } else if (type == "audio" && !info.hasAudio) {
        info.hasAudio = true;
        info.sampleRate = static_cast<int>(number(s, "sample_rate"));
        info.channels = static_cast<int>(number(s, "channels"));
      }
    }
  } catch (const nlohmann::json::exception&) {
    throw CliError("cannot read " + what + " " + path + ": ffprobe's answer is not readable");
  }
  return info;
}

}  // namespace phosmira::cli
