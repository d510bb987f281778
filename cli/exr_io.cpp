#include "cli/exr_io.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <vector>

#include "cli/atomic_file.h"
#include "cli/cli_error.h"

namespace phosmira::cli {
namespace {

using testhost::PixelBuffer;

// OpenEXR output into an already open file, so the file can be the temporary one that replaces
// the target only when complete.
class FileStream : public Imf::OStream {
 public:
  FileStream(std::FILE* file, const std::string& name) : Imf::OStream(name.c_str()), file_(file) {}
  void write(const char c[], int n) override {
    if (n > 0 && std::fwrite(c, 1, static_cast<std::size_t>(n), file_) != static_cast<std::size_t>(n)) {
      throw CliError(std::string("cannot write ") + fileName() + ": write failed");
    }
  }
  uint64_t tellp() override {
    const long at = std::ftell(file_);
    if (at < 0) throw CliError(std::string("cannot write ") + fileName() + ": cannot tell position");
    return static_cast<uint64_t>(at);
  }
  void seekp(uint64_t pos) override {
    if (std::fseek(file_, static_cast<long>(pos), SEEK_SET) != 0) {
      throw CliError(std::string("cannot write ") + fileName() + ": cannot seek");
    }
  }

 private:
  std::FILE* file_;
};

constexpr const char* kChannels[4] = {"R", "G", "B", "A"};

}  // namespace

namespace {

// Rows converted and handed to the library at a time: ZIP compression packs 16 rows a block, and
// a band of that height keeps the extra memory of a 4K frame to about 1 MB.
constexpr int kBandRows = 16;

// Rows y0 .. y0 + rows - 1 of the world as premultiplied RGBA floats.
void convertBand(const PixelBuffer& world, int y0, int rows, std::vector<float>& rgba) {
  const int width = world.width();
  float* o = rgba.data();
  for (int y = y0; y < y0 + rows; ++y) {
    const auto* in = reinterpret_cast<const PF_PixelFloat*>(world.row(y));
    for (int x = 0; x < width; ++x, o += 4) {
      const PF_PixelFloat p = world.depth() == 32 ? in[x] : world.get(x, y);
      // EXR colour is associated with alpha: the effect's straight colour is premultiplied.
      o[0] = p.red * p.alpha;
      o[1] = p.green * p.alpha;
      o[2] = p.blue * p.alpha;
      o[3] = p.alpha;
    }
  }
}

}  // namespace

void writeExr(const std::string& path, const PixelBuffer& world) {
  const int width = world.width();
  const int height = world.height();
  std::vector<float> band(static_cast<std::size_t>(width) * kBandRows * 4);
  writeFileAtomically(path, [&](std::FILE* file) {
    try {
      Imf::Header header(width, height);
      header.compression() = Imf::ZIP_COMPRESSION;
      for (int c = 0; c < 4; ++c) header.channels().insert(kChannels[c], Imf::Channel(Imf::FLOAT));
      FileStream stream(file, path);
      Imf::OutputFile out(stream, header);
      const std::size_t xStride = 4 * sizeof(float);
      const std::size_t yStride = xStride * static_cast<std::size_t>(width);
      for (int y0 = 0; y0 < height; y0 += kBandRows) {
        const int rows = std::min(kBandRows, height - y0);
        convertBand(world, y0, rows, band);
        // Slices are addressed by absolute row: the base is moved back to where row 0 would be.
        Imf::FrameBuffer frame;
        for (int c = 0; c < 4; ++c) {
          char* base = reinterpret_cast<char*>(band.data() + c) - static_cast<std::ptrdiff_t>(y0) * static_cast<std::ptrdiff_t>(yStride);
          frame.insert(kChannels[c], Imf::Slice(Imf::FLOAT, base, xStride, yStride));
        }
        out.setFrameBuffer(frame);
        out.writePixels(rows);
      }
    } catch (const CliError&) {
      throw;
    } catch (const std::exception& e) {
      throw CliError("cannot write " + path + ": " + e.what());
    }
  });
}

}  // namespace phosmira::cli
