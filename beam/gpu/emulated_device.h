// The emulated CUDA device: what tests and tools can ask of it and tell it. It implements the
// runtime calls of platform/cuda_runtime_api.h on the CPU (device buffers are host memory) and
// runs every thread of a kernel's grid with the same kernel bodies as the device. It counts live
// allocations, keeps a log of the calls made since the last reset, checks that copies and clears
// stay inside live allocations, and fails a chosen call on request.
//
// The device is one per process, like a real runtime's; its state is guarded, so renders may
// run on several threads at once. Faults and resets are meant to be set between renders.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/cuda_runtime_api.h"

namespace phosmira::emulated {

// One runtime call as the device saw it. name is the runtime function ("cudaMalloc",
// "cudaFree", "cudaMemcpy", "cudaMemset", "cudaDeviceSynchronize") or, for a launch, the
// kernel's device name; bytes is the size of an allocation, copy or clear (0 otherwise);
// grid and block are those of a launch; result is what the call returned or, for a launch,
// what cudaGetLastError reports for it.
struct DeviceCall {
  std::string name;
  size_t bytes = 0;
  dim3 grid{0, 0, 0};
  dim3 block{0, 0, 0};
  cudaError_t result = cudaSuccess;
};

// Forgets the call log and the pending faults. Live allocations stay as they are.
void resetDevice();
// Makes the call with this index since the last reset (0 = the first) fail with error; several
// calls may be made to fail. An allocation that fails allocates nothing; a copy, clear or launch
// that fails does nothing; a free that fails still releases its buffer.
void failCall(size_t index, cudaError_t error);
// Calls made since the last reset, in order (copies are taken under the device's lock).
std::vector<DeviceCall> deviceCalls();
// Buffers allocated and not yet freed, and their bytes.
size_t liveAllocations();
size_t liveBytes();

// Largest total of live device memory; allocations beyond it fail with cudaErrorMemoryAllocation.
constexpr size_t kDeviceMemoryBytes = size_t{4} << 30;

namespace detail {
// Counts a kernel launch, applies an injected fault and checks the configuration. Returns
// whether the grid may run; otherwise the error is recorded for cudaGetLastError.
bool beginLaunch(const char* kernel, dim3 grid, dim3 block);
}  // namespace detail

}  // namespace phosmira::emulated
