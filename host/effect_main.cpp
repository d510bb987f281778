/*
 * Routes each host command to its handler and gives the host a PF_Err back. The exported entry
 * point runs the dispatcher inside runGuarded, so an exception from a handler ends here as an
 * error code. No state is kept between calls: the selector alone decides which handler runs and
 * which record type the untyped extra pointer is cast to, so a new case must cast to the record
 * that belongs to its selector.
 */
#include "host/effect_main.h"

#include "host/command_guard.h"
#include "host/commands.h"
#include "host/param_table.h"

namespace phosmira {
namespace {

PF_Err dispatchCommand(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                       PF_ParamDef* params[], PF_LayerDef* output, void* extra) {
  switch (cmd) {
    case PF_Cmd_ABOUT:
      return aboutCommand(in_data, out_data);
    case PF_Cmd_GLOBAL_SETUP:
      return globalSetup(in_data, out_data);
    case PF_Cmd_PARAMS_SETUP:
      return paramsSetup(in_data, out_data);
    case PF_Cmd_USER_CHANGED_PARAM:
      return userChangedParam(in_data, out_data,
                              static_cast<const PF_UserChangedParamExtra*>(extra));
    case PF_Cmd_UPDATE_PARAMS_UI:
      return updateParamsUi(in_data, out_data, params);
    case PF_Cmd_SMART_PRE_RENDER:
      return smartPreRender(in_data, out_data, static_cast<PF_PreRenderExtra*>(extra));
    case PF_Cmd_RENDER:
      return renderCommand(in_data, out_data, params, output);
    case PF_Cmd_SMART_RENDER:
      return smartRender(in_data, out_data, static_cast<PF_SmartRenderExtra*>(extra));
    case PF_Cmd_SMART_RENDER_GPU: {
      auto* render = static_cast<PF_SmartRenderExtra*>(extra);
      // A null record or null input also skips the CUDA path and reaches smartRender as it is.
      if (render && render->input && render->input->what_gpu == PF_GPU_Framework_CUDA) {
        return smartRenderGpu(in_data, out_data, render);
      }
      // Other frameworks are drawn by the CPU render with the same records.
      return smartRender(in_data, out_data, render);
    }
    case PF_Cmd_GPU_DEVICE_SETUP:
      return gpuDeviceSetup(in_data, out_data, static_cast<const PF_GPUDeviceSetupExtra*>(extra));
    case PF_Cmd_GPU_DEVICE_SETDOWN:
      return gpuDeviceSetdown(in_data, out_data, static_cast<const PF_GPUDeviceSetdownExtra*>(extra));
    // A selector without a case is answered with success, so the host doesn't see an unhandled
    // command as a failure.
    default:
      return PF_Err_NONE;
  }
}

}  // namespace
}  // namespace phosmira

extern "C" PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                             PF_ParamDef* params[], PF_LayerDef* output, void* extra) {
  return phosmira::runGuarded(
      [&] { return phosmira::dispatchCommand(cmd, in_data, out_data, params, output, extra); });
}
