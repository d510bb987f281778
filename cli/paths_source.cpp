#include "cli/paths_source.h"

#include "cli/cli_error.h"
#include "cli/svg_paths.h"

namespace phosmira::cli {

AEGP_LayerIDVal addPathsLayer(testhost::Composition& comp, const std::string& svgPath) {
  testhost::Layer layer;
  layer.name = svgPath;
  const SvgPathsResult result = loadSvgPaths(svgPath, layer);
  if (!result.error.empty()) throw CliError(result.error);
  return comp.addLayer(std::move(layer));
}

}  // namespace phosmira::cli
