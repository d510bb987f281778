#include "host/commands.h"
#include "host/effect_identity.h"
#include "host/host_text.h"
#include "host/param_table.h"
#include "host/plugin_id.h"
#include "host/suite_access.h"

namespace phosmira {

PF_Err aboutCommand(PF_InData* in_data, PF_OutData* out_data) {
  if (in_data && out_data) {
    printToHost(in_data, out_data->return_msg, "%s, v%u.%u\r%s", kEffectName, kVersionMajor,
               kVersionMinor, kEffectDescription);
  }
  return PF_Err_NONE;
}

PF_Err globalSetup(PF_InData* in_data, PF_OutData* out_data) {
  // Version and flags are reported even when registration fails below.
  if (out_data) {
    out_data->my_version = kEffectVersion;
    out_data->out_flags = kGlobalOutFlags;
    out_data->out_flags2 = kGlobalOutFlags2;
  }
  SuiteAccess suites(in_data);
  const AEGP_UtilitySuite3& utility = suites.get<AEGP_UtilitySuite3>();
  AEGP_PluginID id = 0;
  const A_Err err = hostCall(utility.AEGP_RegisterWithAEGP, nullptr, kEffectName, &id);
  // The id counts only after a successful registration; a failed one leaves "no plug-in id",
  // which makes every layer lookup report no layer.
  setPluginId(err == A_Err_NONE ? id : 0);
  return err;
}

PF_Err userChangedParam(PF_InData*, PF_OutData* out_data, const PF_UserChangedParamExtra* extra) {
  if (!out_data || !extra) return PF_Err_NONE;
  const ParamEntry* entry = findParamEntry(extra->param_index);
  if (entry && (entry->flags & PF_ParamFlag_SUPERVISE)) {
    out_data->out_flags |= PF_OutFlag_FORCE_RERENDER | PF_OutFlag_REFRESH_UI;
  }
  return PF_Err_NONE;
}

}  // namespace phosmira
