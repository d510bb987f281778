/*
 * Turns a host world into a packed frame, stores and reloads it, and measures how far two frames
 * differ. Frames from a world or a file share one packed layout, so the writer can put the bytes
 * out unchanged. Comparison has two steps: one pass gathers the largest difference and the count
 * over a threshold, then a separate check judges those figures against the limits.
 */
#include "winhost/frame_file.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace phosmira::winhost {
namespace {

// Must stay free of spaces, because the reader takes it as a single whitespace-delimited word.
constexpr const char* kMagic = "PHOSMIRA-FRAME";
// Guards the reader against absurd headers: a 16384 x 16384 frame is the largest the host makes.
constexpr int kMaxSide = 16384;

// Any depth other than 8 or 16 counts as 4 bytes, so the reader runs validDepth before relying on
// this.
std::size_t bytesPerChannel(int bits) { return bits == 8 ? 1 : bits == 16 ? 2 : 4; }
bool validDepth(int bits) { return bits == 8 || bits == 16 || bits == 32; }

}  // namespace

double FrameImage::channel(std::size_t i) const {
  // Both systems this runs on are little-endian, so the file's layout is the memory layout.
  switch (bitsPerChannel) {
    case 8:
      return data[i];
    case 16: {
      uint16_t v;
      // Copied rather than read through a cast pointer, since the bytes are not uint16_t objects.
      std::memcpy(&v, data.data() + 2 * i, 2);
      return v;
    }
    default: {
      float v;
      std::memcpy(&v, data.data() + 4 * i, 4);
      return v;
    }
  }
}

FrameImage frameFromWorld(const PF_EffectWorld& world, int bitsPerChannel) {
  FrameImage frame;
  frame.width = world.width;
  frame.height = world.height;
  frame.bitsPerChannel = bitsPerChannel;
  const std::size_t rowBytes = static_cast<std::size_t>(world.width) * 4 * bytesPerChannel(bitsPerChannel);
  frame.data.resize(rowBytes * static_cast<std::size_t>(world.height));
  const auto* src = static_cast<const uint8_t*>(world.data);
  for (A_long y = 0; y < world.height; ++y) {
    // The signed stride lets a negative rowbytes step backwards from data, which would hold the
    // top row. Only rowBytes are taken: a 3-pixel row at 16 bits gives 3 * 4 * 2 = 24, whatever
    // the padding.
    std::memcpy(frame.data.data() + rowBytes * y, src + static_cast<std::ptrdiff_t>(world.rowbytes) * y,
                rowBytes);
  }
  return frame;
}

bool writeFrameFile(const std::string& path, const FrameImage& frame, std::string& error) {
  std::ofstream out(path, std::ios::binary);
  out << kMagic << ' ' << frame.width << ' ' << frame.height << ' ' << frame.bitsPerChannel << '\n';
  out.write(reinterpret_cast<const char*>(frame.data.data()),
            static_cast<std::streamsize>(frame.data.size()));
  // Closing flushes the buffer, so a late failure such as a full disk shows in the test below; a
  // failed open leaves the stream in the failed state and is caught there too.
  out.close();
  if (!out) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

std::optional<FrameImage> readFrameFile(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return std::nullopt;
  }
  std::string header;
  std::getline(in, header);
  std::istringstream fields(header);
  std::string magic;
  FrameImage frame;
  // The side limits come before the resize, which bounds the allocation: 16384 x 16384 at 32 bits
  // needs 4 GiB.
  if (!(fields >> magic >> frame.width >> frame.height >> frame.bitsPerChannel) || magic != kMagic ||
      frame.width < 1 || frame.height < 1 || frame.width > kMaxSide || frame.height > kMaxSide ||
      !validDepth(frame.bitsPerChannel)) {
    error = path + " is not a frame file";
    return std::nullopt;
  }
  frame.data.resize(frame.channelCount() * bytesPerChannel(frame.bitsPerChannel));
  in.read(reinterpret_cast<char*>(frame.data.data()), static_cast<std::streamsize>(frame.data.size()));
  // A short count means missing pixels; peeking past an exact read finds extra bytes.
  if (in.gcount() != static_cast<std::streamsize>(frame.data.size()) || in.peek() != EOF) {
    error = path + ": pixel data does not match its header";
    return std::nullopt;
  }
  return frame;
}

FrameDifference compareFrames(const FrameImage& a, const FrameImage& b, double perValue) {
  FrameDifference d;
  d.sameShape = a.width == b.width && a.height == b.height && a.bitsPerChannel == b.bitsPerChannel &&
                a.data.size() == b.data.size();
  if (!d.sameShape) return d;
  d.values = a.channelCount();
  for (std::size_t i = 0; i < d.values; ++i) {
    const double x = a.channel(i);
    const double y = b.channel(i);
    double diff;
    if (std::isnan(x) || std::isnan(y)) {
      // Without this branch the difference would be NaN, which compares false with both limits
      // below and would pass as agreement.
      diff = std::isnan(x) && std::isnan(y) ? 0.0 : std::numeric_limits<double>::infinity();
    } else {
      diff = x == y ? 0.0 : std::fabs(x - y);  // equal infinities agree
    }
    if (diff > d.maxDifference) d.maxDifference = diff;
    // A difference equal to perValue is still within it. The index is stored while the count is
    // zero, so it keeps the first such value.
    if (diff > perValue) {
      if (d.valuesOver == 0) d.firstOver = i;
      ++d.valuesOver;
    }
  }
  return d;
}

// Does not read tolerance.perValue: the count in d already reflects the threshold given to
// compareFrames, so both must use the same one.
bool withinTolerance(const FrameDifference& d, const FrameTolerance& tolerance) {
  if (!d.sameShape) return false;
  if (d.maxDifference > tolerance.hardLimit) return false;
  // With 24 values and a fraction of 0.25, six may be over and a seventh fails.
  return static_cast<double>(d.valuesOver) <= tolerance.fraction * static_cast<double>(d.values);
}

}  // namespace phosmira::winhost
