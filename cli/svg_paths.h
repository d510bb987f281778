// Vector art from an SVG file as the content of a reference-host layer, the "Path signal" source
// of the command-line renderer.
#pragma once

#include <string>
#include <vector>

#include "testhost/composition.h"

namespace phosmira::cli {

struct SvgPathsResult {
  // Empty on success; otherwise one line naming the file and the cause, and the layer is as it
  // was.
  std::string error;
  int masks = 0;       // paths that became masks
  int shapePaths = 0;  // paths that became shape content
  // The drawing's viewport in pixels, the layer's size: its width and height, else its viewBox's,
  // else the extent of its paths (each side at least 1).
  double width = 0.0;
  double height = 0.0;
  // One line each about what the drawing holds that is not drawn (text, images).
  std::vector<std::string> notes;
};

// Fills layer with the drawing: every path, line, polyline, polygon, rect, circle and ellipse
// outside groups with a transform becomes a mask (its own transform applied to its vertices);
// each group with a transform becomes a shape group holding the shapes inside it as shape paths,
// nested as the groups are. Each subpath is one path, with anchors added along it every
// kAnchorSpacing pixels (cli/svg_anchors.h). A <use> draws the element (or the symbol's content)
// it names, as a group with its transform and x, y. The layer becomes a shape layer without a
// source item, its previous masks and shapes are replaced, and its layer-to-world matrix maps
// the viewBox onto the viewport at (0, 0) (without a size, the paths' extent is moved there).
// Definitions, clip paths, masks, markers, patterns, symbols where they stand, elements of
// other namespaces and anything with display="none" draw nothing; text and images neither, with
// a note. A file that cannot be read, is not an SVG document, has bad path data, points,
// transforms or lengths, uses itself, or draws nothing is an error.
SvgPathsResult loadSvgPaths(const std::string& file, testhost::Layer& layer);

// The same from the document's text; name stands for the file in messages.
SvgPathsResult parseSvgPaths(const std::string& text, const std::string& name,
                             testhost::Layer& layer);

}  // namespace phosmira::cli
