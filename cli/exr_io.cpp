#include "cli/exr_io.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>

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

void writeExr(const std::string& path, const PixelBuffer& world) {
  const int width = world.width();
  const int height = world.height();
  std::vector<float> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const PF_PixelFloat p = world.get(x, y);
      float* o = rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      // EXR colour is associated with alpha: the effect's straight colour is premultiplied.
      o[0] = p.red * p.alpha;
      o[1] = p.green * p.alpha;
      o[2] = p.blue * p.alpha;
      o[3] = p.alpha;
    }
  }
  writeFileAtomically(path, [&](std::FILE* file) {
    try {
      Imf::Header header(width, height);
      header.compression() = Imf::ZIP_COMPRESSION;
      Imf::FrameBuffer frame;
      for (int c = 0; c < 4; ++c) {
        header.channels().insert(kChannels[c], Imf::Channel(Imf::FLOAT));
        frame.insert(kChannels[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(rgba.data() + c),
                                              4 * sizeof(float), 4 * sizeof(float) * static_cast<std::size_t>(width)));
      }
      FileStream stream(file, path);
      Imf::OutputFile out(stream, header);
      out.setFrameBuffer(frame);
      out.writePixels(height);
    } catch (const CliError&) {
      throw;
    } catch (const std::exception& e) {
      throw CliError("cannot write " + path + ": " + e.what());
    }
  });
}

}  // namespace phosmira::cli
