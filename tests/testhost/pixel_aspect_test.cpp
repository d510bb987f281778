// Layers whose pixels are not square (in_data's pixel_aspect_ratio): the beam is laid out in
// square display units, so the figures it draws keep their shape as seen on screen, while paths
// from a layer keep landing on their own pixels.
#include <gtest/gtest.h>

#include <memory>

#include "host/param_table.h"
#include "testhost/reference_host.h"
#include "tests/common/frame_sources.h"
#include "tests/common/host_setup.h"

namespace phosmira::testhost {
namespace {

// The bounding box of clearly lit pixels.
struct Box {
  A_long left = 1 << 30;
  A_long top = 1 << 30;
  A_long right = -1;
  A_long bottom = -1;
  double width() const { return right - left + 1; }
  double height() const { return bottom - top + 1; }
};

Box litBox(const PixelBuffer& b) {
  Box box;
  for (A_long y = 0; y < b.height(); ++y) {
    for (A_long x = 0; x < b.width(); ++x) {
      if (b.get(x, y).green < 0.2f) continue;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

Box frameBox(SourceKind kind, PF_RationalScale pixelAspect) {
  ReferenceHost host(PHOSMIRA_MODULE_PATH);
  setUpHost(host, 360, 240);
  useSource(host, kind);
  FrameRequest request;
  request.currentTime = 15;
  request.pixelAspect = pixelAspect;
  const FrameResult r = host.renderFrame(request);
  EXPECT_EQ(r.err, PF_Err_NONE);
  EXPECT_EQ(r.render.output.width(), 360) << "the layer keeps its pixels";
  return litBox(r.render.output);
}

TEST(PixelAspect, FiguresKeepTheirShapeOnScreenAndPathsLandOnTheirPixels) {
  for (const PF_RationalScale aspect : {PF_RationalScale{9, 10}, PF_RationalScale{2, 1}}) {
    const double ratio = static_cast<double>(aspect.num) / aspect.den;
    SCOPED_TRACE(::testing::Message() << "pixel aspect ratio " << ratio);
    // The test figure and the stereo figure: their width on screen (pixels times the ratio)
    // over their height is what it is with square pixels.
    for (SourceKind kind : {SourceKind::testSignal, SourceKind::audio}) {
      SCOPED_TRACE(sourceName(kind));
      const Box square = frameBox(kind, PF_RationalScale{1, 1});
      const Box wide = frameBox(kind, aspect);
      ASSERT_GT(square.width(), 20.0);
      ASSERT_GT(wide.width(), 10.0);
      const double onScreen = wide.width() * ratio / wide.height();
      const double expected = square.width() / square.height();
      EXPECT_NEAR(onScreen, expected, 0.06 * expected);
    }
    // Paths from a layer: the same pixels whatever their shape on screen.
    const Box square = frameBox(SourceKind::paths, PF_RationalScale{1, 1});
    const Box wide = frameBox(SourceKind::paths, aspect);
    EXPECT_NEAR(wide.left, square.left, 2);
    EXPECT_NEAR(wide.right, square.right, 2);
    EXPECT_NEAR(wide.top, square.top, 2);
    EXPECT_NEAR(wide.bottom, square.bottom, 2);
  }
}

}  // namespace
}  // namespace phosmira::testhost
