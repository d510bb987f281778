// The masks and shape paths of the "Path signal" layer, read through the host's plug-in layer at
// the frame's composition time, transformed to composition pixels and flattened. Builds into the
// plug-in module.
#pragma once

#include "host/suite_access.h"
#include "records/signal_records.h"
#include "sources/path_geometry.h"

namespace phosmira {

// Parameter index of the "Path signal" layer.
inline constexpr PF_ParamIndex kPathLayerParamIndex = 7;

// Appends to outlines one flattened polyline per mask or shape path of at least 2 points, and to
// anchors one polyline per path holding its transformed segment start vertices (a single-vertex
// path adds a one-point anchor polyline and no outline). Masks come first, then every mask-type
// leaf of the layer's stream tree in depth-first order. True when outlines grew or anchors is
// non-empty.
//
// Without a path layer the suites of the walk are not asked for and nothing changes. A failing
// host call skips the mask, stream, segment or property it concerns; every handle obtained is
// disposed of before returning. A missing suite stops the command (see SuiteAccess).
bool gatherShapePaths(const PF_InData* in_data, SuiteAccess& suites, PolylineSet& outlines,
                      PolylineSet& anchors);

// Appends one mask outline value: its flattened outline (when it has at least 2 points) to
// outlines and its anchor polyline to *anchors when anchors is given. True when an outline was
// appended, or when a single-vertex path added an anchor. A vertex holding a value that is not a
// finite number counts as unreadable.
bool appendMaskOutline(const AEGP_MaskOutlineSuite3& suite, AEGP_MaskOutlineValH outline,
                       const PathTransform& state, PolylineSet& outlines, PolylineSet* anchors);

}  // namespace phosmira
