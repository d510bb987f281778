// Choice of where a single-loop picture trace starts and which way it runs, from the geometry
// of the trace rather than from the order in which its contours were found.
#pragma once

#include <vector>

#include "beam/frame_workers.h"
#include "records/signal_records.h"

namespace phosmira {

// Share of the trace length after which the beam should be near the course anchor, and the
// weight of the start anchor's distance in the start score.
constexpr float kCourseFraction = 0.267f;
constexpr float kStartWeight = 0.35f;

// Drops blank jumps and strokes shorter than 0.001 px, treats the rest as one cycle and rotates
// (and possibly reverses) it so that it starts near the lower right anchor of its bounding box
// and passes near the upper left anchor after 26.7 % of its length; every record gets
// pathIndex 0. Fewer than 4 such strokes or a box without width or height: input unchanged.
std::vector<ContourSegment> refineTraceStart(const std::vector<ContourSegment>& segments,
                                             FrameWorkers* workers = nullptr);

// The stroke whose start best balances nearness to startAnchor (weighted 0.35) against the
// point 26.7 % of the cycle further on being near courseAnchor; the earliest on ties. 0 for an
// empty or lengthless cycle.
int findStartIndex(const std::vector<ContourSegment>& strokes, PathPoint startAnchor,
                   PathPoint courseAnchor);

// Squared distance from anchor of the point distance further along the cycle than the start of
// stroke index; cumulative holds the running stroke lengths over two laps (2n + 1 entries).
// 1e30 for an index outside the strokes or a table that is too short.
float pointAfterLength(const std::vector<ContourSegment>& strokes,
                       const std::vector<float>& cumulative, int index, float distance,
                       PathPoint anchor);

// Squared distance from anchor of the point at fraction of the total length from the first
// stroke's start; 1e30 for an empty or lengthless list.
float courseDistance(const std::vector<ContourSegment>& strokes, float fraction, PathPoint anchor);

// The cycle started at stroke min(k, n - 1) (k <= 0 keeps the order), every pathIndex set to 0.
std::vector<ContourSegment> rotateStrokes(const std::vector<ContourSegment>& strokes, int k);

}  // namespace phosmira
