#include "cli/paths_source.h"

#include "cli/cli_error.h"
#include "cli/svg_paths.h"

namespace phosmira::cli {

PathsDrawing loadPathsDrawing(const std::string& svgPath) {
  PathsDrawing drawing;
  drawing.layer.name = svgPath;
  SvgPathsResult result = loadSvgPaths(svgPath, drawing.layer);
  if (!result.error.empty()) throw CliError(result.error);
  drawing.width = result.width;
  drawing.height = result.height;
  drawing.notes = std::move(result.notes);
  return drawing;
}

void centreDrawing(PathsDrawing& drawing, A_long compWidth, A_long compHeight) {
  // A vector layer is not tied to the pixel grid: its centre lands on the composition's exactly.
  drawing.layer.layerToWorld.mat[3][0] += 0.5 * (static_cast<double>(compWidth) - drawing.width);
  drawing.layer.layerToWorld.mat[3][1] += 0.5 * (static_cast<double>(compHeight) - drawing.height);
}

}  // namespace phosmira::cli
