// Requests for part of the effect layer, as a host makes them for a region of interest, a layer
// partly outside the composition or an effect downstream that needs a part: the frame is laid
// out on the whole layer, and the output world shows its part at its origin. For every source,
// on the CPU and the GPU, at full and reduced resolution, the part equals the same rectangle of
// the whole-layer frame.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "host/param_table.h"
#include "testhost/gpu_device.h"
#include "testhost/reference_host.h"
#include "tests/common/frame_sources.h"
#include "tests/common/host_setup.h"

namespace phosmira::testhost {
namespace {

constexpr A_long kWidth = 320;
constexpr A_long kHeight = 180;

std::unique_ptr<ReferenceHost> hostWith(SourceKind kind) {
  auto host = std::make_unique<ReferenceHost>(PHOSMIRA_MODULE_PATH);
  setUpHost(*host, kWidth, kHeight);
  useSource(*host, kind);
  return host;
}

FrameResult frame(ReferenceHost& host, bool gpu, int depth, A_u_long downsample, std::optional<PF_LRect> rect) {
  FrameRequest request;
  request.currentTime = 15;
  request.depth = depth;
  request.rowPadding = 16;  // GPU worlds keep rows whole pixels apart
  request.downsampleX = request.downsampleY = PF_RationalScale{1, downsample};
  request.rect = rect;
  return gpu ? renderFrameOnGpu(host, request) : host.renderFrame(request);
}

// Largest difference between the output world and the same rectangle of the whole frame.
double differenceFromCrop(const PixelBuffer& part, const PF_LRect& at, const PixelBuffer& whole) {
  double worst = 0.0;
  for (A_long y = 0; y < part.height(); ++y) {
    for (A_long x = 0; x < part.width(); ++x) {
      const PF_PixelFloat p = part.get(x, y);
      const PF_PixelFloat q = whole.get(x + at.left, y + at.top);
      for (const float d : {p.alpha - q.alpha, p.red - q.red, p.green - q.green, p.blue - q.blue}) {
        worst = std::isnan(d) ? 1e9 : std::max(worst, static_cast<double>(std::fabs(d)));
      }
    }
  }
  return worst;
}

// The whole frame is drawn the same way for every request, so the part is the crop exactly, in
// 8 bits and in float alike (the summation order does not depend on the request).
TEST(PartialRequest, ASubRectangleIsThatRectangleOfTheWholeLayerFrame) {
  for (SourceKind kind : kSourceKinds) {
    auto host = hostWith(kind);
    ASSERT_EQ(host->gpuDeviceSetup(PF_GPU_Framework_CUDA).err, PF_Err_NONE);
    for (const bool gpu : {false, true}) {
      for (const A_u_long downsample : {1u, 2u}) {
        for (const int depth : gpu ? std::vector<int>{32} : std::vector<int>{8, 32}) {
          SCOPED_TRACE(::testing::Message() << sourceName(kind) << (gpu ? ", GPU" : ", CPU") << ", 1/" << downsample
                                            << ", " << depth << " bits");
          const FrameResult whole = frame(*host, gpu, depth, downsample, std::nullopt);
          ASSERT_EQ(whole.err, PF_Err_NONE);
          const PixelBuffer wholeImage = layerImage(whole);
          // A rectangle off every edge, at odd coordinates.
          const PF_LRect rect{static_cast<A_long>(37 / downsample), static_cast<A_long>(21 / downsample),
                              static_cast<A_long>(237 / downsample), static_cast<A_long>(131 / downsample)};
          const FrameResult part = frame(*host, gpu, depth, downsample, rect);
          ASSERT_EQ(part.err, PF_Err_NONE);
          ASSERT_TRUE(part.rendered);
          EXPECT_EQ(part.outputRect.left, rect.left);
          EXPECT_EQ(part.outputRect.top, rect.top);
          ASSERT_EQ(part.render.output.width(), rect.right - rect.left);
          ASSERT_EQ(part.render.output.height(), rect.bottom - rect.top);
          EXPECT_EQ(differenceFromCrop(part.render.output, part.outputRect, wholeImage), 0.0);
          // A rectangle reaching past the layer's right and bottom edges: the part inside.
          const PF_LRect over{wholeImage.width() - 40, wholeImage.height() - 30, wholeImage.width() + 50,
                              wholeImage.height() + 20};
          const FrameResult edge = frame(*host, gpu, depth, downsample, over);
          ASSERT_EQ(edge.err, PF_Err_NONE);
          ASSERT_EQ(edge.render.output.width(), 40);
          ASSERT_EQ(edge.render.output.height(), 30);
          EXPECT_EQ(differenceFromCrop(edge.render.output, edge.outputRect, wholeImage), 0.0);
        }
      }
      if (kind != SourceKind::audio) {
        // The part shows what the whole frame has there: for the sources laid out over the frame
        // something is lit in a middle rectangle.
        const FrameResult middle = frame(*host, gpu, 32, 1, PF_LRect{80, 45, 240, 135});
        EXPECT_GT(sumOfGreen(middle.render.output), 1.0);
      }
    }
  }
}

// A request wholly outside the layer produces nothing: no render, and a cleared layer image.
TEST(PartialRequest, ARequestWhollyOutsideTheLayerGivesAClearedImage) {
  auto host = hostWith(SourceKind::testSignal);
  const FrameResult r = frame(*host, false, 8, 1, PF_LRect{kWidth + 10, 0, kWidth + 90, 40});
  EXPECT_EQ(r.err, PF_Err_NONE);
  EXPECT_FALSE(r.rendered);
  const PixelBuffer image = layerImage(r);
  for (A_long y = 0; y < image.height(); ++y) {
    for (A_long x = 0; x < image.width(); ++x) ASSERT_EQ(image.get(x, y).alpha, 0.0f);
  }
}

}  // namespace
}  // namespace phosmira::testhost
