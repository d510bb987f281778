// Loading the CUDA driver library at run time and looking its calls up by name.
#include "beam/gpu/driver_device.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace phosmira::gpu {

namespace {

void* openLibrary(const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(LoadLibraryA(name));
#else
  // RTLD_NOW makes a library with unresolved symbols fail here instead of at a later call.
  // RTLD_LOCAL keeps its symbols out of the process-wide lookup, so they are reached through
  // findSymbol.
  return dlopen(name, RTLD_NOW | RTLD_LOCAL);
#endif
}

void closeLibrary(void* library) {
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(library));
#else
  dlclose(library);
#endif
}

void* findSymbol(void* library, const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
  return dlsym(library, name);
#endif
}

// Looks the call up; a missing one leaves target null and clears ok.
template <class Fn>
void lookUp(void* library, const char* name, Fn& target, bool& ok) {
  // The cast checks nothing: the field's type must match the signature of the named entry point.
  target = reinterpret_cast<Fn>(findSymbol(library, name));
  if (!target) ok = false;
}

}  // namespace

const char* driverLibraryName() {
#if defined(_WIN32)
  return "nvcuda.dll";
#elif defined(__APPLE__)
  return nullptr;  // macOS has no CUDA driver
#else
  return "libcuda.so.1";
#endif
}

bool openDriver(DriverApi& api) {
  // Clearing first means every failing return leaves api empty. A library api already holds is not
  // closed here, so closeDriver must come before reuse.
  api = DriverApi{};
  const char* name = driverLibraryName();
  // A null name must not reach dlopen, which would return a handle to the running program itself.
  void* library = name ? openLibrary(name) : nullptr;
  if (!library) return false;
  bool ok = true;
  DriverApi found;
  found.library = library;
  lookUp(library, "cuInit", found.cuInit, ok);
  lookUp(library, "cuDeviceGetAttribute", found.cuDeviceGetAttribute, ok);
  lookUp(library, "cuDevicePrimaryCtxRetain", found.cuDevicePrimaryCtxRetain, ok);
  // The lookup is by exported name, so the _v2 suffix that the CUDA headers normally add through
  // macros is spelled out.
  lookUp(library, "cuDevicePrimaryCtxRelease_v2", found.cuDevicePrimaryCtxRelease, ok);
  lookUp(library, "cuCtxPushCurrent_v2", found.cuCtxPushCurrent, ok);
  lookUp(library, "cuCtxPopCurrent_v2", found.cuCtxPopCurrent, ok);
  lookUp(library, "cuCtxSynchronize", found.cuCtxSynchronize, ok);
  lookUp(library, "cuModuleLoadData", found.cuModuleLoadData, ok);
  lookUp(library, "cuModuleUnload", found.cuModuleUnload, ok);
  lookUp(library, "cuModuleGetFunction", found.cuModuleGetFunction, ok);
  lookUp(library, "cuModuleGetGlobal_v2", found.cuModuleGetGlobal, ok);
  lookUp(library, "cuMemAlloc_v2", found.cuMemAlloc, ok);
  lookUp(library, "cuMemFree_v2", found.cuMemFree, ok);
  lookUp(library, "cuMemcpyHtoD_v2", found.cuMemcpyHtoD, ok);
  lookUp(library, "cuMemcpyDtoH_v2", found.cuMemcpyDtoH, ok);
  lookUp(library, "cuMemsetD8_v2", found.cuMemsetD8, ok);
  lookUp(library, "cuLaunchKernel", found.cuLaunchKernel, ok);
  // One missing call rejects the whole driver. found is then dropped, so the library is closed
  // here while its handle is still known.
  if (!ok) {
    closeLibrary(library);
    return false;
  }
  api = found;
  return true;
}

void closeDriver(DriverApi& api) {
  if (api.library) closeLibrary(api.library);
  // The function pointers lead into the unloaded library, so they are cleared with the handle; a
  // second call then does nothing.
  api = DriverApi{};
}

}  // namespace phosmira::gpu
