#include "cli/png_io.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "cli/atomic_file.h"
#include "cli/cli_error.h"

namespace phosmira::cli {
namespace {

using testhost::PixelBuffer;

// State that must survive a longjmp out of libpng: kept on the heap, reached through a pointer
// that is never changed after setjmp.
struct PngState {
  std::string message;
};

void onError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  if (state) state->message = message ? message : "damaged file";
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

struct Encoded {
  std::vector<uint8_t> bytes;
  int channels = 3;
};

// A channel as a PNG sample, the literal formula: clamped to [0, 1] (NaN as 0) and rounded to
// the nearest of 255 or 65535 steps.
uint32_t sampleOf(float channel, double maxValue) {
  const float v = channel == channel ? std::clamp(channel, 0.0f, 1.0f) : 0.0f;
  return static_cast<uint32_t>(std::lround(v * maxValue));
}

// Reads a world's pixels row by row in its own depth, handing each pixel's channels (alpha
// first, as stored) to take(x, alpha, red, green, blue) as floats or integer codes.
template <class Channel, class Take>
void forEachPixel(const PixelBuffer& world, Take&& take) {
  for (A_long y = 0; y < world.height(); ++y) {
    const auto* p = reinterpret_cast<const Channel*>(world.row(y));
    for (A_long x = 0; x < world.width(); ++x, p += 4) take(p[0], p[1], p[2], p[3]);
  }
}

// PNG samples of every code an 8- or 16-bit world can hold, by the literal formula, and whether
// that code as alpha counts as opaque; integer worlds are encoded by lookup, exactly.
struct CodeTable {
  std::vector<uint16_t> sample;
  std::vector<uint8_t> opaque;
  CodeTable(int depth, double maxValue) {
    const uint32_t codes = depth == 8 ? 256u : 65536u;
    const float white = depth == 8 ? 255.0f : static_cast<float>(PF_MAX_CHAN16);
    sample.resize(codes);
    opaque.resize(codes);
    for (uint32_t c = 0; c < codes; ++c) {
      const float v = static_cast<float>(c) / white;  // as the world reads it
      sample[c] = static_cast<uint16_t>(sampleOf(v, maxValue));
      opaque[c] = v >= 1.0f;
    }
  }
};

// The table of a world depth (8 or 16) and sample size (8 or 16 bits), built once per run.
const CodeTable& codeTable(int depth, int bits) {
  if (depth == 8) {
    static const CodeTable to8(8, 255.0), to16(8, 65535.0);
    return bits == 16 ? to16 : to8;
  }
  static const CodeTable to8(16, 255.0), to16(16, 65535.0);
  return bits == 16 ? to16 : to8;
}

void putSample(uint8_t*& o, uint32_t q, int bits) {
  if (bits == 16) {
    *o++ = static_cast<uint8_t>(q >> 8);
    *o++ = static_cast<uint8_t>(q & 0xFF);
  } else {
    *o++ = static_cast<uint8_t>(q);
  }
}

template <class Channel, class Sample, class Opaque>
Encoded encodeWith(const PixelBuffer& world, int bits, Sample&& sample, Opaque&& isOpaque) {
  bool opaque = true;
  forEachPixel<Channel>(world, [&](Channel a, Channel, Channel, Channel) { opaque = opaque && isOpaque(a); });
  Encoded out;
  out.channels = opaque ? 3 : 4;
  out.bytes.resize(static_cast<std::size_t>(world.width()) * static_cast<std::size_t>(world.height()) *
                   static_cast<std::size_t>(out.channels) * static_cast<std::size_t>(bits / 8));
  uint8_t* o = out.bytes.data();
  forEachPixel<Channel>(world, [&](Channel a, Channel r, Channel g, Channel b) {
    putSample(o, sample(r), bits);
    putSample(o, sample(g), bits);
    putSample(o, sample(b), bits);
    if (!opaque) putSample(o, sample(a), bits);
  });
  return out;
}

// An 8-bit world as 8-bit samples: every code is its own sample (the table is the identity), so
// the rows are the world's bytes without alpha, reordered; alpha is kept only when some pixel is
// not opaque.
Encoded encode8To8(const PixelBuffer& world) {
  const auto width = static_cast<std::size_t>(world.width());
  const auto height = static_cast<std::size_t>(world.height());
  bool opaque = true;
  for (std::size_t y = 0; y < height && opaque; ++y) {
    const uint8_t* p = world.row(static_cast<A_long>(y));
    uint8_t all = 255;
    for (std::size_t x = 0; x < width; ++x) all &= p[4 * x];
    opaque = all == 255;
  }
  Encoded out;
  out.channels = opaque ? 3 : 4;
  out.bytes.resize(width * height * static_cast<std::size_t>(out.channels));
  uint8_t* o = out.bytes.data();
  for (std::size_t y = 0; y < height; ++y) {
    const uint8_t* p = world.row(static_cast<A_long>(y));
    if (opaque) {
      for (std::size_t x = 0; x < width; ++x, o += 3) {
        o[0] = p[4 * x + 1];
        o[1] = p[4 * x + 2];
        o[2] = p[4 * x + 3];
      }
    } else {
      for (std::size_t x = 0; x < width; ++x, o += 4) {
        o[0] = p[4 * x + 1];
        o[1] = p[4 * x + 2];
        o[2] = p[4 * x + 3];
        o[3] = p[4 * x];
      }
    }
  }
  return out;
}

}  // namespace

// The world as PNG rows: 8 or 16 bits (big-endian, as PNG stores them), RGB when every pixel is
// opaque, else RGBA. Typed loops per depth; the same bytes as encodePngRowsReference.
std::vector<uint8_t> encodePngRows(const PixelBuffer& world, int bits, int* channels) {
  const double maxValue = bits == 16 ? 65535.0 : 255.0;
  Encoded out;
  if (world.depth() == 32) {
    out = encodeWith<float>(world, bits, [&](float v) { return sampleOf(v, maxValue); },
                            [](float a) { return !(a < 1.0f); });
  } else {
    if (world.depth() == 8 && bits == 8) {
      out = encode8To8(world);
      if (channels) *channels = out.channels;
      return std::move(out.bytes);
    }
    const CodeTable& table = codeTable(world.depth(), bits);
    auto sample = [&](auto code) { return uint32_t{table.sample[code]}; };
    auto isOpaque = [&](auto code) { return table.opaque[code] != 0; };
    out = world.depth() == 8 ? encodeWith<uint8_t>(world, bits, sample, isOpaque)
                             : encodeWith<uint16_t>(world, bits, sample, isOpaque);
  }
  if (channels) *channels = out.channels;
  return std::move(out.bytes);
}

// The literal encoding, pixel by pixel through the world's generic reader: the reference the
// typed loops are tested against.
std::vector<uint8_t> encodePngRowsReference(const PixelBuffer& world, int bits, int* channels) {
  bool opaque = true;
  for (A_long y = 0; y < world.height() && opaque; ++y) {
    for (A_long x = 0; x < world.width(); ++x) {
      if (world.get(x, y).alpha < 1.0f) {
        opaque = false;
        break;
      }
    }
  }
  const int count = opaque ? 3 : 4;
  std::vector<uint8_t> bytes(static_cast<std::size_t>(world.width()) * world.height() * count * (bits / 8));
  uint8_t* o = bytes.data();
  const double maxValue = bits == 16 ? 65535.0 : 255.0;
  for (A_long y = 0; y < world.height(); ++y) {
    for (A_long x = 0; x < world.width(); ++x) {
      const PF_PixelFloat p = world.get(x, y);
      const float values[4] = {p.red, p.green, p.blue, p.alpha};
      for (int c = 0; c < count; ++c) putSample(o, sampleOf(values[c], maxValue), bits);
    }
  }
  if (channels) *channels = count;
  return bytes;
}

namespace {

// Writes encoded rows to an open file; false with message set on any libpng error.
bool writeRows(std::FILE* file, const Encoded* encoded, png_uint_32 width, png_uint_32 height,
               int bits, int compression, PngState* state) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state, onError, onWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, bits,
               encoded->channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // One fixed filter: a rendered frame is mostly black, where filtering gains nothing and the
  // search over filters costs more than the compression.
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_compression_level(png, compression);
  png_set_compression_strategy(png, Z_RLE);
  png_write_info(png, info);
  const std::size_t rowBytes = static_cast<std::size_t>(width) * encoded->channels * (bits / 8);
  for (png_uint_32 y = 0; y < height; ++y) {
    png_write_row(png, encoded->bytes.data() + y * rowBytes);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

void writePng(const std::string& path, const PixelBuffer& world, int bits, int compression) {
  if (bits != 8 && bits != 16) throw CliError("PNG files are written with 8 or 16 bits per channel");
  if (compression < 0 || compression > 9) throw CliError("PNG compression is a level from 0 to 9");
  if (world.empty()) throw CliError("cannot write " + path + ": the frame is empty", kExitRenderFailed);
  Encoded encoded;
  encoded.bytes = encodePngRows(world, bits, &encoded.channels);
  writeFileAtomically(path, [&](std::FILE* file) {
    auto state = std::make_unique<PngState>();
    if (!writeRows(file, &encoded, static_cast<png_uint_32>(world.width()),
                   static_cast<png_uint_32>(world.height()), bits, compression, state.get())) {
      throw CliError("cannot write " + path + ": " + (state->message.empty() ? "PNG error" : state->message));
    }
  });
}

}  // namespace phosmira::cli
