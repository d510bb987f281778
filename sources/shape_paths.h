// Masks and shape paths of the "Path signal" layer, flattened into outlines.
#pragma once

#include "assembly/signal_records.h"
#include "host/suite_access.h"

namespace phosmira {

// Flattened outlines and the vertex lists of the path layer's masks and shape paths, appended to
// outlines and anchors; true when any path was found.
bool gatherShapePaths(const PF_InData* in_data, SuiteAccess& suites, PolylineSet& outlines, PolylineSet& anchors);

}  // namespace phosmira
