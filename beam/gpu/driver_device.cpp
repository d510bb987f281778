// GPU device setup and setdown through the driver: the image that fits the device, loaded once
// per device in the host's context, with its kernels and globals found by name.
#include <cstdint>

#include "beam/gpu/driver_device.h"

namespace phosmira::gpu {

namespace {

constexpr const char* kLuminanceKernel = "KinetraceLuminanceKernel32f_CUDA";
constexpr const char* kSplatKernel = "KinetraceAccumSplatKernel_CUDA";
constexpr const char* kResolveKernel = "KinetraceAccumResolveDownsampleKernel32f_CUDA";
// The device globals every image carries, each a 4-byte float.
constexpr const char* kGlobals[] = {"INTERNAL_BEAM_ENERGY_SCALE", "PROCESSING_BODY_VISUAL_SCALE",
                                    "PROCESSING_HEAD_WIDTH_SCALE", "PROCESSING_HEAD_ALPHA_SCALE",
                                    "ACCUM_SIGNAL_SCALE",         "TWO_PI_F"};

// Loads the image and finds its kernels and globals; the context must be current. On failure
// nothing stays loaded.
bool loadImage(DriverDevice& d) {
  const DriverApi& api = d.api;
  if (api.cuModuleLoadData(&d.module, d.image->data) != CUDA_SUCCESS) {
    d.module = nullptr;
    return false;
  }
  bool ok = api.cuModuleGetFunction(&d.kernels.luminance, d.module, kLuminanceKernel) == CUDA_SUCCESS &&
            api.cuModuleGetFunction(&d.kernels.splat, d.module, kSplatKernel) == CUDA_SUCCESS &&
            api.cuModuleGetFunction(&d.kernels.resolve, d.module, kResolveKernel) == CUDA_SUCCESS;
  for (const char* name : kGlobals) {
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

std::unique_ptr<DriverDevice> openDriverDevice(void* deviceHandle, void* contextHandle, DeviceDecline& decline) {
  auto d = std::make_unique<DriverDevice>();
  if (!openDriver(d->api)) {
    decline = DeviceDecline::NoDriver;
    return nullptr;
  }
  const DriverApi& api = d->api;
  // The host passes the CUdevice ordinal in the pointer-sized device handle.
  d->device = static_cast<CUdevice>(reinterpret_cast<intptr_t>(deviceHandle));
  int major = -1;
  int minor = -1;
  if (api.cuInit(0) != CUDA_SUCCESS ||
      api.cuDeviceGetAttribute(&major, CU_DEVICE_ATTRIBUTE_COMPUTE_CAPABILITY_MAJOR, d->device) != CUDA_SUCCESS ||
      api.cuDeviceGetAttribute(&minor, CU_DEVICE_ATTRIBUTE_COMPUTE_CAPABILITY_MINOR, d->device) != CUDA_SUCCESS) {
    closeDriver(d->api);
    decline = DeviceDecline::DriverFailed;
    return nullptr;
  }
  d->image = imageForDevice(deviceImages(), major, minor);
  if (!d->image) {
    closeDriver(d->api);
    decline = DeviceDecline::NoFittingImage;
    return nullptr;
  }
  d->context = static_cast<CUcontext>(contextHandle);
  if (!d->context) {
    if (api.cuDevicePrimaryCtxRetain(&d->context, d->device) != CUDA_SUCCESS || !d->context) {
      closeDriver(d->api);
      decline = DeviceDecline::DriverFailed;
      return nullptr;
    }
    d->retainedPrimaryContext = true;
  }
  if (api.cuCtxPushCurrent(d->context) != CUDA_SUCCESS) {
    releaseContext(*d);
    closeDriver(d->api);
    decline = DeviceDecline::DriverFailed;
    return nullptr;
  }
  const bool loaded = loadImage(*d);
  CUcontext popped = nullptr;
  api.cuCtxPopCurrent(&popped);
  if (!loaded) {
    releaseContext(*d);
    closeDriver(d->api);
    decline = DeviceDecline::ImageLoadFailed;
    return nullptr;
  }
  decline = DeviceDecline::None;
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
