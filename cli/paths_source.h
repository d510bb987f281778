// The "Path signal" source from an SVG file: each SVG path becomes a mask of a layer, groups with
// transforms become its shape content (cli/svg_paths.h).
#pragma once

#include <string>

#include "testhost/reference_host.h"

namespace phosmira::cli {

// Adds a layer built from the SVG file to the composition and returns its id. Throws CliError
// naming the file when it cannot be used.
AEGP_LayerIDVal addPathsLayer(testhost::Composition& comp, const std::string& svgPath);

}  // namespace phosmira::cli
