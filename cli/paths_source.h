// The "Path signal" source from an SVG file: each SVG path becomes a mask of a layer, groups with
// transforms become its shape content (cli/svg_paths.h); the layer is placed as a host places new
// footage, its viewport centred in the composition at 100 %.
#pragma once

#include <string>
#include <vector>

#include "testhost/reference_host.h"

namespace phosmira::cli {

struct PathsDrawing {
  testhost::Layer layer;  // its layer-to-world matrix puts the viewport at (0, 0)
  double width = 0.0;     // the viewport, the layer's size in pixels
  double height = 0.0;
  std::vector<std::string> notes;  // what the file holds that is not drawn, one line each
};

// Reads the SVG file. Throws CliError naming the file when it cannot be used.
PathsDrawing loadPathsDrawing(const std::string& svgPath);

// Moves the drawing so that its viewport's centre is the composition's centre.
void centreDrawing(PathsDrawing& drawing, A_long compWidth, A_long compHeight);

}  // namespace phosmira::cli
