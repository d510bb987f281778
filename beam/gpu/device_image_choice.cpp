#include "beam/gpu/device_images.h"

namespace phosmira::gpu {

const DeviceImage* imageForDevice(std::span<const DeviceImage> images, int major, int minor) {
  if (major < 0 || minor < 0 || minor > 9) return nullptr;
  const int capability = major * 10 + minor;
  const DeviceImage* best = nullptr;
  // Native code runs on devices of its own major version and an equal or higher minor version.
  for (const DeviceImage& image : images) {
    if (image.kind == DeviceImageKind::Cubin && image.target / 10 == major && image.target <= capability &&
        (!best || image.target > best->target)) {
      best = &image;
    }
  }
  if (best) return best;
  // PTX is compiled at load for any device at least as new as its target.
  for (const DeviceImage& image : images) {
    if (image.kind == DeviceImageKind::Ptx && image.target <= capability && (!best || image.target > best->target)) {
      best = &image;
    }
  }
  return best;
}

}  // namespace phosmira::gpu
