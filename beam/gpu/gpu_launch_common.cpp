// The launch functions through the runtime calls and kernel enqueue functions of the emulated
// device.
#include <cstddef>
#include <cstdint>

#include "beam/gpu/gpu_launch.h"
#include "beam/gpu/kernel_launch.h"

namespace phosmira {

namespace {

// Allocates while err is still 0; a buffer whose allocation failed stays null, whatever the
// runtime left in it.
template <class T>
void allocate(T*& buffer, size_t bytes, cudaError_t& err) {
  if (err != cudaSuccess) return;
  void* p = nullptr;
  err = cudaMalloc(&p, bytes);
  buffer = err == cudaSuccess ? static_cast<T*>(p) : nullptr;
}

// Frees a buffer if it was allocated; the first failing free of a sequence is kept in firstError.
void freeBuffer(void* buffer, cudaError_t& firstError) {
  if (!buffer) return;
  const cudaError_t err = cudaFree(buffer);
  if (firstError == cudaSuccess) firstError = err;
}

}  // namespace

int launchLuminance(const float4* src, int srcPitch, float* dst, unsigned width, unsigned height) {
  if (!src || !dst || width == 0 || height == 0) return cudaErrorInvalidValue;
  const size_t bytes = sizeof(float) * static_cast<size_t>(width) * static_cast<size_t>(height);
  float* device = nullptr;
  cudaError_t err = cudaSuccess;
  allocate(device, bytes, err);
  if (err != cudaSuccess) return err;

  gpu::enqueueLuminanceKernel(gpu::luminanceGrid(width, height), gpu::luminanceBlock(), src, device, srcPitch, width,
                              height);
  err = cudaGetLastError();
  // The blocking copy also waits for the kernel.
  if (err == cudaSuccess) err = cudaMemcpy(dst, device, bytes, cudaMemcpyDeviceToHost);
  const cudaError_t freeErr = cudaFree(device);
  if (err == cudaSuccess) err = freeErr;
  return err;
}

int launchBeamRender(float4* out, const KtrGPUParams* params, const KtrPreviewDownsampleParams* reduce,
                     const KtrAccumPoint* splats, unsigned splatCount, unsigned accumCount, unsigned outWidth,
                     unsigned outHeight) {
  if (!out || !params || !reduce || outWidth == 0 || outHeight == 0 || accumCount == 0 || (splatCount > 0 && !splats)) {
    return cudaErrorInvalidValue;
  }
  // The kernels index the raster with params.width and the reduce block's source size; a raster
  // smaller than those would be written and read out of range on the device.
  const uint64_t cells = 3ull * params->width * params->height;
  const uint64_t sourceWidth = reduce->sourceWidth > 1 ? static_cast<uint64_t>(reduce->sourceWidth) : 1u;
  const uint64_t sourceHeight = reduce->sourceHeight > 1 ? static_cast<uint64_t>(reduce->sourceHeight) : 1u;
  if (cells > accumCount || sourceWidth > params->width || sourceHeight > params->height) return cudaErrorInvalidValue;

  KtrGPUParams* deviceParams = nullptr;
  KtrPreviewDownsampleParams* deviceReduce = nullptr;
  KtrAccumPoint* deviceSplats = nullptr;
  unsigned* deviceAccum = nullptr;
  const size_t splatBytes = sizeof(KtrAccumPoint) * static_cast<size_t>(splatCount);
  const size_t accumBytes = sizeof(unsigned) * static_cast<size_t>(accumCount);

  cudaError_t err = cudaSuccess;
  allocate(deviceParams, sizeof(KtrGPUParams), err);
  allocate(deviceReduce, sizeof(KtrPreviewDownsampleParams), err);
  if (splatCount > 0) allocate(deviceSplats, splatBytes, err);
  allocate(deviceAccum, accumBytes, err);

  if (err == cudaSuccess) err = cudaMemcpy(deviceParams, params, sizeof(KtrGPUParams), cudaMemcpyHostToDevice);
  if (err == cudaSuccess) {
    err = cudaMemcpy(deviceReduce, reduce, sizeof(KtrPreviewDownsampleParams), cudaMemcpyHostToDevice);
  }
  if (err == cudaSuccess && splatCount > 0) err = cudaMemcpy(deviceSplats, splats, splatBytes, cudaMemcpyHostToDevice);
  if (err == cudaSuccess) err = cudaMemset(deviceAccum, 0, accumBytes);

  if (err == cudaSuccess && splatCount > 0) {
    gpu::enqueueSplatKernel(gpu::splatGrid(splatCount), gpu::splatBlock(), deviceParams, deviceSplats, deviceAccum,
                            splatCount);
    err = cudaGetLastError();
  }
  if (err == cudaSuccess) {
    gpu::enqueueResolveKernel(gpu::resolveGrid(outWidth, outHeight), gpu::resolveBlock(), deviceAccum, out,
                              deviceParams, deviceReduce);
    err = cudaGetLastError();
  }
  if (err == cudaSuccess) err = cudaDeviceSynchronize();

  cudaError_t freeErr = cudaSuccess;
  freeBuffer(deviceAccum, freeErr);
  freeBuffer(deviceSplats, freeErr);
  freeBuffer(deviceReduce, freeErr);
  freeBuffer(deviceParams, freeErr);
  if (err == cudaSuccess) err = freeErr;
  return err;
}

}  // namespace phosmira
