#include "cli/paths_source.h"

#include "cli/cli_error.h"

namespace phosmira::cli {

AEGP_LayerIDVal addPathsLayer(testhost::Composition&, const std::string& svgPath) {
  // The reference host has no mask or shape model yet to carry the paths.
  throw CliError("cannot use " + svgPath + ": SVG path sources are not supported in this build");
}

}  // namespace phosmira::cli
