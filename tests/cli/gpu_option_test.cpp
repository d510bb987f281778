// phosmira render --gpu: the frame drawn through the GPU command on the emulated device matches
// the CPU render of the same frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "cli_fixtures.h"

namespace phosmira::cli {
namespace {

TEST(GpuOption, RendersTheSameFrameAsTheCpu) {
  ScratchDir dir;
  for (const char* depth : {"8", "16"}) {
    SCOPED_TRACE(depth);
    const std::string cpuFile = dir.file(std::string("cpu") + depth + ".png");
    const std::string gpuFile = dir.file(std::string("gpu") + depth + ".png");
    for (const auto& [file, gpu] : {std::pair{cpuFile, false}, std::pair{gpuFile, true}}) {
      std::vector<std::string> a{"render", "--size", "320x180", "--test-signal", "--depth", depth, "-o", file};
      if (gpu) a.push_back("--gpu");
      const ProgramRun r = runInProcess(a);
      ASSERT_EQ(r.status, 0) << r.err;
    }
    const testhost::PixelBuffer cpu = readPicture(cpuFile);
    const testhost::PixelBuffer gpu = readPicture(gpuFile);
    ASSERT_EQ(gpu.width(), 320);
    ASSERT_EQ(gpu.height(), 180);
    float worst = 0.0f;
    double lit = 0.0;
    for (A_long y = 0; y < 180; ++y) {
      for (A_long x = 0; x < 320; ++x) {
        const PF_PixelFloat c = cpu.get(x, y), g = gpu.get(x, y);
        worst = std::max({worst, std::fabs(c.red - g.red), std::fabs(c.green - g.green), std::fabs(c.blue - g.blue),
                          std::fabs(c.alpha - g.alpha)});
        lit += g.green;
      }
    }
    EXPECT_GT(lit, 50.0);
    // The CPU truncates to the PNG's depth, the GPU's float frame is rounded: one step apart.
    EXPECT_LE(worst, 1.5f / 255.0f);
  }
}

}  // namespace
}  // namespace phosmira::cli
