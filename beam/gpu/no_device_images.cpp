// The device code table of a module built without its GPU render: no images.
#include "beam/gpu/device_images.h"

namespace phosmira::gpu {

std::span<const DeviceImage> deviceImages() { return {}; }

}  // namespace phosmira::gpu
