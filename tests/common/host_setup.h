// The set-up the whole-frame tests start from, and the measure several of them compare frames by.
#pragma once

#include <gtest/gtest.h>

#include "testhost/reference_host.h"

namespace phosmira::testhost {

enum class HostDevice { none, cuda };

// A composition of the given size, global and parameter setup done, and with HostDevice::cuda the
// CUDA device of the stand-in driver library set up and accepted. Failures are fatal to the
// caller only through ASSERT_NO_FATAL_FAILURE.
inline void setUpHost(ReferenceHost& host, A_long width, A_long height, HostDevice device = HostDevice::none) {
  host.composition().width = width;
  host.composition().height = height;
  ASSERT_EQ(host.globalSetup().err, PF_Err_NONE);
  ASSERT_EQ(host.paramsSetup().err, PF_Err_NONE);
  if (device == HostDevice::cuda) {
    ASSERT_EQ(host.gpuDeviceSetup(PF_GPU_Framework_CUDA).err, PF_Err_NONE);
    ASSERT_TRUE(host.gpuDeviceAccepted());
  }
}

// The green of every pixel added up: how much a frame draws.
inline double sumOfGreen(const PixelBuffer& b) {
  double sum = 0.0;
  for (A_long y = 0; y < b.height(); ++y) {
    for (A_long x = 0; x < b.width(); ++x) sum += b.get(x, y).green;
  }
  return sum;
}

}  // namespace phosmira::testhost
