// SVG documents as the renderer reads them for the "Path signal" layer: the XML, path data of
// every command, basic shapes, lengths and transform lists, nested groups.
#include <cstdint>
#include <string>

#include "cli/svg_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  phosmira::testhost::Layer layer;
  const phosmira::cli::SvgPathsResult r = phosmira::cli::parseSvgPaths(text, "fuzz.svg", layer);
  // A document that loads gives paths whose vertices the host can hold.
  if (r.error.empty() && r.masks + r.shapePaths == 0) __builtin_trap();
  return 0;
}
