// The picture layer's footage: a still picture, a numbered image sequence (name_%04d.png) or a
// video file, each frame delivered placed as a host places new footage: centred in the
// composition at 100 %, transparent around it and cropped where it is larger.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testhost/layer_pixels.h"

namespace phosmira::cli {

class ReadingProcess;

enum class FootageKind { Still, Sequence, Video };

// Whether a picture name is read as a video (by its extension: .mp4, .mov, .mkv, .webm, ...).
bool isVideoName(const std::string& path);

// The files of a numbered sequence, in frame order. Throws CliError naming the pattern when no
// file matches or a number between the first and the last is missing.
std::vector<std::string> findSequence(const std::string& pattern);

// The picture placed centred at 100 % in a width x height frame of its depth: pixels outside
// the picture are ground (transparent black without one), pixels of the picture outside the
// frame are dropped. A picture of that size is returned as it is.
std::shared_ptr<const testhost::PixelBuffer> placeCentred(std::shared_ptr<const testhost::PixelBuffer> picture,
                                                          A_long width, A_long height,
                                                          const PF_PixelFloat* ground = nullptr);

// The mean colour of the picture's outermost ring of pixels, opaque: the ground a traced picture
// is placed on, so that the tracer finds no edge where the picture ends and weighs the picture's
// bright share as at its own size.
PF_PixelFloat borderColour(const testhost::PixelBuffer& picture);

class PictureFootage {
 public:
  // Reads the header of every file it needs (the first frame of a video); throws CliError
  // naming the file when anything is missing, unreadable, of mixed sizes or needs ffmpeg
  // that is not installed.
  explicit PictureFootage(const std::string& path);
  ~PictureFootage();
  PictureFootage(const PictureFootage&) = delete;
  PictureFootage& operator=(const PictureFootage&) = delete;

  FootageKind kind() const { return kind_; }
  bool moving() const { return kind_ != FootageKind::Still; }
  A_long width() const { return width_; }
  A_long height() const { return height_; }
  // The video's own frame rate; 0 for stills and sequences, which have none.
  double fps() const { return fps_; }
  // Frames it holds (1 for a still); for a video as its header tells.
  int64_t frameCount() const { return frameCount_; }

  // Frames from now on are delivered in a frame of this size (the source's own by default). A
  // traced picture (the "Picture signal" layer, whose pixels are never shown) lies on a ground of
  // its own border colour; any other on transparent black.
  void place(A_long width, A_long height, bool traced = false);
  A_long placedWidth() const { return placedWidth_; }
  A_long placedHeight() const { return placedHeight_; }

  // Source frame index (from 0), held at the last frame past the end; thread-safe. Throws
  // CliError when the frame cannot be read.
  std::shared_ptr<const testhost::PixelBuffer> frame(int64_t index);
  // The source frame shown at a time in seconds, with rate the frames per second of the source
  // (a video's own rate, else the composition's).
  std::shared_ptr<const testhost::PixelBuffer> frameAt(double seconds, double rate);

  // The first error a frame read met, or empty: the renderer reports it after the frame.
  std::string failure() const;

 private:
  std::shared_ptr<const testhost::PixelBuffer> decodeVideoFrame(int64_t index);
  std::shared_ptr<const testhost::PixelBuffer> placed(std::shared_ptr<const testhost::PixelBuffer> picture) const;
  void startDecoder();

  std::string path_;
  FootageKind kind_ = FootageKind::Still;
  A_long width_ = 0;
  A_long height_ = 0;
  double fps_ = 0.0;
  int64_t frameCount_ = 1;
  A_long placedWidth_ = 0;
  A_long placedHeight_ = 0;
  bool traced_ = false;
  std::vector<std::string> files_;  // a sequence's files

  mutable std::mutex mutex_;
  std::string failure_;
  std::map<int64_t, std::shared_ptr<const testhost::PixelBuffer>> cache_;  // recent frames, placed
  std::unique_ptr<ReadingProcess> decoder_;
  int64_t nextDecoded_ = 0;  // index of the frame the decoder delivers next
  int64_t videoEnd_ = -1;    // frames the decoder delivered before its output ended; -1: not yet
};

}  // namespace phosmira::cli
