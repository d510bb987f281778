// The launch sequence of the GPU render through the driver: the same buffers, copies, kernels,
// launch geometry, synchronisation and frees as the runtime launchers (gpu_launch_common.cpp).
#include "beam/gpu/driver_launch.h"

#include <cstddef>
#include <cstdint>

#include "beam/gpu/kernel_launch.h"

namespace phosmira::gpu {

namespace {

// Only changes the type: the address already points to device memory, so the host must not read
// through it.
CUdeviceptr deviceAddress(const void* p) { return static_cast<CUdeviceptr>(reinterpret_cast<uintptr_t>(p)); }

// Makes the device's context current on this thread for the life of the value.
class CurrentContext {
 public:
  // Pushes during construction and keeps the result instead of throwing, so callers check error()
  // before any other driver call. The device must outlive this object, since api_ is a reference
  // into it.
  explicit CurrentContext(const DriverDevice& d) : api_(d.api), err_(d.api.cuCtxPushCurrent(d.context)) {}
  ~CurrentContext() {
    // A failed push left nothing on the thread's context stack; popping anyway would remove a
    // context that belongs to the caller.
    if (err_ != CUDA_SUCCESS) return;
    CUcontext popped = nullptr;
    api_.cuCtxPopCurrent(&popped);
  }
  // A copy would pop a second time for a single push.
  CurrentContext(const CurrentContext&) = delete;
  CurrentContext& operator=(const CurrentContext&) = delete;
  CUresult error() const { return err_; }

 private:
  const DriverApi& api_;
  CUresult err_;
};

// Allocates while err is still 0, from the host's memory when given; a buffer whose allocation
// failed stays 0.
void allocate(const DriverApi& api, const DeviceMemory* memory, CUdeviceptr& buffer, size_t bytes, CUresult& err) {
  // Lets callers chain allocations without a test after each: if the second of four fails, the
  // last two return here and their buffers keep their initial 0.
  if (err != CUDA_SUCCESS) return;
  CUdeviceptr p = 0;
  // This test and the one for release in freeBuffer are independent, so a DeviceMemory has to set
  // both functions or neither; otherwise a buffer would go back to an allocator it did not come
  // from.
  if (memory && memory->allocate) {
    err = memory->allocate(memory->context, bytes, &p) == CUDA_SUCCESS ? CUDA_SUCCESS : CUDA_ERROR_OUT_OF_MEMORY;
  } else {
    err = api.cuMemAlloc(&p, bytes);
  }
  buffer = err == CUDA_SUCCESS ? p : 0;
}

// Frees a buffer if it was allocated; the first failing free of a sequence is kept in firstError.
void freeBuffer(const DriverApi& api, const DeviceMemory* memory, CUdeviceptr buffer, CUresult& firstError) {
  if (!buffer) return;
  const CUresult err =
      memory && memory->release ? memory->release(memory->context, buffer) : api.cuMemFree(buffer);
  // A failed free does not stop the later ones; their results are dropped once an error is held.
  if (firstError == CUDA_SUCCESS) firstError = err;
}

// Each entry of arguments is the address of a value, in the kernel's parameter order. Success
// means the kernel was queued, not that it has finished.
CUresult launch(const DriverApi& api, CUfunction kernel, dim3 grid, dim3 block, void** arguments) {
  return api.cuLaunchKernel(kernel, grid.x, grid.y, grid.z, block.x, block.y, block.z, 0, nullptr, arguments, nullptr);
}

}  // namespace

int launchLuminance(const DriverDevice& device, const float4* src, int srcPitch, float* dst, unsigned width,
                    unsigned height, const DeviceMemory* memory) {
  if (!luminanceArgumentsUsable(src, dst, width, height)) return CUDA_ERROR_INVALID_VALUE;
  const DriverApi& api = device.api;
  const CurrentContext current(device);
  if (current.error() != CUDA_SUCCESS) return current.error();

  // Rows are packed: 1920 x 1080 takes 4 * 1920 * 1080 = 8,294,400 bytes.
  const size_t bytes = sizeof(float) * static_cast<size_t>(width) * static_cast<size_t>(height);
  CUdeviceptr buffer = 0;
  CUresult err = CUDA_SUCCESS;
  allocate(api, memory, buffer, bytes, err);
  // Nothing to free yet, and the destructor of current restores the context.
  if (err != CUDA_SUCCESS) return err;

  CUdeviceptr source = deviceAddress(src);
  void* arguments[] = {&source, &buffer, &srcPitch, &width, &height};
  err = launch(api, device.kernels.luminance, luminanceGrid(width, height), luminanceBlock(), arguments);
  // The blocking copy also waits for the kernel.
  if (err == CUDA_SUCCESS) err = api.cuMemcpyDtoH(dst, buffer, bytes);
  // Kept apart from err so that the buffer is freed even after a failed launch or copy, and that
  // earlier error is the one returned.
  CUresult freeErr = CUDA_SUCCESS;
  freeBuffer(api, memory, buffer, freeErr);
  if (err == CUDA_SUCCESS) err = freeErr;
  return err;
}

// One err runs through the whole sequence: after the first failure each later step is skipped,
// down to the frees, which run regardless.
int launchBeamRender(const DriverDevice& device, float4* out, const KtrGPUParams* params,
                     const KtrPreviewDownsampleParams* reduce, const KtrAccumPoint* splats, unsigned splatCount,
                     unsigned accumCount, unsigned outWidth, unsigned outHeight, const DeviceMemory* memory) {
  if (!beamRenderArgumentsUsable(out, params, reduce, splats, splatCount, accumCount, outWidth, outHeight)) {
    return CUDA_ERROR_INVALID_VALUE;
  }
  const DriverApi& api = device.api;
  const CurrentContext current(device);
  if (current.error() != CUDA_SUCCESS) return current.error();

  CUdeviceptr deviceParams = 0;
  CUdeviceptr deviceReduce = 0;
  CUdeviceptr deviceSplats = 0;
  CUdeviceptr deviceAccum = 0;
  const size_t splatBytes = sizeof(KtrAccumPoint) * static_cast<size_t>(splatCount);
  // accumCount counts cells, not pixels: a 100 x 50 raster at 3 cells per pixel needs 15,000
  // cells, or 60,000 bytes.
  const size_t accumBytes = sizeof(unsigned) * static_cast<size_t>(accumCount);

  CUresult err = CUDA_SUCCESS;
  allocate(api, memory, deviceParams, sizeof(KtrGPUParams), err);
  allocate(api, memory, deviceReduce, sizeof(KtrPreviewDownsampleParams), err);
  // Without splats this buffer stays 0 and the upload and splat launch are skipped, but the raster
  // is still cleared and resolved, so out is written all the same.
  if (splatCount > 0) allocate(api, memory, deviceSplats, splatBytes, err);
  allocate(api, memory, deviceAccum, accumBytes, err);

  if (err == CUDA_SUCCESS) err = api.cuMemcpyHtoD(deviceParams, params, sizeof(KtrGPUParams));
  if (err == CUDA_SUCCESS) err = api.cuMemcpyHtoD(deviceReduce, reduce, sizeof(KtrPreviewDownsampleParams));
  if (err == CUDA_SUCCESS && splatCount > 0) err = api.cuMemcpyHtoD(deviceSplats, splats, splatBytes);
  // Fresh device memory is not zeroed, and the resolve reads the raster even when no splat was
  // added.
  if (err == CUDA_SUCCESS) err = api.cuMemsetD8(deviceAccum, 0, accumBytes);

  if (err == CUDA_SUCCESS && splatCount > 0) {
    void* arguments[] = {&deviceParams, &deviceSplats, &deviceAccum, &splatCount};
    err = launch(api, device.kernels.splat, splatGrid(splatCount), splatBlock(), arguments);
  }
  // The default stream runs its work in order, so the resolve sees the finished splats without a
  // wait in between.
  if (err == CUDA_SUCCESS) {
    CUdeviceptr output = deviceAddress(out);
    void* arguments[] = {&deviceAccum, &output, &deviceParams, &deviceReduce};
    err = launch(api, device.kernels.resolve, resolveGrid(outWidth, outHeight), resolveBlock(), arguments);
  }
  // No blocking copy ends this sequence, as out stays on the device; without this wait the buffers
  // could be freed under running kernels.
  if (err == CUDA_SUCCESS) err = api.cuCtxSynchronize();

  CUresult freeErr = CUDA_SUCCESS;
  freeBuffer(api, memory, deviceAccum, freeErr);
  freeBuffer(api, memory, deviceSplats, freeErr);
  freeBuffer(api, memory, deviceReduce, freeErr);
  freeBuffer(api, memory, deviceParams, freeErr);
  if (err == CUDA_SUCCESS) err = freeErr;
  return err;
}

}  // namespace phosmira::gpu
