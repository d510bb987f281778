// Reading a fuzz input as a sequence of choices, and handing it to readers that take file names.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace phosmira::fuzz {

// Takes values from the front of the input; once it is used up every value reads as 0.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  template <typename T>
  T value() {
    uint8_t bytes[sizeof(T)] = {};
    const size_t n = std::min(sizeof(T), size_ - pos_);
    if (n > 0) std::memcpy(bytes, data_ + pos_, n);
    pos_ += n;
    T v{};
    std::memcpy(&v, bytes, sizeof(T));
    return v;
  }
  // A whole number in [lo, hi].
  int64_t range(int64_t lo, int64_t hi) {
    const uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
    return lo + static_cast<int64_t>(value<uint32_t>() % span);
  }
  const uint8_t* rest() const { return data_ + pos_; }
  size_t restSize() const { return size_ - pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// An in-memory file holding the bytes, named /proc/self/fd/N, so that readers of file names read
// the input without touching the disk. One per process, rewritten for every input.
inline std::string asFile(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("fuzz-input", 0);
  if (fd < 0) return "/nonexistent";
  if (ftruncate(fd, 0) != 0) return "/nonexistent";
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) return "/nonexistent";
    done += static_cast<size_t>(n);
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace phosmira::fuzz
