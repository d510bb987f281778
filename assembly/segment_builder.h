// Ordering of trace polylines into the stroke list the beam draws.
#pragma once

#include <vector>

#include "records/signal_records.h"

namespace phosmira {

// Longest polyline first, then always the nearest remaining entry; blank jumps between
// polylines; with blankLongJumps, strokes longer than max(50, 8 x mean) become blanks.
// drawIndex is -1 on every record until finaliseSegments runs.
std::vector<ContourSegment> buildContourSegments(const PolylineSet& paths, bool blankLongJumps);

// Numbers the drawn strokes 0..n-1 in list order; every other record gets -1.
void finaliseSegments(std::vector<ContourSegment>& segments);

}  // namespace phosmira
