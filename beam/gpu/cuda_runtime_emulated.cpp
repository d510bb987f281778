// The runtime calls of the emulated device (see beam/gpu/emulated_device.h).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "beam/gpu/emulated_device.h"

namespace phosmira::emulated {

namespace {

// Device buffers are aligned as the runtime aligns them.
constexpr size_t kAlignment = 256;
// Calls kept in the log; later ones are counted but not recorded.
constexpr size_t kMaxLoggedCalls = 1 << 16;

struct Device {
  std::mutex mutex;
  std::map<uintptr_t, size_t> buffers;  // start address -> bytes
  size_t liveBytes = 0;
  size_t callIndex = 0;  // calls since the last reset
  std::vector<DeviceCall> log;
  std::map<size_t, cudaError_t> faults;  // call index -> injected error
};

Device& device() {
  static Device d;
  return d;
}

// The error of the last launch on this thread, returned and cleared by cudaGetLastError.
thread_local cudaError_t lastLaunchError = cudaSuccess;

// Counts a call; returns the injected error for it, or cudaSuccess. Caller holds the lock.
cudaError_t enter(Device& d) {
  const auto fault = d.faults.find(d.callIndex++);
  if (fault == d.faults.end()) return cudaSuccess;
  const cudaError_t err = fault->second;
  d.faults.erase(fault);
  return err;
}

cudaError_t record(Device& d, const char* name, size_t bytes, cudaError_t result, dim3 grid = dim3(0, 0, 0),
                   dim3 block = dim3(0, 0, 0)) {
  if (d.log.size() < kMaxLoggedCalls) d.log.push_back(DeviceCall{name, bytes, grid, block, result});
  return result;
}

// Whether [p, p + bytes) lies inside one live buffer. Caller holds the lock.
bool insideBuffer(const Device& d, const void* p, size_t bytes) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(p);
  auto it = d.buffers.upper_bound(start);
  if (it == d.buffers.begin()) return false;
  --it;
  const uintptr_t offset = start - it->first;
  return offset <= it->second && bytes <= it->second - offset;
}

}  // namespace

void resetDevice() {
  Device& d = device();
  std::lock_guard lock(d.mutex);
  d.callIndex = 0;
  d.log.clear();
  d.faults.clear();
}

void failCall(size_t index, cudaError_t error) {
  Device& d = device();
  std::lock_guard lock(d.mutex);
  d.faults[index] = error;
}

std::vector<DeviceCall> deviceCalls() {
  Device& d = device();
  std::lock_guard lock(d.mutex);
  return d.log;
}

size_t liveAllocations() {
  Device& d = device();
  std::lock_guard lock(d.mutex);
  return d.buffers.size();
}

size_t liveBytes() {
  Device& d = device();
  std::lock_guard lock(d.mutex);
  return d.liveBytes;
}

namespace detail {

bool beginLaunch(const char* kernel, dim3 grid, dim3 block) {
  Device& d = device();
  std::lock_guard lock(d.mutex);
  cudaError_t err = enter(d);
  const uint64_t threads = static_cast<uint64_t>(block.x) * block.y * block.z;
  const bool configured = threads >= 1 && threads <= 1024 && block.z <= 64 && grid.x >= 1 && grid.x <= 0x7FFFFFFFu &&
                          grid.y >= 1 && grid.y <= 65535 && grid.z >= 1 && grid.z <= 65535;
  if (err == cudaSuccess && !configured) err = cudaErrorInvalidConfiguration;
  lastLaunchError = err;
  record(d, kernel, 0, err, grid, block);
  return err == cudaSuccess;
}

}  // namespace detail

}  // namespace phosmira::emulated

using namespace phosmira::emulated;

extern "C" {

cudaError_t cudaMalloc(void** devPtr, size_t size) {
  if (!devPtr) return cudaErrorInvalidValue;
  Device& d = device();
  std::lock_guard lock(d.mutex);
  cudaError_t err = enter(d);
  *devPtr = nullptr;
  if (err == cudaSuccess) {
    // A zero-byte request still gets a distinct buffer, so that it can be freed like any other.
    const size_t bytes = (size + kAlignment - 1) / kAlignment * kAlignment;
    void* p = (size <= kDeviceMemoryBytes && d.liveBytes + size <= kDeviceMemoryBytes)
                  ? ::operator new(bytes == 0 ? kAlignment : bytes, std::align_val_t{kAlignment}, std::nothrow)
                  : nullptr;
    if (p) {
      d.buffers.emplace(reinterpret_cast<uintptr_t>(p), size);
      d.liveBytes += size;
      *devPtr = p;
    } else {
      err = cudaErrorMemoryAllocation;
    }
  }
  return record(d, "cudaMalloc", size, err);
}

cudaError_t cudaFree(void* devPtr) {
  Device& d = device();
  std::lock_guard lock(d.mutex);
  cudaError_t err = enter(d);
  size_t bytes = 0;
  if (devPtr) {
    auto it = d.buffers.find(reinterpret_cast<uintptr_t>(devPtr));
    if (it == d.buffers.end()) {
      if (err == cudaSuccess) err = cudaErrorInvalidDevicePointer;
    } else {
      bytes = it->second;
      d.liveBytes -= it->second;
      d.buffers.erase(it);
      ::operator delete(devPtr, std::align_val_t{kAlignment});
    }
  }
  return record(d, "cudaFree", bytes, err);
}

cudaError_t cudaMemcpy(void* dst, const void* src, size_t count, cudaMemcpyKind kind) {
  Device& d = device();
  std::lock_guard lock(d.mutex);
  cudaError_t err = enter(d);
  if (err == cudaSuccess) {
    const bool dstOnDevice = kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToDevice;
    const bool srcOnDevice = kind == cudaMemcpyDeviceToHost || kind == cudaMemcpyDeviceToDevice;
    if (kind < cudaMemcpyHostToHost || kind > cudaMemcpyDefault || (count > 0 && (!dst || !src))) {
      err = cudaErrorInvalidValue;
    } else if ((dstOnDevice && !insideBuffer(d, dst, count)) || (srcOnDevice && !insideBuffer(d, src, count))) {
      err = cudaErrorInvalidValue;
    } else if (count > 0) {
      std::memmove(dst, src, count);
    }
  }
  return record(d, "cudaMemcpy", count, err);
}

cudaError_t cudaMemset(void* devPtr, int value, size_t count) {
  Device& d = device();
  std::lock_guard lock(d.mutex);
  cudaError_t err = enter(d);
  if (err == cudaSuccess) {
    if (!insideBuffer(d, devPtr, count)) {
      err = cudaErrorInvalidValue;
    } else if (count > 0) {
      std::memset(devPtr, value, count);
    }
  }
  return record(d, "cudaMemset", count, err);
}

cudaError_t cudaGetLastError(void) {
  const cudaError_t err = lastLaunchError;
  lastLaunchError = cudaSuccess;
  return err;
}

cudaError_t cudaDeviceSynchronize(void) {
  // Emulated launches finish before they return; only an injected fault can fail here.
  Device& d = device();
  std::lock_guard lock(d.mutex);
  return record(d, "cudaDeviceSynchronize", 0, enter(d));
}

}  // extern "C"
