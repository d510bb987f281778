// Whole frames through EffectMain: smart pre-render and smart render as the reference host sends
// them, with the layers, depths, downsampling and failures a host produces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "host/param_table.h"
#include "testhost/procedural_pictures.h"
#include "testhost/reference_host.h"
#include "tests/common/host_setup.h"

namespace phosmira::testhost {
namespace {

constexpr A_long kWidth = 320;
constexpr A_long kHeight = 180;

class FrameRender : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(setUpHost(host, kWidth, kHeight));
  }

  // A picture layer chosen as "Picture signal".
  void usePicture(int depth) {
    Layer layer;
    layer.name = "Drawing";
    layer.picture = std::make_shared<PixelBuffer>(lineDrawingPicture(kWidth, kHeight, depth));
    const AEGP_LayerIDVal id = host.composition().addLayer(layer);
    host.setParam(param::pictureLayer, ParamValue::constant(id));
  }

  // Everything the effect took during the frame was given back.
  void expectNothingOutstanding() const {
    const HostCounters c = host.counters();
    EXPECT_EQ(c.layerPixelsOut, 0);
    EXPECT_EQ(c.badPixelCheckins, 0);
    EXPECT_EQ(c.preRenderDataLive, 0);
    EXPECT_EQ(c.paramsCheckedOut, 0);
    EXPECT_EQ(c.audioOut, 0);
    EXPECT_EQ(c.suitesAcquired, c.suitesReleased);
  }


  ReferenceHost host{PHOSMIRA_MODULE_PATH};
};

// Every pixel written, every padding byte left as the host filled it.
void expectFullyWritten(const PixelBuffer& b) {
  const int bpp = bytesPerPixel(b.depth());
  for (A_long y = 0; y < b.height(); ++y) {
    for (A_long x = 0; x < b.width(); ++x) {
      const PF_PixelFloat p = b.get(x, y);
      ASSERT_TRUE(std::isfinite(p.alpha) && std::isfinite(p.red) && std::isfinite(p.green) &&
                  std::isfinite(p.blue))
          << x << "," << y;
      if (b.depth() == 16) {
        ASSERT_LE(p.alpha, 1.0f) << x << "," << y;
      }
    }
    const uint8_t* pad = b.row(y) + b.width() * bpp;
    for (A_long i = 0; i < b.rowPadding(); ++i) ASSERT_EQ(pad[i], kFreshWorldByte) << "row " << y;
  }
}

TEST_F(FrameRender, TestSignalFrameInEveryDepthWithPaddedRows) {
  host.setParam(param::testSignal, ParamValue::constant(1));
  std::vector<double> brightness;
  for (int depth : {8, 16, 32}) {
    SCOPED_TRACE(depth);
    FrameRequest request;
    request.currentTime = 30;
    request.depth = depth;
    request.rowPadding = 16;
    const FrameResult r = host.renderFrame(request);
    ASSERT_EQ(r.err, PF_Err_NONE);
    ASSERT_TRUE(r.rendered);
    EXPECT_TRUE(r.preRenderDataDeleted);
    EXPECT_EQ(r.preRender.result_rect.right, kWidth);
    EXPECT_EQ(r.preRender.result_rect.bottom, kHeight);
    // The test signal needs no picture: one checkout of the effect's own layer, whose pixels the
    // render checks out before the output (a host wants an input checked out first).
    ASSERT_EQ(r.checkouts.size(), 1u);
    EXPECT_EQ(r.checkouts[0].index, 0);
    EXPECT_EQ(r.checkouts[0].time, 30);
    EXPECT_EQ(r.render.pixelCheckouts, std::vector<A_long>{42});
    EXPECT_EQ(r.render.outputCheckouts, 1);
    ASSERT_EQ(r.render.output.width(), kWidth);
    ASSERT_EQ(r.render.output.height(), kHeight);
    EXPECT_EQ(r.render.output.depth(), depth);
    expectFullyWritten(r.render.output);
    brightness.push_back(sumOfGreen(r.render.output));
    expectNothingOutstanding();
  }
  // The same beam in every depth: the figure is lit, and the depths agree up to quantisation.
  EXPECT_GT(brightness[0], 100.0);
  EXPECT_NEAR(brightness[1], brightness[0], brightness[0] * 0.01);
  EXPECT_NEAR(brightness[2], brightness[0], brightness[0] * 0.01);
}

// A world a few pixels wide with padded rows has more bytes per row than a float row of its
// width: the frame is still written in the depth the host renders at.
TEST_F(FrameRender, NarrowWorldsWithPaddedRowsAreWrittenInTheirOwnDepth) {
  host.setParam(param::testSignal, ParamValue::constant(1));
  for (int depth : {8, 16}) {
    SCOPED_TRACE(depth);
    FrameRequest request;
    request.currentTime = 30;
    request.depth = depth;
    request.downsampleX = PF_RationalScale{1, 80};  // 4 pixels wide
    request.downsampleY = PF_RationalScale{1, 18};  // 10 rows
    FrameRequest padded = request;
    padded.rowPadding = 48;
    const FrameResult plain = host.renderFrame(request);
    const FrameResult r = host.renderFrame(padded);
    ASSERT_EQ(r.err, PF_Err_NONE);
    ASSERT_TRUE(r.rendered);
    ASSERT_EQ(r.render.output.width(), 4);
    expectFullyWritten(r.render.output);
    for (A_long y = 0; y < r.render.output.height(); ++y) {
      EXPECT_EQ(std::memcmp(r.render.output.row(y), plain.render.output.row(y),
                            static_cast<std::size_t>(4 * bytesPerPixel(depth))),
                0)
          << "row " << y;
    }
    expectNothingOutstanding();
  }
}

TEST_F(FrameRender, PictureIsCheckedOutAtFullSizeAndGivenBack) {
  usePicture(16);
  for (int depth : {8, 32}) {
    SCOPED_TRACE(depth);
    FrameRequest request;
    request.depth = depth;
    std::unique_ptr<PreparedFrame> frame = host.preRender(request);
    ASSERT_EQ(frame->err(), PF_Err_NONE);
    const LayerCheckout* full = frame->checkout(param::pictureLayer);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->index, param::pictureLayer);
    EXPECT_EQ(full->result.ref_width, kWidth);
    EXPECT_EQ(full->request.rect.right, kWidth);
    // The picture world arrives in the output's depth.
    const PF_EffectWorld* world = frame->layerPixels(param::pictureLayer);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->rowbytes, kWidth * bytesPerPixel(depth));

    const RenderOutcome out = host.render(*frame);
    EXPECT_EQ(out.err, PF_Err_NONE);
    EXPECT_EQ(out.pixelCheckouts, std::vector<A_long>{param::pictureLayer});
    EXPECT_TRUE(out.notCheckedIn.empty());
    EXPECT_GT(sumOfGreen(out.output), 10.0);
    frame.reset();
    expectNothingOutstanding();
  }
}

TEST_F(FrameRender, HalfResolutionRendersTheDownsampledArea) {
  usePicture(8);
  FrameRequest request;
  request.downsampleX = request.downsampleY = PF_RationalScale{1, 2};
  const FrameResult r = host.renderFrame(request);
  ASSERT_EQ(r.err, PF_Err_NONE);
  EXPECT_EQ(r.render.output.width(), kWidth / 2);
  EXPECT_EQ(r.render.output.height(), kHeight / 2);
  EXPECT_EQ(r.preRender.max_result_rect.right, kWidth / 2);
  for (const LayerCheckout& c : r.checkouts) {
    SCOPED_TRACE(c.checkoutId);
    // "Path signal" names no layer: its checkout delivers nothing.
    if (c.index == param::pathLayer) {
      EXPECT_EQ(c.layerId, 0);
      continue;
    }
    EXPECT_EQ(c.result.ref_width, kWidth);
    EXPECT_EQ(c.result.max_result_rect.right, kWidth / 2);
  }
  expectFullyWritten(r.render.output);
}

// A picture layer of another size than the effect's layer: the frame and the result are the
// effect layer's, at full and half resolution; the picture is laid over the whole frame.
TEST_F(FrameRender, PictureLayersOfOtherSizesKeepTheEffectLayersFrame) {
  for (const auto& [width, height] : {std::pair{kWidth / 2, kHeight / 4}, std::pair{2 * kWidth, 2 * kHeight}}) {
    for (const A_u_long downsample : {1u, 2u}) {
      SCOPED_TRACE(::testing::Message() << width << "x" << height << " picture at 1/" << downsample);
      Layer layer;
      layer.picture = std::make_shared<PixelBuffer>(lineDrawingPicture(width, height, 8));
      host.setParam(param::pictureLayer, ParamValue::constant(host.composition().addLayer(layer)));
      FrameRequest request;
      request.downsampleX = request.downsampleY = PF_RationalScale{1, downsample};
      const FrameResult r = host.renderFrame(request);
      ASSERT_EQ(r.err, PF_Err_NONE);
      const A_long w = (kWidth + downsample - 1) / downsample;
      const A_long h = (kHeight + downsample - 1) / downsample;
      EXPECT_EQ(r.preRender.result_rect.right, w);
      EXPECT_EQ(r.preRender.result_rect.bottom, h);
      EXPECT_EQ(r.preRender.max_result_rect.right, w);
      ASSERT_EQ(r.render.output.width(), w);
      ASSERT_EQ(r.render.output.height(), h);
      // The picture was used: the drawing reaches every quarter of the frame.
      for (int q = 0; q < 4; ++q) {
        double lit = 0.0;
        for (A_long y = (q / 2) * h / 2; y < (q / 2 + 1) * h / 2; ++y) {
          for (A_long x = (q % 2) * w / 2; x < (q % 2 + 1) * w / 2; ++x) lit += r.render.output.get(x, y).green;
        }
        EXPECT_GT(lit, 1.0) << "quarter " << q;
      }
      expectNothingOutstanding();
    }
  }
}

TEST_F(FrameRender, ConcurrentRendersOfOneFrameAgreeByteForByte) {
  usePicture(8);
  host.setParam(param::audioTestSignal, ParamValue::constant(1));
  FrameRequest request;
  request.currentTime = 12;
  request.depth = 32;
  std::unique_ptr<PreparedFrame> frame = host.preRender(request);
  ASSERT_EQ(frame->err(), PF_Err_NONE);
  const RenderOutcome single = host.render(*frame);
  ASSERT_EQ(single.err, PF_Err_NONE);
  for (const RenderOutcome& out : host.renderConcurrently(*frame, 4)) {
    ASSERT_EQ(out.err, PF_Err_NONE);
    EXPECT_EQ(out.output.bytes(), single.output.bytes());
  }
  frame.reset();
  expectNothingOutstanding();
}

// A recycled output world comes back to a frame of its own size, depth and padding with the old
// frame's pixels still in it; the effect overwrites every pixel, so the frame is the same as in a
// fresh world. Worlds of another shape are not handed out.
TEST_F(FrameRender, RecycledOutputWorldsAreReusedAndFullyOverwritten) {
  usePicture(8);
  FrameRequest request;
  request.currentTime = 12;
  request.depth = 16;
  request.rowPadding = 8;
  const FrameResult fresh = host.renderFrame(request);
  ASSERT_EQ(fresh.err, PF_Err_NONE);

  FrameRequest other = request;
  other.currentTime = 40;  // a different frame leaves different pixels behind
  FrameResult previous = host.renderFrame(other);
  ASSERT_NE(previous.render.output.bytes(), fresh.render.output.bytes());
  PixelBuffer wrongDepth(kWidth, kHeight, 8, 8);
  const uint8_t* pooled = previous.render.output.row(0);
  host.recycleOutput(std::move(wrongDepth));
  host.recycleOutput(std::move(previous.render.output));

  const FrameResult again = host.renderFrame(request);
  ASSERT_EQ(again.err, PF_Err_NONE);
  EXPECT_EQ(again.render.output.row(0), pooled);
  EXPECT_EQ(again.render.output.depth(), 16);
  EXPECT_EQ(again.render.output.bytes(), fresh.render.output.bytes());
  // The pooled world was taken: the next frame gets a world of its own.
  const FrameResult next = host.renderFrame(request);
  EXPECT_NE(next.render.output.row(0), pooled);
  expectNothingOutstanding();
}

TEST_F(FrameRender, HostFailuresAreAnsweredAndNothingLeaks) {
  usePicture(8);
  struct Case {
    const char* name;
    void (*inject)(Faults&);
    PF_Err err;
    bool drawn;
    std::vector<A_long> pixelCheckouts;
  };
  // Without the picture the render checks out the effect's own input (id 42) before the output.
  const Case cases[] = {
      {"picture pixels fail", [](Faults& f) { f.failingLayerPixels[param::pictureLayer] = {7, false}; },
       PF_Err_NONE, true, {param::pictureLayer, 42}},
      {"picture pixels fail but a world is handed out",
       [](Faults& f) { f.failingLayerPixels[param::pictureLayer] = {7, true}; }, PF_Err_NONE, true,
       {param::pictureLayer, 42}},
      {"picture pixels succeed without a world",
       [](Faults& f) { f.failingLayerPixels[param::pictureLayer] = {PF_Err_NONE, false}; },
       PF_Err_NONE, true, {param::pictureLayer, 42}},
      {"picture checkout fails at pre-render",
       [](Faults& f) { f.failLayerCheckout(param::pictureLayer, param::pictureLayer, 9); },
       PF_Err_NONE, true, {42}},
      {"output checkout fails", [](Faults& f) { f.failCall("checkout_output", 11); }, 11, false,
       {param::pictureLayer}},
      {"no output world", [](Faults& f) { f.noOutputWorld = true; }, PF_Err_NONE, false,
       {param::pictureLayer}},
      {"no pre-render data", [](Faults& f) { f.dropPreRenderData = true; },
       PF_Err_INTERNAL_STRUCT_DAMAGED, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.faults().clear();
    c.inject(host.faults());
    const FrameResult r = host.renderFrame(FrameRequest{});
    EXPECT_EQ(r.preRenderErr, PF_Err_NONE);
    EXPECT_EQ(r.render.err, c.err);
    EXPECT_EQ(r.render.pixelCheckouts, c.pixelCheckouts);
    EXPECT_TRUE(r.render.notCheckedIn.empty());
    EXPECT_EQ(!r.render.output.empty(), c.drawn);
    expectNothingOutstanding();
  }
}

TEST_F(FrameRender, AFailedPictureCheckoutRendersWithoutThePictureAndAFailedMainCheckoutNothing) {
  usePicture(8);
  host.faults().failLayerCheckout(param::pictureLayer, param::pictureLayer, 5);
  FrameResult r = host.renderFrame(FrameRequest{});
  // The effect's own layer is the main checkout; the frame renders without the picture, checking
  // out its own input before the output.
  ASSERT_EQ(r.checkouts.size(), 3u);
  EXPECT_EQ(r.checkouts[0].index, 0);
  EXPECT_EQ(r.checkouts[0].checkoutId, 42);
  EXPECT_EQ(r.checkouts[1].index, param::pathLayer);  // the frame depends on the path layer
  EXPECT_EQ(r.checkouts[2].index, param::pictureLayer);
  EXPECT_EQ(r.checkouts[2].err, 5);
  EXPECT_EQ(r.err, PF_Err_NONE);
  EXPECT_EQ(r.render.pixelCheckouts, std::vector<A_long>{42});

  // When the main checkout fails, its error is the command's and nothing is rendered.
  host.faults().failLayerCheckout(0, 42, 6);
  r = host.renderFrame(FrameRequest{});
  EXPECT_EQ(r.preRenderErr, 6);
  EXPECT_FALSE(r.rendered);
  EXPECT_TRUE(r.preRenderDataDeleted);
  expectNothingOutstanding();
}

}  // namespace
}  // namespace phosmira::testhost
