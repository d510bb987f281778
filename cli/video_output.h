// Video files (.mp4, .mov) encoded by an ffmpeg process: raw frames (planar YUV 4:2:0 for H.264
// and H.265, 8-bit ARGB for ProRes) go down a pipe to its standard input. The encoder writes a
// temporary file beside the target, which replaces the target only when the encoder finished
// successfully.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/child_process.h"
#include "cli/cli_error.h"
#include "cli/interrupt.h"
#include "cli/video_frames.h"
#include "testhost/layer_pixels.h"

namespace phosmira::cli {

enum class VideoCodec { H264, H265, ProRes };

// How a video is encoded.
struct VideoEncoding {
  VideoCodec codec = VideoCodec::H264;
  // Constant rate factor of H.264 and H.265 (0..51); unset: kH264DefaultCrf for H.264, the
  // encoder's own for H.265.
  std::optional<int> crf;
  bool alpha = false;  // keep alpha: ProRes 4444 with an alpha channel
  // A WAV file whose sound becomes the video's audio stream; empty for none.
  std::string audioFile;
};

// H.264's settings, chosen by measurement on lines on black: of x264's presets, "ultrafast"
// encodes fastest (about a fifth of "medium"'s time), and at rate factor 33 its frames are as
// close to the rendered ones as "medium" at 23, x264's own default, gave (SSIM and PSNR against the
// lossless frames both as high; the file is about 1.6 times as large). No tune: at this preset the
// tunes leave the stream alone or only slow it down.
inline constexpr const char* kH264Preset = "ultrafast";
inline constexpr int kH264DefaultCrf = 33;

// The encoding for an output name (.mp4 or .mov), a --codec text ("h264", "h265", "prores"; empty
// chooses), a --crf value and whether "Transparent" is on: a .mov with "Transparent" on is ProRes
// 4444 with alpha, anything else H.264 unless asked otherwise. Throws CliError for a codec the
// container cannot hold, an unknown codec, or a crf for ProRes or out of range.
VideoEncoding chooseVideoEncoding(const std::string& output, const std::string& codec, std::optional<int> crf,
                                  bool transparent);

// The size a codec can store frames of the given size in: H.264 and H.265 (4:2:0 colour) need
// even sides, ProRes 422 an even width; ProRes 4444 takes any size.
struct VideoSize {
  int width = 0;
  int height = 0;
};
VideoSize storableSize(const VideoEncoding& encoding, int width, int height);

// The pixels the encoder is sent for an encoding.
EncoderPixels encoderPixels(const VideoEncoding& encoding);

// The size of the frames the encoder is sent for frames of width x height: storableSize for YUV,
// which is padded here, the frames' own for ARGB, which the encoder pads.
VideoSize sentSize(const VideoEncoding& encoding, int width, int height);

// The encoder's argument vector (argv[0] first): raw frames of the rate in encoderPixels' format
// on standard input (and the sound file as a second input), encoded to output; frames of the
// given size come out padded with black at the right and bottom to storableSize (YUV frames are
// sent at that size, ARGB frames padded by the encoder); paths are passed with the "file:" prefix
// so no name is read as an option or a protocol.
std::vector<std::string> encoderArguments(const std::string& program, int width, int height, double fps,
                                          const std::string& output, const VideoEncoding& encoding = {});

class VideoWriter {
 public:
  // Starts the encoder (found by requireProgram in $PATH) for frames of the size and rate. Throws
  // CliError when it cannot be started. The encoder's own messages are kept, not shown: a failure
  // is one line of this program's, naming the target (never the temporary file) and the cause.
  VideoWriter(const std::string& program, const std::string& path, int width, int height, double fps,
              const VideoEncoding& encoding = {});
  // Without finish(): stops the encoder and removes its temporary file.
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // Sends the next frame, converted by packFrame (8-bit codes clamped and rounded). Throws
  // CliError when the encoder stopped reading.
  void write(const testhost::PixelBuffer& frame);
  // Waits for the encoder and moves its file into place. Throws CliError when it failed.
  void finish();
  // The size the video stores, larger than the frames when they were padded.
  VideoSize storedSize() const { return stored_; }

 private:
  // Ends the input, waits for the encoder and returns its wait status.
  int stop();
  // "cannot write PATH: the video encoder failed" with the encoder's first message, if any.
  CliError encoderFailure(const std::string& detail) const;

  EncoderPixels pixels_;
  VideoSize stored_;
  VideoSize sent_;
  std::vector<uint8_t> buffer_;  // one frame as sent, reused
  std::unique_ptr<RegisteredTemporaryFile> registered_;  // the temporary file, while it exists
  int errorPipe_ = -1;
  std::thread errorReader_;  // keeps the start of the encoder's messages
  mutable std::mutex errorMutex_;
  std::string errorText_;
  std::string path_;
  std::string temporary_;
  int width_;
  int height_;
  int pipe_ = -1;
  pid_t pid_ = -1;
};

}  // namespace phosmira::cli
