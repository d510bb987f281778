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
  // Skipping after a failure keeps the first error in err and leaves the later buffers at the
  // caller's null.
  if (err != cudaSuccess) return;
  void* p = nullptr;
  err = cudaMalloc(&p, bytes);
  buffer = err == cudaSuccess ? static_cast<T*>(p) : nullptr;
}

// Frees a buffer if it was allocated; the first failing free of a sequence is kept in firstError.
void freeBuffer(void* buffer, cudaError_t& firstError) {
  if (!buffer) return;
  const cudaError_t err = cudaFree(buffer);
  // A failed free does not stop the sequence, so the remaining buffers are still released.
  if (firstError == cudaSuccess) firstError = err;
}

}  // namespace

int launchLuminance(const float4* src, int srcPitch, float* dst, unsigned width, unsigned height) {
  if (!gpu::luminanceArgumentsUsable(src, dst, width, height)) return cudaErrorInvalidValue;
  // Widened before multiplying: 70000 x 70000 pixels is 4.9e9, which would wrap in 32 bits.
  const size_t bytes = sizeof(float) * static_cast<size_t>(width) * static_cast<size_t>(height);
  float* device = nullptr;
  cudaError_t err = cudaSuccess;
  allocate(device, bytes, err);
  if (err != cudaSuccess) return err;

  // The grid is rounded up to whole blocks: 100 x 50 pixels give 7 x 4 blocks, or 112 x 64
  // threads, and those outside the picture return without writing.
  gpu::enqueueLuminanceKernel(gpu::luminanceGrid(width, height), gpu::luminanceBlock(), src, device, srcPitch, width,
                              height);
  err = cudaGetLastError();
  // The blocking copy also waits for the kernel.
  if (err == cudaSuccess) err = cudaMemcpy(dst, device, bytes, cudaMemcpyDeviceToHost);
  // Reached after a failed launch or copy too, so the buffer is freed on every path; the free's
  // error counts only if nothing failed earlier.
  const cudaError_t freeErr = cudaFree(device);
  if (err == cudaSuccess) err = freeErr;
  return err;
}

int launchBeamRender(float4* out, const KtrGPUParams* params, const KtrPreviewDownsampleParams* reduce,
                     const KtrAccumPoint* splats, unsigned splatCount, unsigned accumCount, unsigned outWidth,
                     unsigned outHeight) {
  if (!gpu::beamRenderArgumentsUsable(out, params, reduce, splats, splatCount, accumCount, outWidth, outHeight)) {
    return cudaErrorInvalidValue;
  }

  KtrGPUParams* deviceParams = nullptr;
  KtrPreviewDownsampleParams* deviceReduce = nullptr;
  KtrAccumPoint* deviceSplats = nullptr;
  unsigned* deviceAccum = nullptr;
  const size_t splatBytes = sizeof(KtrAccumPoint) * static_cast<size_t>(splatCount);
  const size_t accumBytes = sizeof(unsigned) * static_cast<size_t>(accumCount);

  cudaError_t err = cudaSuccess;
  allocate(deviceParams, sizeof(KtrGPUParams), err);
  allocate(deviceReduce, sizeof(KtrPreviewDownsampleParams), err);
  // Without splats the pointer stays null, and the upload and splat launch below are skipped as
  // well.
  if (splatCount > 0) allocate(deviceSplats, splatBytes, err);
  allocate(deviceAccum, accumBytes, err);

  if (err == cudaSuccess) err = cudaMemcpy(deviceParams, params, sizeof(KtrGPUParams), cudaMemcpyHostToDevice);
  if (err == cudaSuccess) {
    err = cudaMemcpy(deviceReduce, reduce, sizeof(KtrPreviewDownsampleParams), cudaMemcpyHostToDevice);
  }
  if (err == cudaSuccess && splatCount > 0) err = cudaMemcpy(deviceSplats, splats, splatBytes, cudaMemcpyHostToDevice);
  // cudaMalloc leaves memory uninitialised and the splat kernel only adds to the cells, so they
  // must start at zero. Without splats the resolve reads these zeros.
  if (err == cudaSuccess) err = cudaMemset(deviceAccum, 0, accumBytes);

  if (err == cudaSuccess && splatCount > 0) {
    // 300 splats give 3 blocks of 128, or 384 threads; the last 84 find their index past
    // splatCount and return.
    gpu::enqueueSplatKernel(gpu::splatGrid(splatCount), gpu::splatBlock(), deviceParams, deviceSplats, deviceAccum,
                            splatCount);
    // The enqueue returns nothing, so the launch error is fetched here, before another runtime
    // call can replace it.
    err = cudaGetLastError();
  }
  if (err == cudaSuccess) {
    // Launches on the default stream run in order, so the resolve sees the finished raster without
    // a wait in between.
    gpu::enqueueResolveKernel(gpu::resolveGrid(outWidth, outHeight), gpu::resolveBlock(), deviceAccum, out,
                              deviceParams, deviceReduce);
    err = cudaGetLastError();
  }
  // out stays in device memory, so no blocking copy does the waiting here. The kernels must have
  // finished before their buffers are freed below.
  if (err == cudaSuccess) err = cudaDeviceSynchronize();

  // Every path after the argument check ends here. If the splat allocation fails, for example,
  // deviceAccum and deviceSplats are null and only the two parameter blocks are freed.
  cudaError_t freeErr = cudaSuccess;
  freeBuffer(deviceAccum, freeErr);
  freeBuffer(deviceSplats, freeErr);
  freeBuffer(deviceReduce, freeErr);
  freeBuffer(deviceParams, freeErr);
  if (err == cudaSuccess) err = freeErr;
  return err;
}

}  // namespace phosmira
