#include "host/plugin_id.h"

#include <atomic>

namespace phosmira {
namespace {

// Written at global setup, before any render; atomic so that a render thread never reads a torn
// or stale value should a host reload the module while others run.
std::atomic<AEGP_PluginID> gPluginId{0};

}  // namespace

AEGP_PluginID pluginId() { return gPluginId.load(std::memory_order_acquire); }

void setPluginId(AEGP_PluginID id) { gPluginId.store(id, std::memory_order_release); }

}  // namespace phosmira
