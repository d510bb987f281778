/*
 * Delivers frames of a still, a numbered sequence or a video, already placed in the requested
 * frame size. The constructor settles the kind, size and frame count from headers; frame then
 * reads one file or advances an ffmpeg pipe, places the result and keeps it in a small cache. A
 * new placement discards the cached frames and the decoder. The cache, the decoder with its
 * position, and the first failure are used under one mutex, which the private helpers do not take
 * themselves: they rely on frame holding it.
 */
#include "cli/picture_footage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "cli/child_process.h"
#include "cli/cli_error.h"
#include "cli/frame_options.h"
#include "cli/media_probe.h"
#include "cli/picture_file.h"

namespace phosmira::cli {
namespace {

using testhost::PixelBuffer;

// Decoded video frames kept for renders that run a few frames apart on several threads.
constexpr std::size_t kCachedFrames = 8;

// Rounds towards minus infinity, where plain division rounds towards zero: -3 gives -2, not -1,
// and 3 gives 1.
A_long floorHalf(A_long v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

}  // namespace

bool isVideoName(const std::string& path) {
  static const char* const kVideo[] = {".mp4", ".mov", ".m4v", ".mkv", ".webm", ".avi",
                                       ".mxf", ".mpg", ".mpeg", ".gif", ".ogv", ".wmv"};
  // Only the extension decides, so a .gif with a single frame is treated as video too.
  const std::string ext = extensionOf(path);
  return std::any_of(std::begin(kVideo), std::end(kVideo), [&](const char* e) { return ext == e; });
}

std::vector<std::string> findSequence(const std::string& pattern) {
  namespace fs = std::filesystem;
  const fs::path parent = fs::path(pattern).parent_path();
  const fs::path dir = parent.empty() ? fs::path(".") : parent;
  std::error_code ec;
  std::map<int64_t, std::string> found;
  // Errors go into ec instead of being thrown, so a missing directory leaves the map empty and
  // ends in the "no file matches" error.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The number is the name's digits where the pattern has its %d; the name must be exactly the
    // pattern expanded with that number (same padding).
    std::size_t start = 0;
    while (start < name.size() && !std::isdigit(static_cast<unsigned char>(name[start]))) ++start;
    // Each digit is tried as the start of the number, since a name may hold others: for
    // take2_%04d.png, "take2_0007.png" first gives 2, whose expansion differs, then 7, which
    // matches.
    for (std::size_t s = start; s < name.size(); ++s) {
      if (!std::isdigit(static_cast<unsigned char>(name[s]))) continue;
      std::size_t e = s;
      while (e < name.size() && std::isdigit(static_cast<unsigned char>(name[e]))) ++e;
      // Longer runs are skipped so that stoll cannot overflow.
      if (e - s > 12) continue;
      const int64_t n = std::stoll(name.substr(s, e - s));
      // Built without "./" when the pattern has no directory, as it must equal the expanded
      // pattern character for character.
      const fs::path candidate = parent.empty() ? fs::path(name) : parent / name;
      if (framePath(pattern, n) == candidate.string()) {
        found.emplace(n, candidate.string());
        break;
      }
    }
  }
  if (found.empty()) throw CliError("cannot read picture sequence " + pattern + ": no file matches it");
  std::vector<std::string> files;
  // Numbering may start anywhere; the map yields it in numeric order. Files 5, 6 and 8 fail here
  // with 7 named as missing.
  int64_t expected = found.begin()->first;
  for (const auto& [n, file] : found) {
    if (n != expected) {
      throw CliError("cannot read picture sequence " + pattern + ": it has a gap (" +
                     framePath(pattern, expected) + " is missing)");
    }
    files.push_back(file);
    ++expected;
  }
  return files;
}

PF_PixelFloat borderColour(const PixelBuffer& picture) {
  const A_long w = picture.width();
  const A_long h = picture.height();
  double sum[3] = {0.0, 0.0, 0.0};
  std::size_t count = 0;
  auto add = [&](A_long x, A_long y) {
    const PF_PixelFloat p = picture.get(x, y);
    sum[0] += p.red;
    sum[1] += p.green;
    sum[2] += p.blue;
    ++count;
  };
  // The rows take the corners and the columns below skip them, so no pixel counts twice: a 4x3
  // picture gives 4 + 4 + 2 = 10 samples.
  for (A_long x = 0; x < w; ++x) {
    add(x, 0);
    if (h > 1) add(x, h - 1);
  }
  for (A_long y = 1; y + 1 < h; ++y) {
    add(0, y);
    if (w > 1) add(w - 1, y);
  }
  const double n = count > 0 ? static_cast<double>(count) : 1.0;
  return PF_PixelFloat{1.0f, static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n),
                       static_cast<float>(sum[2] / n)};
}

std::shared_ptr<const PixelBuffer> placeCentred(std::shared_ptr<const PixelBuffer> picture, A_long width,
                                                A_long height, const PF_PixelFloat* ground) {
  if (picture->width() == width && picture->height() == height) return picture;
  auto placed = std::make_shared<PixelBuffer>(width, height, picture->depth());
  if (ground && (picture->width() < width || picture->height() < height)) placed->fill(*ground);
  // The picture's top-left corner in the frame; the host centres the layer on whole pixels,
  // rounding half a pixel up and to the left.
  const A_long left = floorHalf(width - picture->width());
  const A_long top = floorHalf(height - picture->height());
  const int bytes = testhost::bytesPerPixel(picture->depth());
  // The overlap in frame coordinates. A picture 1920 wide in a frame of 1280 has left = -320, so
  // x0 is 0, x1 is 1280 and copying starts at picture column 320.
  const A_long x0 = std::max<A_long>(0, left);
  const A_long x1 = std::min<A_long>(width, left + picture->width());
  for (A_long y = std::max<A_long>(0, top); y < std::min<A_long>(height, top + picture->height()); ++y) {
    if (x1 <= x0) break;
    std::memcpy(placed->row(y) + static_cast<std::size_t>(x0) * bytes,
                picture->row(y - top) + static_cast<std::size_t>(x0 - left) * bytes,
                static_cast<std::size_t>(x1 - x0) * bytes);
  }
  return placed;
}

PictureFootage::PictureFootage(const std::string& path) : path_(path) {
  // The pattern test comes first, so a numbered name with a video extension is read as a sequence.
  if (isFramePattern(path)) {
    kind_ = FootageKind::Sequence;
    files_ = findSequence(path);
    const PictureInfo first = probePicture(files_.front());
    // Every header is read up front, so a frame of another size stops the run here and not midway
    // through rendering.
    for (const std::string& file : files_) {
      const PictureInfo info = probePicture(file);
      if (info.width != first.width || info.height != first.height) {
        throw CliError("cannot read picture sequence " + path + ": " + file + " is " + std::to_string(info.width) +
                       "x" + std::to_string(info.height) + ", the first frame " + std::to_string(first.width) + "x" +
                       std::to_string(first.height));
      }
    }
    width_ = first.width;
    height_ = first.height;
    frameCount_ = static_cast<int64_t>(files_.size());
  } else if (isVideoName(path)) {
    kind_ = FootageKind::Video;
    const MediaInfo info = probeMedia(path, "picture");
    if (!info.hasVideo || info.width < 1 || info.height < 1) {
      throw CliError("cannot read picture " + path + ": the file holds no video");
    }
    checkPictureSides(path, info.width, info.height);
    // The returned path is not needed yet; the call makes a missing ffmpeg fail now instead of at
    // the first frame.
    requireProgram("ffmpeg", "reading picture " + path);
    width_ = info.width;
    height_ = info.height;
    fps_ = info.fps > 0.0 ? info.fps : 30.0;
    frameCount_ = std::max<int64_t>(1, info.frameCount);
  } else {
    const PictureInfo info = probePicture(path);
    width_ = info.width;
    height_ = info.height;
  }
  placedWidth_ = width_;
  placedHeight_ = height_;
}

PictureFootage::~PictureFootage() = default;

void PictureFootage::place(A_long width, A_long height, bool traced) {
  std::lock_guard lock(mutex_);
  placedWidth_ = width;
  placedHeight_ = height;
  traced_ = traced;
  // Cached frames carry the old placement. videoEnd_ stays, because the source's length does not
  // depend on it.
  cache_.clear();
  decoder_.reset();
  nextDecoded_ = 0;
}

std::string PictureFootage::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

std::shared_ptr<const PixelBuffer> PictureFootage::frameAt(double seconds, double rate) {
  // The small addition absorbs rounding: 0.29 s at 100 frames per second computes as
  // 28.999999999999996 and still gives frame 29.
  const double position = std::floor(std::max(0.0, seconds) * rate + 1e-6);
  // Converting a double beyond the int64_t range is undefined, so huge positions become a fixed
  // index far past the end.
  return frame(position >= 9e15 ? INT64_MAX / 2 : static_cast<int64_t>(position));
}

std::shared_ptr<const PixelBuffer> PictureFootage::frame(int64_t index) {
  // Held through decoding, so threads take turns and the decoder's position stays in step with its
  // output.
  std::lock_guard lock(mutex_);
  try {
    index = std::max<int64_t>(0, index);
    // A video's header count may be inexact, so its index is not limited here; decodeVideoFrame
    // finds the real end.
    if (kind_ != FootageKind::Video) index = std::min(index, frameCount_ - 1);
    if (const auto it = cache_.find(index); it != cache_.end()) return it->second;
    std::shared_ptr<const PixelBuffer> placed;
    if (kind_ == FootageKind::Video) {
      placed = decodeVideoFrame(index);
    } else {
      auto picture = std::make_shared<const PixelBuffer>(readPicture(kind_ == FootageKind::Still ? path_ : files_[static_cast<std::size_t>(index)]));
      // The file may have changed since its header was read.
      if (picture->width() != width_ || picture->height() != height_) {
        throw CliError("cannot read picture " + path_ + ": its frames change size");
      }
      placed = this->placed(std::move(picture));
      cache_[index] = placed;
    }
    while (cache_.size() > kCachedFrames) cache_.erase(cache_.begin());
    // The trimming above drops the lowest indices first, possibly this very frame, but placed
    // holds its own reference.
    return placed;
  } catch (const CliError& e) {
    // Only the first message is kept, as later errors often follow from it; the caller still gets
    // every exception.
    if (failure_.empty()) failure_ = e.what();
    throw;
  } catch (const std::bad_alloc&) {
    if (failure_.empty()) failure_ = "not enough memory for the frames of " + path_;
    throw;
  }
}

std::shared_ptr<const PixelBuffer> PictureFootage::placed(std::shared_ptr<const PixelBuffer> picture) const {
  if (!traced_) return placeCentred(std::move(picture), placedWidth_, placedHeight_);
  // Has to be computed before the picture is moved from.
  const PF_PixelFloat ground = borderColour(*picture);
  return placeCentred(std::move(picture), placedWidth_, placedHeight_, &ground);
}

void PictureFootage::startDecoder() {
  decoder_.reset();
  const std::string program = requireProgram("ffmpeg", "reading picture " + path_);
  // Every decoded frame in order (no frames dropped or repeated for timing), as 8-bit RGBA.
  decoder_ = std::make_unique<ReadingProcess>(std::vector<std::string>{
      program, "-hide_banner", "-loglevel", "error", "-nostdin", "-i", fileArgument(path_), "-map", "0:v:0",
      "-an", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
  nextDecoded_ = 0;
}

std::shared_ptr<const PixelBuffer> PictureFootage::decodeVideoFrame(int64_t index) {
  if (videoEnd_ >= 0 && index >= videoEnd_) {
    index = videoEnd_ - 1;
    if (const auto it = cache_.find(index); it != cache_.end()) return it->second;
  }
  // Frames are decoded in order: an earlier frame than the decoder's position restarts it.
  if (!decoder_ || index < nextDecoded_) startDecoder();
  const std::size_t frameBytes = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4;
  // The frame being read and the last one read whole, which holds past the end.
  std::vector<uint8_t> reading(frameBytes), last(frameBytes);
  auto keep = [&](const std::vector<uint8_t>& rgba, int64_t at) {
    auto picture = std::make_shared<PixelBuffer>(width_, height_, 8);
    for (A_long y = 0; y < height_; ++y) {
      const uint8_t* in = rgba.data() + static_cast<std::size_t>(y) * width_ * 4;
      uint8_t* out = picture->row(y);
      for (A_long x = 0; x < width_; ++x, in += 4, out += 4) {
        // ffmpeg delivers red, green, blue, alpha; the host's pixels put alpha first.
        out[0] = in[3];
        out[1] = in[0];
        out[2] = in[1];
        out[3] = in[2];
      }
    }
    auto shown = placed(std::move(picture));
    cache_[at] = shown;
    return shown;
  };
  bool haveLast = false;
  // Asking a fresh decoder for frame 20 reads frames 0 to 20 but converts and caches only 13 to
  // 20; the earlier ones are just read past.
  while (nextDecoded_ <= index) {
    if (!decoder_->read(reading.data(), frameBytes)) {
      const bool ok = decoder_->finish();
      decoder_.reset();
      // Output that ends cleanly without a single frame is an error as well, since there is no
      // last frame to hold.
      if (!ok || nextDecoded_ == 0) {
        throw CliError("cannot read picture " + path_ + ": ffmpeg could not decode its frames");
      }
      // Past the end: the last frame holds.
      videoEnd_ = nextDecoded_;
      if (const auto it = cache_.find(videoEnd_ - 1); it != cache_.end()) return it->second;
      // Happens when the decoder stood exactly at the end: with 10 frames delivered and 12 wanted,
      // the first read fails and last is still blank. If frame 9 has also left the cache, the call
      // for it starts a new decoder, as decoder_ is now empty.
      if (!haveLast) {
        // The decoder was restarted at the end: read the last frame again.
        return decodeVideoFrame(videoEnd_ - 1);
      }
      return keep(last, videoEnd_ - 1);
    }
    if (nextDecoded_ + static_cast<int64_t>(kCachedFrames) > index) keep(reading, nextDecoded_);
    // Swapping keeps the newest whole frame in last without a copy, and the older buffer is
    // overwritten by the next read.
    reading.swap(last);
    haveLast = true;
    ++nextDecoded_;
  }
  // Present in the cache: the restart check leaves nextDecoded_ at or below index, so the loop
  // runs at least once and its last pass stores this frame.
  return cache_.at(index);
}

}  // namespace phosmira::cli
