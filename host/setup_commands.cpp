#include "host/commands.h"
#include "host/effect_identity.h"
#include "host/host_kind.h"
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

namespace {

// The editing application's formats the effect renders exactly, in order of preference: float,
// then 8-bit, then 16-bit (white 32768, as in the compositing host's 16-bit worlds).
constexpr PrPixelFormat kRenderedFormats[] = {PrPixelFormat_BGRA_4444_32f, PrPixelFormat_BGRA_4444_8u,
                                              PrPixelFormat_BGRA_4444_16u};

// Global setup in the editing application: no AEGP registration (it has no AEGP suites; the
// plug-in id stays as it is, unset in that application's process), no audio flag (it refuses to load an effect that declares one), and
// the rendered pixel formats registered. Without the pixel format suite the host hands 8-bit ARGB
// worlds, which the effect renders too. Layers checked out as parameters are asked for in the
// render's format, so that a picture keeps its depth as in the compositing host (else they come as
// 8-bit ARGB, which the effect reads too). A failing call changes nothing else, so that the
// effect still loads.
PF_Err globalSetupPremiere(PF_InData* in_data, PF_OutData* out_data) {
  if (out_data) out_data->out_flags &= ~PF_OutFlag_I_USE_AUDIO;
  SuiteAccess suites(in_data);
  if (const PF_PixelFormatSuite1* formats = suites.find<PF_PixelFormatSuite1>()) {
    if (hostCall(formats->ClearSupportedPixelFormats, in_data->effect_ref) == A_Err_NONE) {
      for (const PrPixelFormat format : kRenderedFormats) {
        if (hostCall(formats->AddSupportedPixelFormat, in_data->effect_ref, format) != A_Err_NONE) break;
      }
    }
  }
  if (const PF_UtilitySuite4* utility = suites.find<PF_UtilitySuite4>()) {
    (void)hostCall(utility->EffectWantsCheckedOutFramesToMatchRenderPixelFormat, in_data->effect_ref);
  }
  return PF_Err_NONE;
}

}  // namespace

PF_Err globalSetup(PF_InData* in_data, PF_OutData* out_data) {
  // Version and flags are reported even when registration fails below.
  if (out_data) {
    out_data->my_version = kEffectVersion;
    out_data->out_flags = kGlobalOutFlags;
    out_data->out_flags2 = kGlobalOutFlags2;
  }
  if (hostIsPremiere(in_data)) return globalSetupPremiere(in_data, out_data);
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
