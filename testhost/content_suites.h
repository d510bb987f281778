// Inside of the reference host: the suites and functions that serve a layer's masks, stream tree
// and source item, and the parameter UI. host_suites.cpp hands them the streams that belong to a
// layer and the functions its own tables list.
#pragma once

#include <string>

#include "testhost/host_state.h"

namespace phosmira::testhost::detail {

// The host of the current command, with the call counted and any injected failure in err (no
// host and A_Err_GENERIC outside commands).
struct CallEntry {
  HostState* host;
  A_Err err;
};
inline CallEntry enterCall(const char* name) {
  HostState* h = currentHost();
  if (!h) return {nullptr, A_Err_GENERIC};
  return {h, h->enter(name)};
}

// A disposal: err as above, and in deferred the counted failure the call reports once it has
// taken the object back (HostState::enterGiveBack).
struct GiveBackEntry {
  HostState* host;
  A_Err err;
  A_Err deferred;
};
inline GiveBackEntry enterGiveBackCall(const char* name) {
  HostState* h = currentHost();
  if (!h) return {nullptr, A_Err_GENERIC, A_Err_NONE};
  A_Err deferred = A_Err_NONE;
  const A_Err err = h->enterGiveBack(name, deferred);
  return {h, err, deferred};
}

// Whether a registration of this host gave the id.
inline bool registeredPlugin(HostState& h, AEGP_PluginID id) {
  std::lock_guard lock(h.mutex);
  return h.pluginIds.count(id) != 0;
}

// "AEGP Layer Mask Suite", "AEGP Mask Outline Suite", "AEGP Dynamic Stream Suite",
// "AEGP Item Suite", "AEGP Footage Suite" and "PF Param Utils Suite", or null.
const void* findContentSuite(const std::string& name, A_long version);
// The parts of it: the item and footage suites, and the parameter utility suite.
const void* findItemSuite(const std::string& name, A_long version);
const void* findParamUtilsSuite(const std::string& name, A_long version);

template <class Suite>
bool isSuite(const std::string& name, A_long version) {
  return version == Suite::kSuiteVersion && name == Suite::kSuiteName;
}

// Functions of the Stream and Layer Suites (host_suites.cpp lists them in its tables).
A_Err getNewMaskStream(AEGP_PluginID plugin_id, AEGP_MaskRefH mask, AEGP_MaskStream which,
                       AEGP_StreamRefH* stream);
A_Err getLayerSourceItem(AEGP_LayerH layer, AEGP_ItemH* item);

// Type and value of a layer's stream (object.layerId not 0); the call is already counted.
A_Err layerStreamType(HostState& host, const StreamObject& object, AEGP_StreamType& type);
A_Err newLayerStreamValue(HostState& host, const StreamObject& object, AEGP_StreamValue& value);
// Frees what a stream value being disposed of owns; the host's mutex is held.
void releaseStreamValueLocked(HostState& host, const AEGP_StreamValue& value);

}  // namespace phosmira::testhost::detail
