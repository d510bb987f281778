// The embedded device code images and the choice of the image a device runs.
#include <gtest/gtest.h>

#include <set>

#include "beam/gpu/device_images.h"

namespace phosmira::gpu {
namespace {

// The images are sorted by kind into sets, so the test pins down which targets exist for each
// kind, but neither their order nor whether one is listed twice.
TEST(DeviceImages, NativeCodeForEveryTargetFromFiveToNineAndPtxForNewerDevices) {
  std::set<int> native;
  std::set<int> ptx;
  for (const DeviceImage& image : deviceImages()) {
    ASSERT_GT(image.size, 1000u);
    (image.kind == DeviceImageKind::Cubin ? native : ptx).insert(image.target);
    if (image.kind == DeviceImageKind::Ptx) {
      EXPECT_EQ(image.data[image.size - 1], 0) << "PTX is zero-terminated";
    }
  }
  EXPECT_EQ(native, (std::set<int>{50, 52, 60, 61, 70, 75, 80, 86, 89, 90}));
  EXPECT_EQ(ptx, std::set<int>{90});
}

TEST(DeviceImages, EachDeviceGetsTheNewestImageItCanRun) {
  struct Case {
    int major, minor;
    DeviceImageKind kind;
    int target;  // 0: no image fits
  };
  constexpr auto Cubin = DeviceImageKind::Cubin;
  constexpr auto Ptx = DeviceImageKind::Ptx;
  // A target reads as major times 10 plus minor. Version 5.3 has no image of its own and falls
  // back to 52, and 7.2 falls back to 70. Version 9.0 matches both the Cubin and the Ptx of target
  // 90 and must get the native one, while 10.0 has only the Ptx left.
  for (const Case& c : {Case{5, 0, Cubin, 50}, Case{5, 3, Cubin, 52}, Case{6, 2, Cubin, 61}, Case{7, 2, Cubin, 70},
                        Case{7, 5, Cubin, 75}, Case{8, 7, Cubin, 86}, Case{8, 9, Cubin, 89}, Case{9, 0, Cubin, 90},
                        Case{10, 0, Ptx, 90}, Case{12, 0, Ptx, 90}, Case{3, 5, Cubin, 0}, Case{4, 0, Cubin, 0},
                        Case{-1, 0, Cubin, 0}}) {
    SCOPED_TRACE(::testing::Message() << c.major << "." << c.minor);
    const DeviceImage* image = imageForDevice(deviceImages(), c.major, c.minor);
    // The kind written in a case with target 0 is not compared.
    if (c.target == 0) {
      EXPECT_EQ(image, nullptr);
      continue;
    }
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->kind, c.kind);
    EXPECT_EQ(image->target, c.target);
  }
}

}  // namespace
}  // namespace phosmira::gpu
