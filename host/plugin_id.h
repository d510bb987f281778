// The plug-in id the host gives at global setup: the one process-wide value of the module.
// 0 until global setup has registered successfully.
#pragma once

#include "platform/aegp_suites.h"

namespace phosmira {

AEGP_PluginID pluginId();
void setPluginId(AEGP_PluginID id);

}  // namespace phosmira
