// SVG transform lists as 2-D affine matrices, and their translation into what the reference
// host can hold: transformed path vertices, or a shape group's transform properties.
#pragma once

#include <string_view>

#include "sources/path_geometry.h"
#include "testhost/shape_content.h"

namespace phosmira::cli {

// Parses a transform attribute (matrix, translate, scale, rotate, skewX, skewY, separated by
// whitespace and/or commas) into the product of its items, the first item outermost. False for
// a list that does not parse; matrix is then unchanged.
bool parseTransformList(std::string_view text, GroupMatrix& matrix);

// Maps a path's vertices by the matrix: positions by the whole transform, tangents by its
// linear part. Exact for Bezier paths.
void transformMaskPath(testhost::MaskPath& path, const GroupMatrix& matrix);

// Shape group properties giving the same matrix: anchor 0, position = the translation, and the
// linear part split as rotation · skew (about axis 0) · scale, with a mirror carried by a negative
// y scale. Matrices that collapse the x axis keep only what they map the y axis to.
testhost::ShapeTransform shapeTransformFromMatrix(const GroupMatrix& matrix);

}  // namespace phosmira::cli
