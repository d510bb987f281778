// The parameter UI as the reference host serves it: PF_UpdateParamUI changes a declared
// parameter's ui_flags and name, which the parameter arrays of later commands carry.
#include <cstring>

#include "testhost/host_tables.h"
#include "testhost/content_suites.h"

namespace phosmira::testhost::detail {
namespace {

PF_Err updateParamUI(PF_ProgPtr effect_ref, PF_ParamIndex index, const PF_ParamDef* param) {
  CallContext* c = contextOf(effect_ref);
  if (!c) return PF_Err_BAD_CALLBACK_PARAM;
  HostState& h = *c->host;
  if (const A_Err err = h.enter("PF_UpdateParamUI")) return err;
  if (!param) return PF_Err_BAD_CALLBACK_PARAM;
  std::lock_guard lock(h.mutex);
  // The input layer's UI is the host's own.
  if (index < 1 || static_cast<std::size_t>(index) >= h.declared.size()) {
    return PF_Err_INVALID_INDEX;
  }
  PF_ParamDef& declared = h.declared[static_cast<std::size_t>(index)];
  // A record of another parameter is refused rather than half applied.
  if (param->param_type != declared.param_type) return PF_Err_BAD_CALLBACK_PARAM;
  declared.ui_flags = param->ui_flags;
  std::memcpy(declared.name, param->name, sizeof declared.name);
  declared.name[PF_MAX_EFFECT_PARAM_NAME_LEN] = '\0';
  h.paramUiUpdates.push_back(ReferenceHost::ParamUiUpdate{index, declared.ui_flags, declared.name});
  return PF_Err_NONE;
}

const SuiteTable<PF_ParamUtilsSuite3> kParamUtilsSuite([] {
  auto s = patterned<PF_ParamUtilsSuite3>();
  s.PF_UpdateParamUI = updateParamUI;
  return s;
}());

}  // namespace

const void* findParamUtilsSuite(const std::string& name, A_long version) {
  return isSuite<PF_ParamUtilsSuite3>(name, version) ? kParamUtilsSuite.table() : nullptr;
}

}  // namespace phosmira::testhost::detail

namespace phosmira::testhost {

std::vector<ReferenceHost::ParamUiUpdate> ReferenceHost::paramUiUpdates() const {
  std::lock_guard lock(state_->mutex);
  return state_->paramUiUpdates;
}

}  // namespace phosmira::testhost
