/*
 * Writes a file under a temporary name in the target's directory, then renames it onto the target.
 * writeFileAtomically prepares the directory and the name, a TemporaryFile owns the stream and the
 * path, and the caller's function supplies the bytes. The order is open, write, close, rename,
 * release: leaving before the release, also by an exception, lets the destructor close and remove
 * the temporary file.
 */
#include "cli/atomic_file.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "cli/cli_error.h"
#include "cli/interrupt.h"

namespace phosmira::cli {
namespace {

std::atomic<unsigned> gTemporaryCounter{0};

// Removes the temporary file unless released.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path)
      : path_(std::move(path)), registered_(std::make_unique<RegisteredTemporaryFile>(path_)) {}
  ~TemporaryFile() {
    if (file_) std::fclose(file_);
    if (!path_.empty()) std::remove(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  std::FILE* open() { return file_ = std::fopen(path_.c_str(), "wb"); }
  // Flushes and closes; false when the data did not reach the file.
  bool close() {
    // A write that failed earlier leaves the stream's error flag set even when this flush
    // succeeds, so both are tested.
    const bool ok = std::fflush(file_) == 0 && std::ferror(file_) == 0;
    const bool closed = std::fclose(file_) == 0;
    // Keeps the destructor from closing the stream a second time.
    file_ = nullptr;
    return ok && closed;
  }
  void release() {
    path_.clear();
    registered_.reset();
  }
  const std::string& path() const { return path_; }

 private:
  // Must stay declared before registered_, whose initialiser reads it.
  std::string path_;
  std::unique_ptr<RegisteredTemporaryFile> registered_;
  std::FILE* file_ = nullptr;
};

}  // namespace

void writeFileAtomically(const std::string& path, const std::function<void(std::FILE*)>& write) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  std::error_code ec;
  if (target.has_parent_path() && !fs::exists(target.parent_path(), ec)) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) throw CliError("cannot create directory " + target.parent_path().string() + ": " + ec.message());
  }
  if (fs::is_directory(target, ec)) throw CliError("cannot write " + path + ": it is a directory");

  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string name(".");
  name += target.filename().string();
  // With process id 4711 and counter 0, "out/a.png" gets "out/.a.png.tmp-4711-0"; the counter
  // separates writes within one process.
  name += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(gTemporaryCounter.fetch_add(1));
  TemporaryFile temporary((dir / name).string());
  std::FILE* file = temporary.open();
  if (!file) throw CliError("cannot write " + path + ": " + std::strerror(errno));
  write(file);
  if (!temporary.close()) throw CliError("cannot write " + path + ": " + std::strerror(errno));
  if (std::rename(temporary.path().c_str(), path.c_str()) != 0) {
    throw CliError("cannot write " + path + ": " + std::strerror(errno));
  }
  temporary.release();
}

}  // namespace phosmira::cli
