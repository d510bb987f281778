// GPU device setup and setdown through the driver: the image that fits the device, loaded once
// per device in the host's context, with its kernels and globals found by name.
#include <cstdint>
#include <utility>

#include "beam/gpu/driver_device.h"

namespace phosmira::gpu {

namespace {

// Loads the image and finds its kernels and globals; the context must be current. On failure
// nothing stays loaded.
bool loadImage(DriverDevice& d) {
  const DriverApi& api = d.api;
  if (api.cuModuleLoadData(&d.module, d.image->data) != CUDA_SUCCESS) {
    d.module = nullptr;
    return false;
  }
  bool ok = api.cuModuleGetFunction(&d.kernels.luminance, d.module, kLuminanceKernelName) == CUDA_SUCCESS &&
            api.cuModuleGetFunction(&d.kernels.splat, d.module, kSplatKernelName) == CUDA_SUCCESS &&
            api.cuModuleGetFunction(&d.kernels.resolve, d.module, kResolveKernelName) == CUDA_SUCCESS;
  for (const char* name : kDeviceGlobalNames) {
    CUdeviceptr address = 0;
    size_t bytes = 0;
    ok = ok && api.cuModuleGetGlobal(&address, &bytes, d.module, name) == CUDA_SUCCESS && bytes == sizeof(float);
  }
  if (!ok) {
    api.cuModuleUnload(d.module);
    d.module = nullptr;
    d.kernels = DriverKernels{};
  }
  return ok;
}

void releaseContext(DriverDevice& d) {
  if (d.retainedPrimaryContext) d.api.cuDevicePrimaryCtxRelease(d.device);
  d.retainedPrimaryContext = false;
  d.context = nullptr;
}

}  // namespace

std::unique_ptr<DriverDevice> openDriverDevice(void* deviceHandle, void* contextHandle) {
  auto d = std::make_unique<DriverDevice>();
  // Whatever was taken so far is given back as at setdown.
  const auto decline = [&d] {
    closeDriverDevice(std::move(d));
    return nullptr;
  };
  if (!openDriver(d->api)) return decline();
  const DriverApi& api = d->api;
  // The host passes the CUdevice ordinal in the pointer-sized device handle.
  d->device = static_cast<CUdevice>(reinterpret_cast<intptr_t>(deviceHandle));
  int major = -1;
  int minor = -1;
  if (api.cuInit(0) != CUDA_SUCCESS ||
      api.cuDeviceGetAttribute(&major, CU_DEVICE_ATTRIBUTE_COMPUTE_CAPABILITY_MAJOR, d->device) != CUDA_SUCCESS ||
      api.cuDeviceGetAttribute(&minor, CU_DEVICE_ATTRIBUTE_COMPUTE_CAPABILITY_MINOR, d->device) != CUDA_SUCCESS) {
    return decline();
  }
  d->image = imageForDevice(deviceImages(), major, minor);
  if (!d->image) return decline();
  d->context = static_cast<CUcontext>(contextHandle);
  if (!d->context) {
    if (api.cuDevicePrimaryCtxRetain(&d->context, d->device) != CUDA_SUCCESS || !d->context) return decline();
    d->retainedPrimaryContext = true;
  }
  if (api.cuCtxPushCurrent(d->context) != CUDA_SUCCESS) return decline();
  const bool loaded = loadImage(*d);
  CUcontext popped = nullptr;
  api.cuCtxPopCurrent(&popped);
  if (!loaded) return decline();
  return d;
}

void closeDriverDevice(std::unique_ptr<DriverDevice> d) {
  if (!d) return;
  const DriverApi& api = d->api;
  if (d->module && api.cuCtxPushCurrent(d->context) == CUDA_SUCCESS) {
    api.cuModuleUnload(d->module);
    CUcontext popped = nullptr;
    api.cuCtxPopCurrent(&popped);
  }
  d->module = nullptr;
  releaseContext(*d);
  closeDriver(d->api);
}

}  // namespace phosmira::gpu
