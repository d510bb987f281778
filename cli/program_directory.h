// Where the running program lies: the effect module and the picture reader library are found in
// ../lib beside it.
#pragma once

#include <filesystem>
#include <system_error>

namespace phosmira::cli {

inline std::filesystem::path programDirectory() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path(".") : self.parent_path();
}

}  // namespace phosmira::cli
