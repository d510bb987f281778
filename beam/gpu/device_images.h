// The device code images embedded in the module: native code per compute capability and PTX
// that newer devices compile when the image is loaded. Generated at build time
// (devicecode/build_device_images.py) from beam/gpu/kinetrace_kernels.cu.
#pragma once

#include <cstddef>
#include <span>

namespace phosmira::gpu {

// What every image carries, by the names the driver finds them under: the three kernels and the
// six device globals (each a 4-byte float), as beam/gpu/kinetrace_kernels.cu defines them.
inline constexpr const char* kLuminanceKernelName = "KinetraceLuminanceKernel32f_CUDA";
inline constexpr const char* kSplatKernelName = "KinetraceAccumSplatKernel_CUDA";
inline constexpr const char* kResolveKernelName = "KinetraceAccumResolveDownsampleKernel32f_CUDA";
inline constexpr const char* kDeviceGlobalNames[] = {"INTERNAL_BEAM_ENERGY_SCALE", "PROCESSING_BODY_VISUAL_SCALE",
                                                     "PROCESSING_HEAD_WIDTH_SCALE", "PROCESSING_HEAD_ALPHA_SCALE",
                                                     "ACCUM_SIGNAL_SCALE",         "TWO_PI_F"};

enum class DeviceImageKind { Cubin, Ptx };

struct DeviceImage {
  DeviceImageKind kind;
  // Compute capability as major * 10 + minor (50 = 5.0); for PTX the virtual target it was built for.
  int target;
  const unsigned char* data;  // PTX is zero-terminated
  size_t size;
};

std::span<const DeviceImage> deviceImages();

// The image a device of compute capability major.minor runs: native code of its own major
// version with the highest minor version not above its own, else PTX of a target not above it;
// null when none fits.
const DeviceImage* imageForDevice(std::span<const DeviceImage> images, int major, int minor);

}  // namespace phosmira::gpu
