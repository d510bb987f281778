// Frame preparation driven through EffectMain with a host-side pre-render record whose
// checkout_layer calls are recorded and answered by the test.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "host/effect_main.h"
#include "host/param_table.h"
#include "records/frame_settings.h"
#include "testhost/reference_host.h"

namespace phosmira {
namespace {

using testhost::CommandOptions;
using testhost::Layer;
using testhost::ParamValue;
using testhost::ReferenceHost;

struct Checkout {
  PF_ParamIndex index;
  A_long id;
  PF_LRect rect;
};

// What the host answers to checkout_layer; the test sets it before each pre-render.
struct LayerAnswers {
  PF_CheckoutResult result{};
  PF_Err errorForIndex2 = PF_Err_NONE;
  std::vector<Checkout> calls;
};
thread_local LayerAnswers* answers = nullptr;

PF_Err recordCheckout(PF_ProgPtr, PF_ParamIndex index, A_long checkout_id, const PF_RenderRequest* request, A_long,
                      A_long, A_u_long, PF_CheckoutResult* result) {
  answers->calls.push_back(Checkout{index, checkout_id, request->rect});
  if (index == param::pictureLayer && answers->errorForIndex2 != PF_Err_NONE) return answers->errorForIndex2;
  *result = answers->result;
  return PF_Err_NONE;
}

class SmartPreRender : public ::testing::Test {
 protected:
  void SetUp() override {
    host.composition().addLayer(Layer{2, "Picture"});
    ASSERT_EQ(host.globalSetup().err, PF_Err_NONE);
    ASSERT_EQ(host.paramsSetup().err, PF_Err_NONE);
    answers = &layer;
    layer.result.result_rect = PF_LRect{0, 0, 1920, 1080};
    layer.result.max_result_rect = PF_LRect{0, 0, 1920, 1080};
    layer.result.ref_width = 1920;
    layer.result.ref_height = 1080;
  }
  void TearDown() override { answers = nullptr; }

  // Runs pre-render and returns a copy of the record it handed over (released afterwards, as the
  // host does).
  FrameSettings preRender(PF_LRect request = {0, 0, 1920, 1080}, A_long frame = 30) {
    PF_PreRenderInput input{};
    input.output_request.rect = request;
    input.bitdepth = 8;
    PF_PreRenderCallbacks cb{recordCheckout, nullptr};
    output = PF_PreRenderOutput{};
    PF_PreRenderExtra extra{&input, &output, &cb};
    CommandOptions options;
    options.currentTime = frame;
    err = host.send(PF_Cmd_SMART_PRE_RENDER, &extra, options).err;
    FrameSettings copy;
    if (output.pre_render_data) {
      copy = copyFrameSettings(*static_cast<FrameSettings*>(output.pre_render_data));
      output.delete_pre_render_data_func(output.pre_render_data);
    }
    return copy;
  }

  ReferenceHost host{&EffectMain};
  LayerAnswers layer;
  PF_PreRenderOutput output{};
  PF_Err err = PF_Err_NONE;
};

TEST_F(SmartPreRender, DefaultsFillTheRecord) {
  const FrameSettings s = preRender();
  ASSERT_EQ(err, PF_Err_NONE);
  EXPECT_FLOAT_EQ(s.pictureThreshold, 0.15f);
  EXPECT_EQ(s.signalResolution, 2000);
  EXPECT_EQ(s.stepsPerLoop, 5000);
  EXPECT_FLOAT_EQ(s.traceFrequencyHz, 10.0f);
  EXPECT_FLOAT_EQ(s.phosphorFadeMs, 80.0f);
  EXPECT_FLOAT_EQ(s.beamWidth, 1.0f);
  EXPECT_FLOAT_EQ(s.glowWidth, 1.0f);
  EXPECT_FLOAT_EQ(s.brightness, 3.0f);
  EXPECT_EQ(s.analysisMaxSize, 800);
  EXPECT_FALSE(s.fourierSmooth);
  EXPECT_TRUE(s.fourierSmoothAllPoints);
  EXPECT_FLOAT_EQ(s.audioGain, 8.0f);
  EXPECT_FLOAT_EQ(s.audioWindowMs, 40.0f);
  EXPECT_EQ(s.signalSource, 3);
  EXPECT_EQ(s.repeatMode, 1);
  EXPECT_FLOAT_EQ(s.pathGain, 1.0f);
  EXPECT_FLOAT_EQ(s.pictureGain, 1.0f);
  EXPECT_FALSE(s.testSignal);
  EXPECT_FALSE(s.transparent);
  EXPECT_FLOAT_EQ(s.frameRate, 30.0f);
  EXPECT_FLOAT_EQ(s.timeSeconds, 1.0f);
  EXPECT_FLOAT_EQ(s.downsampleScale, 1.0f);
  EXPECT_EQ(s.outputWidth, 1920);
  EXPECT_EQ(s.fullHeight, 1080);
  EXPECT_TRUE(output.flags & PF_RenderOutputFlag_GPU_RENDER_POSSIBLE);
  EXPECT_EQ(output.solid, 1);
  EXPECT_EQ(host.counters().paramsCheckedOut, 0);
  EXPECT_EQ(host.counters().suitesAcquired, host.counters().suitesReleased);
}

TEST_F(SmartPreRender, GlowWidthFollowsTheBeamWidth) {
  struct Case {
    double beamWidth, glowParam, glow;
  };
  for (const Case c : {Case{0.15, 3.0, 0.2f}, Case{5.0, 0.3, 5.0f}, Case{0.5, 12.0, 0.5f}}) {
    host.setParam(param::beamWidth, ParamValue::constant(c.beamWidth));
    host.setParam(param::beamGlowWidth, ParamValue::constant(c.glowParam));
    EXPECT_FLOAT_EQ(preRender().glowWidth, c.glow) << c.beamWidth;
  }
}

TEST_F(SmartPreRender, UnreadableOrDamagedValuesTakeTheirSubstitutes) {
  host.setParam(param::brightness, ParamValue::constant(std::numeric_limits<double>::quiet_NaN()));
  host.setParam(param::phosphorFadeMs, ParamValue::constant(std::numeric_limits<double>::infinity()));
  host.setParam(param::traceFrequencyHz, ParamValue::constant(1e30));
  host.setParam(param::beamJitter, ParamValue::constant(100.0));
  FrameSettings s = preRender();
  EXPECT_FLOAT_EQ(s.brightness, 3.0f);
  EXPECT_FLOAT_EQ(s.phosphorFadeMs, 80.0f);
  EXPECT_FLOAT_EQ(s.traceFrequencyHz, 10.0f);
  EXPECT_FLOAT_EQ(s.beamJitter, 8.0f);

  // The first read of group 1 fails: every group-1 field is 0 before its check, group 2 is not
  // read and keeps its defaults.
  host.setParam(param::testSignal, ParamValue::constant(1));
  host.faults().failCall("checkout_param");
  s = preRender();
  EXPECT_EQ(err, PF_Err_NONE);
  EXPECT_FLOAT_EQ(s.pictureThreshold, 0.001f);
  EXPECT_EQ(s.signalResolution, 2000);
  EXPECT_FLOAT_EQ(s.traceFrequencyHz, 0.05f);
  EXPECT_FLOAT_EQ(s.phosphorFadeMs, 1.0f);
  EXPECT_FLOAT_EQ(s.beamWidth, 0.1f);
  EXPECT_FLOAT_EQ(s.glowWidth, 0.2f);
  EXPECT_EQ(s.analysisMaxSize, 800);
  EXPECT_FALSE(s.testSignal);
  EXPECT_TRUE(s.fourierSmoothAllPoints);
  EXPECT_EQ(host.counters().paramsCheckedOut, 0);
}

TEST_F(SmartPreRender, TimingAndRatesFollowTheComposition) {
  host.composition().timeScale = 24;
  EXPECT_FLOAT_EQ(preRender({0, 0, 1920, 1080}, 48).timeSeconds, 2.0f);
  host.composition().timeStep = 0;
  EXPECT_FLOAT_EQ(preRender().frameRate, 60.0f);
}

TEST_F(SmartPreRender, RectanglesAndSizes) {
  // Half resolution: the request is 960 x 540, the reference size the full frame.
  layer.result.result_rect = PF_LRect{0, 0, 960, 540};
  layer.result.max_result_rect = PF_LRect{0, 0, 960, 540};
  FrameSettings s = preRender({0, 0, 960, 540});
  EXPECT_EQ(s.outputWidth, 960);
  EXPECT_EQ(s.outputHeight, 540);
  EXPECT_EQ(s.fullWidth, 1920);
  EXPECT_EQ(s.fullHeight, 1080);

  // An empty request takes the checkout's result; the frame is still the layer's whole extent,
  // of which the result is the part produced. A result that misses the maximum is nothing.
  layer.result.result_rect = PF_LRect{100, 100, 300, 200};
  layer.result.max_result_rect = PF_LRect{0, 0, 1920, 1080};
  s = preRender({0, 0, 0, 0});
  EXPECT_EQ(s.outputWidth, 1920);
  EXPECT_EQ(s.outputHeight, 1080);
  EXPECT_EQ(s.layerLeft, 0);
  EXPECT_EQ(output.result_rect.left, 100);
  EXPECT_EQ(output.result_rect.right, 300);
  layer.result.result_rect = PF_LRect{2000, 0, 2100, 50};
  s = preRender({0, 0, 0, 0});
  EXPECT_EQ(s.outputWidth, 0);
  EXPECT_EQ(s.fullWidth, 0);
  EXPECT_EQ(output.result_rect.right, 0);

  // Transparent output is not solid.
  host.setParam(param::transparent, ParamValue::constant(1));
  preRender();
  EXPECT_EQ(output.solid, 0);
}

TEST_F(SmartPreRender, TestSignalChecksOutNeitherPictureNorPaths) {
  host.setParam(param::pictureLayer, ParamValue::constant(2));
  host.setParam(param::testSignal, ParamValue::constant(1));
  host.setParam(param::pathGain, ParamValue::constant(4.0));
  const FrameSettings s = preRender();
  EXPECT_TRUE(s.testSignal);
  EXPECT_TRUE(s.pictureLayerValid);
  EXPECT_EQ(s.pictureCheckoutId, 0);
  EXPECT_FLOAT_EQ(s.pathGain, 1.0f);
  ASSERT_EQ(layer.calls.size(), 1u);
  EXPECT_EQ(layer.calls[0].index, 0);
  EXPECT_EQ(layer.calls[0].id, 42);
}

TEST_F(SmartPreRender, TheEffectLayerIsTheMainCheckoutAndThePictureIsCheckedOutWholeOrDropped) {
  host.setParam(param::pictureLayer, ParamValue::constant(2));
  FrameSettings s = preRender();
  EXPECT_TRUE(s.pictureLayerValid);
  EXPECT_EQ(s.pictureCheckoutId, 2);
  // Main checkout of the effect's own layer (id 42), path layer (id 7), the picture (id 2) with
  // the request, which covered its whole extent.
  ASSERT_EQ(layer.calls.size(), 3u);
  EXPECT_EQ(layer.calls[0].index, 0);
  EXPECT_EQ(layer.calls[0].id, 42);
  EXPECT_EQ(layer.calls[1].index, 7);
  EXPECT_EQ(layer.calls[1].id, 7);
  EXPECT_EQ(layer.calls[2].index, 2);
  EXPECT_EQ(layer.calls[2].id, 2);
  EXPECT_EQ(layer.calls[2].rect.right, 1920);
  EXPECT_EQ(s.pictureWidth, 1920);
  EXPECT_EQ(s.pictureHeight, 1080);

  // A request for part of the frame: the picture is asked for again at its whole extent.
  layer.calls.clear();
  layer.result.result_rect = PF_LRect{0, 0, 400, 300};
  layer.result.max_result_rect = PF_LRect{0, 0, 1920, 1080};
  s = preRender({0, 0, 400, 300});
  ASSERT_EQ(layer.calls.size(), 4u);
  EXPECT_EQ(layer.calls[3].index, 2);
  EXPECT_EQ(layer.calls[3].rect.right, 1920);
  EXPECT_EQ(layer.calls[3].rect.bottom, 1080);
  EXPECT_EQ(s.outputWidth, 1920);

  // A picture that cannot be checked out is dropped; the frame renders from the effect's layer.
  layer.calls.clear();
  layer.errorForIndex2 = PF_Err_OUT_OF_MEMORY;
  s = preRender();
  EXPECT_EQ(err, PF_Err_NONE);
  EXPECT_FALSE(s.pictureLayerValid);
  EXPECT_EQ(s.pictureCheckoutId, 0);
  ASSERT_GE(layer.calls.size(), 1u);
  EXPECT_EQ(layer.calls[0].index, 0);
  EXPECT_EQ(layer.calls[0].id, 42);
}

TEST_F(SmartPreRender, MissingSuiteStopsTheCommandWithoutLeakingTheRecord) {
  host.faults().missSuite("AEGP Layer Suite");
  preRender();
  EXPECT_EQ(err, PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(output.pre_render_data, nullptr);
  EXPECT_EQ(host.counters().suitesAcquired, host.counters().suitesReleased);
}

}  // namespace
}  // namespace phosmira
