// SVG geometry as Bezier paths of the reference host: path data (every command, arcs included)
// and the basic shapes, each subpath a path of vertices with tangents relative to them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "testhost/shape_content.h"

namespace phosmira::cli {

// Subpaths of a "d" attribute in order. A subpath ended by closepath is closed (a final vertex on
// the start point merges into it); one without is open; one of a lone moveto is dropped. Lines
// have zero tangents, quadratic curves become the equal cubics, and elliptical arcs become
// cubics of at most 90° each. error is empty on success, otherwise it names the character
// (counted from 1) where the data stops making sense, and subpaths is empty.
struct PathData {
  std::vector<testhost::MaskPath> subpaths;
  std::string error;
};
PathData parsePathData(std::string_view d);

// A list of numbers separated by whitespace and/or commas; false for anything else and for
// values that are not finite.
bool parseNumberList(std::string_view text, std::vector<double>& numbers);

// The basic shapes as closed paths, starting at the top left corner (rounded corners from rx, ry
// as the SVG rules clamp them), respectively at the rightmost point going clockwise on screen.
testhost::MaskPath rectPath(double x, double y, double width, double height, double rx,
                            double ry);
testhost::MaskPath ellipsePath(double cx, double cy, double rx, double ry);

}  // namespace phosmira::cli
