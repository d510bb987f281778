// The CUDA runtime as the GPU launchers use it: error codes, copy directions, launch dimensions,
// the float4 pixel and the memory, copy and synchronisation calls.
//
// Under a CUDA compiler (the device code build) float4 and dim3 come from the compiler.
// Everywhere else this header declares them with the runtime calls, which the emulated device
// (beam/gpu/*_emulated.cpp) implements on the CPU with device buffers in host memory; the
// stand-in driver library (gpudriver/) runs on it. The error codes have the runtime's values.
#pragma once

#if defined(__CUDACC__)

#include <cuda_runtime.h>

#else

#include <cstddef>

enum cudaError_t : int {
  cudaSuccess = 0,
  cudaErrorInvalidValue = 1,
  cudaErrorMemoryAllocation = 2,
  cudaErrorInvalidConfiguration = 9,
  cudaErrorInvalidDevicePointer = 17,
  cudaErrorLaunchFailure = 719,
};

enum cudaMemcpyKind : int {
  cudaMemcpyHostToHost = 0,
  cudaMemcpyHostToDevice = 1,
  cudaMemcpyDeviceToHost = 2,
  cudaMemcpyDeviceToDevice = 3,
  cudaMemcpyDefault = 4,
};

// Grid or block size of a launch; unspecified dimensions are 1.
struct dim3 {
  unsigned int x, y, z;
  constexpr dim3(unsigned int vx = 1, unsigned int vy = 1, unsigned int vz = 1) : x(vx), y(vy), z(vz) {}
};

// One pixel of a GPU world: blue, green, red, alpha in x, y, z, w.
struct alignas(16) float4 {
  float x, y, z, w;
};

extern "C" {
cudaError_t cudaMalloc(void** devPtr, size_t size);
cudaError_t cudaFree(void* devPtr);
cudaError_t cudaMemcpy(void* dst, const void* src, size_t count, cudaMemcpyKind kind);
cudaError_t cudaMemset(void* devPtr, int value, size_t count);
// Returns and clears the error of the last launch on the calling thread.
cudaError_t cudaGetLastError(void);
// Waits for all work of the device.
cudaError_t cudaDeviceSynchronize(void);
}

#endif

static_assert(sizeof(float4) == 16, "float4 must be 16 bytes");
