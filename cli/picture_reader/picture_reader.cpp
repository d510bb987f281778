// The picture reader library: pictures in every format OpenImageIO reads, as host pixel worlds.
// OpenImageIO brings a few hundred shared libraries whose loading costs a quarter of a second,
// so the renderer loads this library only when it first reads a picture (cli/picture_file.cpp)
// and calls it through the two C entry points below.
#include "cli/picture_reader/picture_reader_entry.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <memory>
#include <type_traits>
#include <vector>

#include "cli/cli_error.h"
#include "cli/picture_file.h"

namespace phosmira::cli {
namespace {

using OIIO::ImageInput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;

// The PNG library inside OpenImageIO prints its errors on stderr itself, before OpenImageIO
// reports them; the renderer reports a bad file in one line of its own, so stderr points to
// /dev/null while the library reads (one reader at a time).
class QuietStderr {
 public:
  QuietStderr() : lock_(mutex()) {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStderr() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  std::lock_guard<std::mutex> lock_;
  int saved_ = -1;
};

[[noreturn]] void fail(const std::string& path, const std::string& why) {
  throw CliError("cannot read picture " + path + ": " + why);
}

// The reader of a picture: file formats keep their stored (unassociated) colour, so that a PNG
// with alpha reads the same values as before and as other formats.
std::unique_ptr<ImageInput> openPicture(const std::string& path) {
  if (FILE* probe = std::fopen(path.c_str(), "rb")) {
    std::fclose(probe);
  } else {
    fail(path, std::strerror(errno));
  }
  ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  QuietStderr quiet;
  auto in = ImageInput::open(path, &config);
  if (!in) {
    std::string message = OIIO::geterror();
    if (message.empty()) message = "not a picture file this program reads";
    // The library's messages can span several lines; the first one names the cause.
    message = message.substr(0, message.find('\n'));
    if (message.find("could not find a format reader") != std::string::npos) {
      message = "not a picture in a format this program reads";
    }
    fail(path, message);
  }
  return in;
}

// The reader's report of a damaged file as one line: its first line, without the file name the
// reader adds at the end (the message names the file already).
std::string damage(std::string message) {
  message = message.substr(0, message.find('\n'));
  if (const std::size_t named = message.rfind(" (\""); named != std::string::npos && message.back() == ')') {
    message.erase(named);
  }
  return message.empty() ? "damaged file" : "damaged file (" + message + ")";
}

int depthOf(const ImageSpec& spec) {
  const TypeDesc::BASETYPE base = static_cast<TypeDesc::BASETYPE>(spec.format.basetype);
  if (base == TypeDesc::UINT8 || base == TypeDesc::INT8) return 8;
  if (base == TypeDesc::UINT16 || base == TypeDesc::INT16) return 16;
  return 32;
}

// The size as shown: orientations 5 to 8 turn the picture a quarter.
PictureInfo checkedInfo(const std::string& path, const ImageSpec& spec) {
  if (spec.width < 1 || spec.height < 1 || spec.nchannels < 1) fail(path, "empty picture");
  checkPictureSides(path, spec.width, spec.height);
  const bool turned = spec.get_int_attribute("Orientation", 1) >= 5 && spec.get_int_attribute("Orientation", 1) <= 8;
  return turned ? PictureInfo{spec.height, spec.width, depthOf(spec)} : PictureInfo{spec.width, spec.height, depthOf(spec)};
}

PictureInfo probePictureFile(const std::string& path) {
  auto in = openPicture(path);
  return checkedInfo(path, in->spec());
}

// The picture's values (channels interleaved, rows top to bottom) as a viewer shows them: turned
// or mirrored as its "Orientation" (the EXIF tag of phone photos) says. width and height become
// the shown picture's. False when the reader failed.
template <class Value>
bool readShownValues(ImageInput& in, TypeDesc type, std::vector<Value>& values, int& width, int& height) {
  const ImageSpec& spec = in.spec();
  values.resize(static_cast<std::size_t>(spec.width) * static_cast<std::size_t>(spec.height) *
                static_cast<std::size_t>(spec.nchannels));
  if (!in.read_image(0, 0, 0, spec.nchannels, type, values.data())) return false;
  width = spec.width;
  height = spec.height;
  const int orientation = spec.get_int_attribute("Orientation", 1);
  if (orientation < 2 || orientation > 8) return true;
  ImageSpec stored(spec.width, spec.height, spec.nchannels, type);
  stored.attribute("Orientation", orientation);
  const OIIO::ImageBuf file(stored, values.data());
  const OIIO::ImageBuf shown = OIIO::ImageBufAlgo::reorient(file);
  if (shown.has_error()) return false;
  width = shown.spec().width;
  height = shown.spec().height;
  std::vector<Value> turned(values.size());
  if (!shown.get_pixels(shown.roi(), type, turned.data())) return false;
  values.swap(turned);
  return true;
}

testhost::PixelBuffer readPictureFile(const std::string& path) {
  auto in = openPicture(path);
  const ImageSpec spec = in->spec();
  const PictureInfo info = checkedInfo(path, spec);
  const int channels = spec.nchannels;
  // Which file channel feeds red, green, blue and alpha; -1 for none.
  const bool grey = channels <= 2;
  const int alphaChannel = spec.alpha_channel >= 0 ? spec.alpha_channel : (channels == 2 || channels >= 4 ? (grey ? 1 : 3) : -1);
  const int source[4] = {0, grey ? 0 : 1, grey ? 0 : 2, alphaChannel};

  testhost::PixelBuffer world;
  // Reads the values as type and writes each channel into the world with convert.
  auto read = [&](auto* tag, TypeDesc type, auto convert) {
    std::vector<std::remove_pointer_t<decltype(tag)>> values;
    int width = 0, height = 0;
    if (!readShownValues(*in, type, values, width, height)) return false;
    world = testhost::PixelBuffer(width, height, info.depth);
    for (A_long y = 0; y < height; ++y) {
      for (A_long x = 0; x < width; ++x) {
        const auto* p = values.data() + (static_cast<std::size_t>(y) * width + x) * channels;
        uint8_t* out = world.row(y) + static_cast<std::size_t>(x) * testhost::bytesPerPixel(info.depth);
        // The world is alpha first: ARGB.
        for (int c = 0; c < 4; ++c) {
          const int target = c == 3 ? 0 : c + 1;
          convert(source[c] >= 0 ? &p[source[c]] : nullptr, out, target);
        }
      }
    }
    return true;
  };
  bool ok = false;
  QuietStderr quiet;
  if (info.depth == 8) {
    ok = read(static_cast<uint8_t*>(nullptr), TypeDesc::UINT8,
              [](const uint8_t* v, uint8_t* out, int c) { out[c] = v ? *v : 255; });
  } else if (info.depth == 16) {
    ok = read(static_cast<uint16_t*>(nullptr), TypeDesc::UINT16, [](const uint16_t* v, uint8_t* out, int c) {
      const uint32_t file = v ? *v : 65535u;
      const auto host = static_cast<uint16_t>((file * PF_MAX_CHAN16 + 32767u) / 65535u);
      std::memcpy(out + 2 * c, &host, 2);
    });
  } else {
    ok = read(static_cast<float*>(nullptr), TypeDesc::FLOAT, [](const float* v, uint8_t* out, int c) {
      const float f = v ? *v : 1.0f;
      std::memcpy(out + 4 * c, &f, 4);
    });
  }
  // Some readers fill what a damaged file lacks and still report success (a JPEG cut short is
  // grey below the cut): anything the reader reported makes the file unusable.
  if (!ok || in->has_error()) fail(path, damage(in->geterror()));
  return world;
}

// Runs one reading step; a failure's message goes to the caller's buffer, cut to its size.
template <class Step>
int guarded(char* message, std::size_t size, Step&& step) {
  auto report = [&](const char* text) {
    if (message && size > 0) {
      std::strncpy(message, text, size - 1);
      message[size - 1] = '\0';
    }
    return 1;
  };
  try {
    step();
    return 0;
  } catch (const std::exception& e) {
    return report(e.what());
  } catch (...) {
    return report("cannot read picture: unknown failure");
  }
}

}  // namespace
}  // namespace phosmira::cli

extern "C" int phosmira_probe_picture(const char* path, phosmira::cli::PictureInfo* info, char* message,
                                      std::size_t messageSize) {
  return phosmira::cli::guarded(message, messageSize, [&] { *info = phosmira::cli::probePictureFile(path); });
}

extern "C" int phosmira_read_picture(const char* path, phosmira::testhost::PixelBuffer* world, char* message,
                                     std::size_t messageSize) {
  return phosmira::cli::guarded(message, messageSize, [&] { *world = phosmira::cli::readPictureFile(path); });
}
