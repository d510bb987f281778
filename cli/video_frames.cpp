#include "cli/video_frames.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace phosmira::cli {
namespace {

using testhost::PixelBuffer;

// BT.601 coefficients scaled to video range (219 levels of Y, 224 of U and V) in units of 2^-15.
// Each chroma row sums to 0, so greys have no colour.
constexpr int kYr = 8414, kYg = 16519, kYb = 3208;
constexpr int kUr = -4857, kUg = -9535, kUb = 14392;
constexpr int kVr = 14392, kVg = -12052, kVb = -2340;

// 8-bit codes of every 16-bit world value, by the literal formula: a 16-bit world is encoded by
// lookup, exactly.
const std::array<uint8_t, 65536>& sixteenBitCodes() {
  static const std::array<uint8_t, 65536> table = [] {
    std::array<uint8_t, 65536> t{};
    for (uint32_t v = 0; v < t.size(); ++v) {
      t[v] = eightBitCode(static_cast<float>(v) / static_cast<float>(PF_MAX_CHAN16));
    }
    return t;
  }();
  return table;
}

// Row y of a 16-bit or float world as 8-bit ARGB; rows of 8-bit worlds are used as they are.
void eightBitRow(const PixelBuffer& frame, A_long y, uint8_t* out) {
  const uint8_t* p = frame.row(y);
  const std::size_t values = static_cast<std::size_t>(frame.width()) * 4;
  if (frame.depth() == 16) {
    const std::array<uint8_t, 65536>& table = sixteenBitCodes();
    for (std::size_t i = 0; i < values; ++i) {
      uint16_t v;  // read byte-wise: a host's row length need not keep values aligned
      std::memcpy(&v, p + 2 * i, sizeof v);
      out[i] = table[v];
    }
  } else {
    for (std::size_t i = 0; i < values; ++i) {
      float v;
      std::memcpy(&v, p + 4 * i, sizeof v);
      out[i] = eightBitCode(v);
    }
  }
}

// Y, U and V planes of a frame of the stored size.
struct YuvPlanes {
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
  std::size_t width;  // of the Y plane; U and V are half as wide
};

// Stores the block whose top-left pixel is (x, y) of the Y plane.
void putBlock(const YuvPlanes& planes, std::size_t x, std::size_t y, const YuvBlock& b) {
  uint8_t* top = planes.y + y * planes.width + x;
  top[0] = b.y[0];
  top[1] = b.y[1];
  top[planes.width] = b.y[2];
  top[planes.width + 1] = b.y[3];
  const std::size_t c = y / 2 * (planes.width / 2) + x / 2;
  planes.u[c] = b.u;
  planes.v[c] = b.v;
}

// Two ARGB rows (either may be null: black) of `width` pixels as the YUV rows y and y + 1,
// `stored` pixels wide (pixels beyond width are black).
void yuvRowPair(const uint8_t* top, const uint8_t* bottom, std::size_t width, std::size_t stored,
                const YuvPlanes& planes, std::size_t y) {
  // Most of a frame of lines on black is black: the rows start as black (what yuvOfBlock gives
  // for it), and only runs of 8 pixels with a colour byte set are converted.
  std::memset(planes.y + y * planes.width, 16, 2 * planes.width);
  const std::size_t chroma = y / 2 * (planes.width / 2);
  std::memset(planes.u + chroma, 128, stored / 2);
  std::memset(planes.v + chroma, 128, stored / 2);
  // The colour bytes of two ARGB pixels: black whatever the alpha.
  constexpr uint8_t kColourBytes[8] = {0, 255, 255, 255, 0, 255, 255, 255};
  uint64_t colour;
  std::memcpy(&colour, kColourBytes, sizeof colour);
  constexpr std::size_t kRun = 8;
  for (std::size_t x = 0; x < width; x += kRun) {
    const std::size_t end = std::min(x + kRun, width);
    if (end - x == kRun) {
      uint64_t any = 0;
      for (std::size_t i = 0; i < kRun; i += 2) {
        uint64_t a = 0, b = 0;
        if (top) std::memcpy(&a, top + 4 * (x + i), 8);
        if (bottom) std::memcpy(&b, bottom + 4 * (x + i), 8);
        any |= a | b;
      }
      if ((any & colour) == 0) continue;
    }
    for (std::size_t bx = x; bx < end; bx += 2) {
      uint8_t rgb[4][3] = {};
      for (std::size_t i = 0; i < 4; ++i) {
        const uint8_t* row = i < 2 ? top : bottom;
        const std::size_t column = bx + (i & 1);
        if (row && column < width) std::memcpy(rgb[i], row + 4 * column + 1, 3);
      }
      putBlock(planes, bx, y, yuvOfBlock(rgb));
    }
  }
}

void checkSize(const PixelBuffer& frame, EncoderPixels pixels, int width, int height) {
  const bool fits = pixels == EncoderPixels::Argb
                        ? width == frame.width() && height == frame.height()
                        : width >= frame.width() && height >= frame.height() && width % 2 == 0 && height % 2 == 0;
  if (!fits) throw std::invalid_argument("packFrame: the encoder's frame size does not hold the frame");
}

YuvPlanes planesOf(uint8_t* out, int width, int height) {
  const auto w = static_cast<std::size_t>(width);
  const std::size_t luma = w * static_cast<std::size_t>(height);
  return YuvPlanes{out, out + luma, out + luma + luma / 4, w};
}

}  // namespace

const char* encoderPixelFormat(EncoderPixels pixels) {
  return pixels == EncoderPixels::Argb ? "argb" : "yuv420p";
}

std::size_t encodedFrameBytes(EncoderPixels pixels, int width, int height) {
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  return pixels == EncoderPixels::Argb ? 4 * n : n + n / 2;
}

uint8_t eightBitCode(float channel) {
  const float v = channel == channel ? std::clamp(channel, 0.0f, 1.0f) : 0.0f;
  return static_cast<uint8_t>(std::lround(v * 255.0f));
}

YuvBlock yuvOfBlock(const uint8_t rgb[4][3]) {
  YuvBlock b{};
  int r = 0, g = 0, bl = 0;
  for (int i = 0; i < 4; ++i) {
    const int pr = rgb[i][0], pg = rgb[i][1], pb = rgb[i][2];
    b.y[i] = static_cast<uint8_t>(16 + ((kYr * pr + kYg * pg + kYb * pb + (1 << 14)) >> 15));
    r += pr;
    g += pg;
    bl += pb;
  }
  // The mean of four pixels: the sums over 4 * 2^15, rounded half up (>> floors negatives too).
  b.u = static_cast<uint8_t>(128 + ((kUr * r + kUg * g + kUb * bl + (1 << 16)) >> 17));
  b.v = static_cast<uint8_t>(128 + ((kVr * r + kVg * g + kVb * bl + (1 << 16)) >> 17));
  return b;
}

void packFrame(const PixelBuffer& frame, EncoderPixels pixels, int width, int height, uint8_t* out) {
  checkSize(frame, pixels, width, height);
  const auto w = static_cast<std::size_t>(frame.width());
  const A_long h = frame.height();
  if (pixels == EncoderPixels::Argb) {
    for (A_long y = 0; y < h; ++y) {
      uint8_t* o = out + static_cast<std::size_t>(y) * w * 4;
      if (frame.depth() == 8) {
        std::memcpy(o, frame.row(y), w * 4);
      } else {
        eightBitRow(frame, y, o);
      }
    }
    return;
  }
  const YuvPlanes planes = planesOf(out, width, height);
  std::vector<uint8_t> scratch(frame.depth() == 8 ? 0 : 2 * w * 4);
  auto rowOf = [&](A_long y, int slot) -> const uint8_t* {
    if (y >= h) return nullptr;
    if (frame.depth() == 8) return frame.row(y);
    uint8_t* row = scratch.data() + static_cast<std::size_t>(slot) * w * 4;
    eightBitRow(frame, y, row);
    return row;
  };
  for (A_long y = 0; y < height; y += 2) {
    yuvRowPair(rowOf(y, 0), rowOf(y + 1, 1), w, static_cast<std::size_t>(width), planes,
               static_cast<std::size_t>(y));
  }
}

std::vector<uint8_t> packFrameReference(const PixelBuffer& frame, EncoderPixels pixels, int width, int height) {
  checkSize(frame, pixels, width, height);
  std::vector<uint8_t> bytes(encodedFrameBytes(pixels, width, height));
  if (pixels == EncoderPixels::Argb) {
    uint8_t* o = bytes.data();
    for (A_long y = 0; y < frame.height(); ++y) {
      for (A_long x = 0; x < frame.width(); ++x) {
        const PF_PixelFloat p = frame.get(x, y);
        for (const float c : {p.alpha, p.red, p.green, p.blue}) *o++ = eightBitCode(c);
      }
    }
    return bytes;
  }
  const YuvPlanes planes = planesOf(bytes.data(), width, height);
  for (A_long y = 0; y < height; y += 2) {
    for (A_long x = 0; x < width; x += 2) {
      uint8_t rgb[4][3] = {};
      for (int i = 0; i < 4; ++i) {
        const A_long px = x + (i & 1), py = y + i / 2;
        if (px >= frame.width() || py >= frame.height()) continue;
        const PF_PixelFloat p = frame.get(px, py);
        rgb[i][0] = eightBitCode(p.red);
        rgb[i][1] = eightBitCode(p.green);
        rgb[i][2] = eightBitCode(p.blue);
      }
      putBlock(planes, static_cast<std::size_t>(x), static_cast<std::size_t>(y), yuvOfBlock(rgb));
    }
  }
  return bytes;
}

}  // namespace phosmira::cli
