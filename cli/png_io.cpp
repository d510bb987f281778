#include "cli/png_io.h"

#include <png.h>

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

// The world as PNG rows: 8 or 16 bits (big-endian, as PNG stores them), RGB or RGBA.
Encoded encode(const PixelBuffer& world, int bits) {
  bool opaque = true;
  for (A_long y = 0; y < world.height() && opaque; ++y) {
    for (A_long x = 0; x < world.width(); ++x) {
      if (world.get(x, y).alpha < 1.0f) {
        opaque = false;
        break;
      }
    }
  }
  Encoded out;
  out.channels = opaque ? 3 : 4;
  const int bytesPerChannel = bits / 8;
  out.bytes.resize(static_cast<std::size_t>(world.width()) * world.height() * out.channels * bytesPerChannel);
  uint8_t* o = out.bytes.data();
  const double maxValue = bits == 16 ? 65535.0 : 255.0;
  for (A_long y = 0; y < world.height(); ++y) {
    for (A_long x = 0; x < world.width(); ++x) {
      const PF_PixelFloat p = world.get(x, y);
      const float channels[4] = {p.red, p.green, p.blue, p.alpha};
      for (int c = 0; c < out.channels; ++c) {
        const float v = channels[c] == channels[c] ? std::clamp(channels[c], 0.0f, 1.0f) : 0.0f;
        const auto q = static_cast<uint32_t>(std::lround(v * maxValue));
        if (bits == 16) {
          *o++ = static_cast<uint8_t>(q >> 8);
          *o++ = static_cast<uint8_t>(q & 0xFF);
        } else {
          *o++ = static_cast<uint8_t>(q);
        }
      }
    }
  }
  return out;
}

// Writes encoded rows to an open file; false with message set on any libpng error.
bool writeRows(std::FILE* file, const Encoded* encoded, png_uint_32 width, png_uint_32 height,
               int bits, PngState* state) {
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

void writePng(const std::string& path, const PixelBuffer& world, int bits) {
  if (bits != 8 && bits != 16) throw CliError("PNG files are written with 8 or 16 bits per channel");
  if (world.empty()) throw CliError("cannot write " + path + ": the frame is empty", kExitRenderFailed);
  const Encoded encoded = encode(world, bits);
  writeFileAtomically(path, [&](std::FILE* file) {
    auto state = std::make_unique<PngState>();
    if (!writeRows(file, &encoded, static_cast<png_uint_32>(world.width()),
                   static_cast<png_uint_32>(world.height()), bits, state.get())) {
      throw CliError("cannot write " + path + ": " + (state->message.empty() ? "PNG error" : state->message));
    }
  });
}

}  // namespace phosmira::cli
