// Anchors added along the paths of an SVG drawing. The effect's path signal runs through the
// anchors (vertices) of a path, spending the same share of its samples on every step between two
// anchors: a circle of four Bezier segments would be drawn as a four-cornered blob, and a long
// straight edge between two anchors, crossed in one fast step, almost vanishes. Cut into pieces
// of even length, every curve keeps its shape and every edge its brightness.
#pragma once

#include "sources/path_geometry.h"
#include "testhost/shape_content.h"

namespace phosmira::cli {

// Distance between neighbouring anchors along a path, in composition pixels (the drawing at
// 100 %). Small enough that no segment of a curve is visibly straight at this size, large enough
// that a full-frame drawing stays within a few tens of thousands of anchors.
inline constexpr double kAnchorSpacing = 3.0;

// Most pieces one segment is cut into, so that a drawing with absurd coordinates stays bounded in
// memory; a segment longer than this many spacings gets pieces longer than the spacing.
inline constexpr int kMaxPiecesPerSegment = 1024;

// Cuts every segment of path (its vertices in the path's own units) into pieces of even arc length
// of about spacing pixels, where toPixels takes the path's units to composition pixels. The cut
// curve is the same curve: each piece is the exact part of its cubic, with tangents to match, and
// a straight segment gives straight pieces with zero tangents. Segments shorter than spacing, and
// segments whose length is not finite, stay whole.
void addAnchorsAlongPath(testhost::MaskPath& path, const GroupMatrix& toPixels,
                         double spacing = kAnchorSpacing);

}  // namespace phosmira::cli
