// Handlers of the host commands the effect answers. EffectMain (host/effect_main.cpp) picks one
// by selector; each returns the command's PF_Err.
#pragma once

#include "platform/host_api.h"

namespace phosmira {

// Answered in place (host/setup_commands.cpp).
PF_Err aboutCommand(PF_InData* in_data, PF_OutData* out_data);
PF_Err globalSetup(PF_InData* in_data, PF_OutData* out_data);
PF_Err userChangedParam(PF_InData* in_data, PF_OutData* out_data,
                        const PF_UserChangedParamExtra* extra);

// GPU device setup and setdown (host/gpu_device_setup.cpp).
PF_Err gpuDeviceSetup(PF_InData* in_data, PF_OutData* out_data,
                      const PF_GPUDeviceSetupExtra* extra);
PF_Err gpuDeviceSetdown(PF_InData* in_data, PF_OutData* out_data,
                        const PF_GPUDeviceSetdownExtra* extra);

// Frame preparation (host/smart_pre_render.cpp).
PF_Err smartPreRender(PF_InData* in_data, PF_OutData* out_data, PF_PreRenderExtra* extra);
// CPU frame render (host/smart_render.cpp); also serves GPU renders of non-CUDA frameworks.
PF_Err smartRender(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra);
// Frame render without smart render, as the editing application sends it
// (host/render_command.cpp).
PF_Err renderCommand(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);
// CUDA frame render (host/gpu_render.cpp).
PF_Err smartRenderGpu(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra);
// Signal status line and enabled state of the source controls (host/params_ui_status.cpp).
PF_Err updateParamsUi(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[]);

}  // namespace phosmira
