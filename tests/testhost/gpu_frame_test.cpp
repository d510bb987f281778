// Whole frames through EffectMain on the reference host's GPU (the emulated device) against the
// CPU render of the same prepared frame: test signal, picture and audio; opaque and transparent;
// at full and reduced output sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "host/param_table.h"
#include "testhost/gpu_device.h"
#include "testhost/procedural_pictures.h"
#include "testhost/reference_host.h"
#include "tests/common/frame_sources.h"
#include "tests/common/host_setup.h"

namespace phosmira::testhost {
namespace {

constexpr A_long kWidth = 256;
constexpr A_long kHeight = 144;

// The GPU differs from the CPU by the rounding of every splat's light to 1/65535 units. Colour
// is compared premultiplied by alpha (a transparent pixel's straight colour is its light
// divided by a tiny alpha), each value within 1/1024 of the CPU's (a quarter of an 8-bit step;
// dense picture traces reach about 2.5e-4 here), and the mean difference within 2e-5. A stroke
// traced differently, a channel swapped or a box misplaced differs by far more.
constexpr float kMaxDifference = 1.0f / 1024.0f;
constexpr double kMeanDifference = 2e-5;

struct Difference {
  float worst = 0.0f;
  double mean = 0.0;
};

Difference compare(const PixelBuffer& cpu, const PixelBuffer& gpu) {
  Difference d;
  double sum = 0.0;
  for (A_long y = 0; y < cpu.height(); ++y) {
    for (A_long x = 0; x < cpu.width(); ++x) {
      const PF_PixelFloat c = cpu.get(x, y);
      const PF_PixelFloat g = gpu.get(x, y);
      const float values[4] = {std::fabs(c.alpha - g.alpha), std::fabs(c.red * c.alpha - g.red * g.alpha),
                               std::fabs(c.green * c.alpha - g.green * g.alpha),
                               std::fabs(c.blue * c.alpha - g.blue * g.alpha)};
      for (float v : values) {
        // NaN (a pixel the GPU left unwritten) counts as the largest difference.
        const float diff = v == v ? v : 1.0f;
        d.worst = std::max(d.worst, diff);
        sum += diff;
      }
    }
  }
  d.mean = sum / (4.0 * static_cast<double>(cpu.width()) * static_cast<double>(cpu.height()));
  return d;
}

double litPixels(const PixelBuffer& b) {
  double n = 0;
  for (A_long y = 0; y < b.height(); ++y) {
    for (A_long x = 0; x < b.width(); ++x) n += b.get(x, y).green * b.get(x, y).alpha > 0.25f ? 1 : 0;
  }
  return n;
}

class GpuFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(setUpHost(host, kWidth, kHeight, HostDevice::cuda));
    setupInfoCalls = host.callCount("GetDeviceInfo");
  }

  void useSource(const char* source) {
    const std::string s = source;
    if (s == "test signal") {
      host.setParam(param::testSignal, ParamValue::constant(1));
    } else if (s == "picture") {
      Layer layer;
      layer.name = "Drawing";
      layer.picture = std::make_shared<PixelBuffer>(lineDrawingPicture(kWidth, kHeight, 32));
      host.setParam(param::pictureLayer, ParamValue::constant(host.composition().addLayer(layer)));
    } else {
      Layer layer;
      layer.name = "Sound";
      layer.audio = std::make_shared<AudioFootage>(lissajousSound(4.0));  // 3 Hz against 2 Hz
      host.setParam(param::audioLayer, ParamValue::constant(host.composition().addLayer(layer)));
      host.setParam(param::audioEnable, ParamValue::constant(1));
    }
  }

  int setupInfoCalls = 0;  // device information the GPU device setup asked for
  ReferenceHost host{PHOSMIRA_MODULE_PATH};
};

TEST_F(GpuFrame, AgreesWithTheCpuRenderOfTheSameFrame) {
  for (const char* source : {"test signal", "picture", "audio"}) {
    for (const bool transparent : {false, true}) {
      for (const A_long downsample : {1, 2, 3}) {
        SCOPED_TRACE(::testing::Message() << source << (transparent ? ", transparent" : ", opaque") << ", 1/"
                                          << downsample);
        SetUp();
        useSource(source);
        host.setParam(param::transparent, ParamValue::constant(transparent ? 1 : 0));
        FrameRequest request;
        request.currentTime = 45;
        request.depth = 32;
        request.rowPadding = 48;
        request.downsampleX = request.downsampleY = PF_RationalScale{1, static_cast<A_u_long>(downsample)};
        std::unique_ptr<PreparedFrame> frame = host.preRender(request);
        ASSERT_EQ(frame->err(), PF_Err_NONE);

        const RenderOutcome cpu = host.render(*frame);
        const GpuRenderOutcome gpu = renderOnGpu(*frame);
        ASSERT_EQ(cpu.err, PF_Err_NONE);
        ASSERT_EQ(gpu.err, PF_Err_NONE);
        EXPECT_EQ(gpu.pixelCheckouts, cpu.pixelCheckouts);
        EXPECT_TRUE(gpu.notCheckedIn.empty());
        ASSERT_EQ(gpu.output.width(), cpu.output.width());
        ASSERT_EQ(gpu.output.height(), cpu.output.height());
        EXPECT_EQ(gpu.output.width(), (kWidth + downsample - 1) / downsample);

        EXPECT_GT(litPixels(cpu.output), 20.0);
        const Difference d = compare(cpu.output, gpu.output);
        EXPECT_LE(d.worst, kMaxDifference);
        EXPECT_LE(d.mean, kMeanDifference);
        // The row padding of the device world is left as the host filled it.
        const size_t rowbytes = static_cast<size_t>(gpu.output.width()) * 16 + 48;
        for (A_long y = 0; y < gpu.output.height(); ++y) {
          for (size_t i = static_cast<size_t>(gpu.output.width()) * 16; i < rowbytes; ++i) {
            ASSERT_EQ(gpu.outputBytes[y * rowbytes + i], kFreshWorldByte);
          }
        }
        frame.reset();
        host.composition().layers.resize(1);
        host.faults().clear();
        for (PF_ParamIndex i : {param::testSignal, param::pictureLayer, param::audioLayer, param::audioEnable}) {
          host.setParam(i, ParamValue::constant(0));
        }
      }
    }
  }
}

TEST_F(GpuFrame, ConcurrentRendersOfOneFrameAgreeByteForByte) {
  // Renders on several threads share the device; each has its own buffers, and the integer
  // accumulation does not depend on the order in which splats land.
  useSource("picture");
  host.setParam(param::audioTestSignal, ParamValue::constant(1));
  FrameRequest request;
  request.currentTime = 12;
  request.depth = 32;
  std::unique_ptr<PreparedFrame> frame = host.preRender(request);
  ASSERT_EQ(frame->err(), PF_Err_NONE);
  const GpuRenderOutcome single = renderOnGpu(*frame);
  ASSERT_EQ(single.err, PF_Err_NONE);
  std::vector<GpuRenderOutcome> outcomes(4);
  std::vector<std::thread> threads;
  for (GpuRenderOutcome& o : outcomes) threads.emplace_back([&frame, &o] { o = renderOnGpu(*frame); });
  for (std::thread& t : threads) t.join();
  for (const GpuRenderOutcome& o : outcomes) {
    EXPECT_EQ(o.err, PF_Err_NONE);
    EXPECT_EQ(o.outputBytes, single.outputBytes);
  }
}

TEST_F(GpuFrame, NonCudaFrameworksAreDrawnByTheCpuRender) {
  // A GPU command for another framework goes to the CPU render, which leaves device worlds alone.
  useSource("test signal");
  FrameRequest request;
  request.depth = 32;
  std::unique_ptr<PreparedFrame> frame = host.preRender(request);
  GpuRenderOptions options;
  options.framework = PF_GPU_Framework_OPENCL;
  const GpuRenderOutcome r = renderOnGpu(*frame, options);
  EXPECT_EQ(r.err, PF_Err_NONE);
  EXPECT_EQ(host.callCount("GetDeviceInfo") - setupInfoCalls, 0);
}

}  // namespace
}  // namespace phosmira::testhost
