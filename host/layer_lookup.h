// Which layer a layer parameter names at the current frame, read through the host's plug-in
// layer rather than the parameter checkout.
#pragma once

#include "host/suite_access.h"

namespace phosmira {

// True when the layer parameter at index names a layer that exists in the composition at the
// frame's composition time; layer then holds its handle, otherwise none. compTime receives the
// frame's composition time (value 0 over 1 when in_data is missing or global setup has not
// registered), falling back to current_time over time_scale (a scale of 0 read as 1) when the
// host cannot convert it. Every failing host call makes the result false; a missing suite stops
// the command (see SuiteAccess). chosenId, when given, receives the layer's id (0 for none).
bool findParamLayer(const PF_InData* in_data, SuiteAccess& suites, PF_ParamIndex index,
                    AEGP_LayerH& layer, A_Time& compTime, AEGP_LayerIDVal* chosenId = nullptr);

}  // namespace phosmira
