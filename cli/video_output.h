// Video files (.mp4, .mov) encoded by an ffmpeg process: raw 8-bit RGBA frames go down a pipe
// to its standard input. The encoder writes a temporary file beside the target, which replaces
// the target only when the encoder finished successfully.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "testhost/layer_pixels.h"

namespace phosmira::cli {

// The executable a program name runs: the name itself when it holds a '/', else the first
// executable regular file of that name in the ':'-separated search path (an empty entry is the
// current directory). Empty when there is none.
std::string findProgram(const std::string& name, const std::string& searchPath);

// The encoder's argument vector (argv[0] first): raw RGBA frames of the size and rate on
// standard input, encoded to output, a path passed with the "file:" prefix so no name is read
// as an option or a protocol.
std::vector<std::string> encoderArguments(const std::string& program, int width, int height, double fps,
                                          const std::string& output);

class VideoWriter {
 public:
  // Starts the encoder (found by findProgram in $PATH) for frames of the size and rate. Throws
  // CliError when it cannot be started.
  VideoWriter(const std::string& program, const std::string& path, int width, int height, double fps);
  // Without finish(): stops the encoder and removes its temporary file.
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // Sends the next frame, converted to 8-bit RGBA (clamped, rounded). Throws CliError when the
  // encoder stopped reading.
  void write(const testhost::PixelBuffer& frame);
  // Waits for the encoder and moves its file into place. Throws CliError when it failed.
  void finish();

 private:
  // Ends the input, waits for the encoder and returns its wait status.
  int stop();

  std::string path_;
  std::string temporary_;
  int width_;
  int height_;
  int pipe_ = -1;
  pid_t pid_ = -1;
};

}  // namespace phosmira::cli
