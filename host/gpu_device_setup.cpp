// GPU device setup and setdown. A CUDA device is accepted only when the driver library loads,
// the device the host names can run one of the embedded device code images, and that image
// loads in the host's context; the prepared device is the effect's per-device data, which the
// host hands to every GPU render and back at setdown. Otherwise the GPU render flag is cleared
// from the flags the host passed (it may pass the global flags in, which carry it) and the host
// keeps that device on the CPU render.
#include <memory>

#include "beam/gpu/driver_device.h"
#include "host/commands.h"
#include "host/suite_access.h"

// 0 when the module is built without its GPU render (set by the build; see PHOSMIRA_GPU_RENDER).
#ifndef PHOSMIRA_GPU_RENDER
#define PHOSMIRA_GPU_RENDER 1
#endif

namespace phosmira {

namespace {
constexpr bool kGpuRenderBuilt = PHOSMIRA_GPU_RENDER != 0;

PF_Err declineDevice(PF_OutData* out_data) {
  if (out_data) out_data->out_flags2 &= ~PF_OutFlag2_SUPPORTS_GPU_RENDER_F32;
  return PF_Err_NONE;
}

}  // namespace

PF_Err gpuDeviceSetup(PF_InData* in_data, PF_OutData* out_data, const PF_GPUDeviceSetupExtra* extra) {
  if (!kGpuRenderBuilt || !in_data || !out_data || !extra || !extra->input || !extra->output ||
      extra->input->what_gpu != PF_GPU_Framework_CUDA) {
    return declineDevice(out_data);
  }
  extra->output->gpu_data = nullptr;
  PF_GPUDeviceInfo info{};
  {
    SuiteAccess suites(in_data);
    const PF_GPUDeviceSuite1* device = suites.find<PF_GPUDeviceSuite1>();
    if (!device ||
        hostCall(device->GetDeviceInfo, in_data->effect_ref, extra->input->device_index, &info) != A_Err_NONE ||
        info.device_framework != PF_GPU_Framework_CUDA) {
      return declineDevice(out_data);
    }
  }
  std::unique_ptr<gpu::DriverDevice> prepared = gpu::openDriverDevice(info.devicePV, info.contextPV);
  if (!prepared) return declineDevice(out_data);
  extra->output->gpu_data = prepared.release();
  out_data->out_flags2 = PF_OutFlag2_SUPPORTS_GPU_RENDER_F32;
  return PF_Err_NONE;
}

PF_Err gpuDeviceSetdown(PF_InData*, PF_OutData*, const PF_GPUDeviceSetdownExtra* extra) {
  if (!extra || !extra->input || !extra->input->gpu_data || extra->input->what_gpu != PF_GPU_Framework_CUDA) {
    return PF_Err_NONE;
  }
  gpu::closeDriverDevice(std::unique_ptr<gpu::DriverDevice>(static_cast<gpu::DriverDevice*>(extra->input->gpu_data)));
  return PF_Err_NONE;
}

}  // namespace phosmira
