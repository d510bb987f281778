// What a video or sound file holds, as ffprobe reports it: the first video stream's size, rate
// and frame count, the first audio stream's rate and channels.
#pragma once

#include <cstdint>
#include <string>

namespace phosmira::cli {

struct MediaInfo {
  bool hasVideo = false;
  int width = 0;
  int height = 0;
  double fps = 0.0;         // frames per second of the video stream
  int64_t frameCount = 0;   // its frames (counted from the stream's header or its duration)
  bool hasAudio = false;
  int sampleRate = 0;
  int channels = 0;
  double duration = 0.0;    // seconds of the file
};

// Throws CliError naming the file (and what) when ffprobe is missing or cannot read it.
MediaInfo probeMedia(const std::string& path, const std::string& what);

// "30000/1001" or "25" as a rate; 0 for anything else or a zero denominator.
double parseRate(const std::string& text);

// The file name as a decoder argument: "file:" + path, so that no name is read as an option or a
// protocol.
std::string fileArgument(const std::string& path);

}  // namespace phosmira::cli
