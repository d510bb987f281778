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

// A channel as a PNG sample, the literal formula: clamped to [0, 1] (NaN as 0) and rounded to
// the nearest of 255 or 65535 steps.
uint32_t sampleOf(float channel, double maxValue) {
  const float v = channel == channel ? std::clamp(channel, 0.0f, 1.0f) : 0.0f;
  return static_cast<uint32_t>(std::lround(v * maxValue));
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

// The world's rows as PNG rows, one at a time, by typed loops per depth: the writer needs no
// frame-sized buffer. Whether alpha is stored is decided once, from every pixel.
class PngRowEncoder {
 public:
  PngRowEncoder(const PixelBuffer& world, int bits) : world_(world), bits_(bits) {
    const auto width = static_cast<std::size_t>(world.width());
    bool opaque = true;
    for (A_long y = 0; y < world.height() && opaque; ++y) {
      const uint8_t* p = world.row(y);
      if (world.depth() == 8) {
        uint8_t all = 255;
        for (std::size_t x = 0; x < width; ++x) all &= p[4 * x];
        opaque = all == 255;
      } else if (world.depth() == 16) {
        const CodeTable& table = codeTable(16, bits);
        for (std::size_t x = 0; x < width && opaque; ++x) opaque = table.opaque[channelAt<uint16_t>(p, x, 0)] != 0;
      } else {
        for (std::size_t x = 0; x < width && opaque; ++x) opaque = !(channelAt<float>(p, x, 0) < 1.0f);
      }
    }
    channels_ = opaque ? 3 : 4;
  }

  int channels() const { return channels_; }
  std::size_t rowBytes() const {
    return static_cast<std::size_t>(world_.width()) * static_cast<std::size_t>(channels_) *
           static_cast<std::size_t>(bits_ / 8);
  }

  void encode(A_long y, uint8_t* o) const {
    const uint8_t* p = world_.row(y);
    const auto width = static_cast<std::size_t>(world_.width());
    const bool alpha = channels_ == 4;
    if (world_.depth() == 8 && bits_ == 8) {
      // Every 8-bit code is its own sample: the row is the world's bytes reordered.
      for (std::size_t x = 0; x < width; ++x, o += channels_) {
        o[0] = p[4 * x + 1];
        o[1] = p[4 * x + 2];
        o[2] = p[4 * x + 3];
        if (alpha) o[3] = p[4 * x];
      }
    } else if (world_.depth() == 32) {
      const double maxValue = bits_ == 16 ? 65535.0 : 255.0;
      for (std::size_t x = 0; x < width; ++x) {
        for (int c : {1, 2, 3}) putSample(o, sampleOf(channelAt<float>(p, x, c), maxValue), bits_);
        if (alpha) putSample(o, sampleOf(channelAt<float>(p, x, 0), maxValue), bits_);
      }
    } else {
      const CodeTable& table = codeTable(world_.depth(), bits_);
      auto code = [&](std::size_t x, int c) {
        return world_.depth() == 8 ? uint32_t{p[4 * x + static_cast<std::size_t>(c)]}
                                   : uint32_t{channelAt<uint16_t>(p, x, c)};
      };
      for (std::size_t x = 0; x < width; ++x) {
        for (int c : {1, 2, 3}) putSample(o, table.sample[code(x, c)], bits_);
        if (alpha) putSample(o, table.sample[code(x, 0)], bits_);
      }
    }
  }

 private:
  // Channel c (0 alpha, 1 red, 2 green, 3 blue) of pixel x of a row, read byte-wise: a host's
  // row length need not keep pixels aligned.
  template <class Channel>
  static Channel channelAt(const uint8_t* row, std::size_t x, int c) {
    Channel v;
    std::memcpy(&v, row + (4 * x + static_cast<std::size_t>(c)) * sizeof(Channel), sizeof(Channel));
    return v;
  }

  const PixelBuffer& world_;
  int bits_;
  int channels_ = 3;
};

}  // namespace

// The world as PNG rows: 8 or 16 bits (big-endian, as PNG stores them), RGB when every pixel is
// opaque, else RGBA; the rows the writer compresses, the same bytes as encodePngRowsReference.
std::vector<uint8_t> encodePngRows(const PixelBuffer& world, int bits, int* channels) {
  const PngRowEncoder encoder(world, bits);
  std::vector<uint8_t> bytes(encoder.rowBytes() * static_cast<std::size_t>(world.height()));
  for (A_long y = 0; y < world.height(); ++y) encoder.encode(y, bytes.data() + static_cast<std::size_t>(y) * encoder.rowBytes());
  if (channels) *channels = encoder.channels();
  return bytes;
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

// Writes the encoder's rows to an open file through row, a buffer of one encoded row that the
// caller owns (nothing with a destructor lives between setjmp and libpng's longjmp); false with
// the message set on any libpng error.
bool writeRows(std::FILE* file, const PngRowEncoder* encoder, uint8_t* row, png_uint_32 width, png_uint_32 height,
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
               encoder->channels() == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // One fixed filter: a rendered frame is mostly black, where filtering gains nothing and the
  // search over filters costs more than the compression.
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_compression_level(png, compression);
  png_set_compression_strategy(png, Z_RLE);
  png_write_info(png, info);
  for (png_uint_32 y = 0; y < height; ++y) {
    encoder->encode(static_cast<A_long>(y), row);
    png_write_row(png, row);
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
  const PngRowEncoder encoder(world, bits);
  std::vector<uint8_t> row(encoder.rowBytes());
  writeFileAtomically(path, [&](std::FILE* file) {
    auto state = std::make_unique<PngState>();
    if (!writeRows(file, &encoder, row.data(), static_cast<png_uint_32>(world.width()),
                   static_cast<png_uint_32>(world.height()), bits, compression, state.get())) {
      throw CliError("cannot write " + path + ": " + (state->message.empty() ? "PNG error" : state->message));
    }
  });
}

}  // namespace phosmira::cli
