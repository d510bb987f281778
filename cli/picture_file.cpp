/*
 * Passes probing and reading on to two entry points of a shared library. The first request loads
 * the library, and call turns an entry's status and message into either a result or a CliError.
 */
#include "cli/picture_file.h"

#include <dlfcn.h>

#include <array>
#include <filesystem>

#include "cli/cli_error.h"
#include "cli/picture_reader/picture_reader_entry.h"
#include "cli/program_directory.h"

namespace phosmira::cli {
namespace {

struct PictureReader {
  PhosmiraProbePicture probe = nullptr;
  PhosmiraReadPicture read = nullptr;
};

// Loaded once and kept for the life of the process: the library's own state (its format
// plug-ins, caches) must outlive every reader thread.
PictureReader loadPictureReader() {
  // The copy in the lib directory beside the program's own is preferred; the bare name after it
  // goes through the system's library search.
  const std::filesystem::path beside = programDirectory() / ".." / "lib" / kPictureReaderLibrary;
  void* handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) handle = dlopen(kPictureReaderLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    throw CliError(std::string("cannot load the picture reader ") + kPictureReaderLibrary + ": " +
                   (why ? why : "not found"));
  }
  PictureReader reader;
  reader.probe = reinterpret_cast<PhosmiraProbePicture>(dlsym(handle, "phosmira_probe_picture"));
  reader.read = reinterpret_cast<PhosmiraReadPicture>(dlsym(handle, "phosmira_read_picture"));
  if (!reader.probe || !reader.read) {
    throw CliError(std::string("cannot load the picture reader ") + kPictureReaderLibrary +
                   ": its entry points are missing");
  }
  return reader;
}

const PictureReader& pictureReader() {
  // Initialisation of a local static is thread-safe, and if loading throws, the next call tries
  // again.
  static const PictureReader reader = loadPictureReader();
  return reader;
}

template <class Result, class Entry>
Result call(Entry entry, const std::string& path) {
  // Result and message start zeroed, so the message is a valid empty string even if the entry
  // writes none. A nonzero return means failure.
  Result result{};
  std::array<char, 1024> message{};
  if (entry(path.c_str(), &result, message.data(), message.size()) != 0) throw CliError(message.data());
  return result;
}

}  // namespace

PictureInfo probePicture(const std::string& path) { return call<PictureInfo>(pictureReader().probe, path); }

testhost::PixelBuffer readPicture(const std::string& path) {
  return call<testhost::PixelBuffer>(pictureReader().read, path);
}

}  // namespace phosmira::cli
