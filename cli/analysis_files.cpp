/*
 * Writes analysis rasters to disk, floats as PFM and bytes as binary PGM. Both writers check the
 * raster against its stated size before any file is opened, then pass writeFileAtomically a
 * callback that writes the header and the pixels. A short write throws out of that callback.
 */
#include "cli/analysis_files.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "cli/atomic_file.h"
#include "cli/cli_error.h"

namespace phosmira::cli {
namespace {

// Sizes below 1 are refused first, so the casts never see a negative number.
void checkSize(const std::string& path, std::size_t count, int32_t width, int32_t height) {
  if (width < 1 || height < 1 ||
      count != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    throw CliError("cannot write " + path + ": the raster is empty or does not match its size",
                   kExitRenderFailed);
  }
}

void writeAll(std::FILE* file, const void* data, std::size_t bytes) {
  if (bytes && std::fwrite(data, 1, bytes, file) != bytes) throw CliError("write failed");
}

}  // namespace

void writePfm(const std::string& path, const std::vector<float>& values, int32_t width, int32_t height) {
  checkSize(path, values.size(), width, height);
  writeFileAtomically(path, [&](std::FILE* file) {
    const std::string header = "Pf\n" + std::to_string(width) + " " + std::to_string(height) + "\n-1.0\n";
    writeAll(file, header.data(), header.size());
    std::vector<float> row(static_cast<std::size_t>(width));
    // PFM stores the bottom row first, so the rows are written in reverse.
    for (int32_t y = height - 1; y >= 0; --y) {
      std::memcpy(row.data(), values.data() + static_cast<std::size_t>(y) * width, row.size() * sizeof(float));
      // The -1.0 in the header declares little-endian floats, so a big-endian machine has to swap
      // each one.
      if constexpr (std::endian::native == std::endian::big) {
        for (float& v : row) {
          uint32_t u;
          std::memcpy(&u, &v, 4);
          u = __builtin_bswap32(u);
          std::memcpy(&v, &u, 4);
        }
      }
      writeAll(file, row.data(), row.size() * sizeof(float));
    }
  });
}

void writePgm(const std::string& path, const std::vector<uint8_t>& values, int32_t width, int32_t height) {
  checkSize(path, values.size(), width, height);
  // A raster with no value above 1 is taken as a mask and its ones become 255, as they would
  // otherwise look black.
  const bool mask = std::all_of(values.begin(), values.end(), [](uint8_t v) { return v <= 1; });
  writeFileAtomically(path, [&](std::FILE* file) {
    const std::string header = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    writeAll(file, header.data(), header.size());
    if (!mask) {
      writeAll(file, values.data(), values.size());
      return;
    }
    std::vector<uint8_t> stretched(values.size());
    std::transform(values.begin(), values.end(), stretched.begin(), [](uint8_t v) { return v ? 255 : 0; });
    writeAll(file, stretched.data(), stretched.size());
  });
}

}  // namespace phosmira::cli
