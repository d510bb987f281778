// The effect in the editing application, driven through EffectMain by the reference host playing
// it: global setup without AEGP or the audio flag, the registered pixel formats, frames through
// PF_Cmd_RENDER in every registered format with rows either way up, compared with the compositing
// host's smart render of the same settings, and the status line without layer services.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "host/param_table.h"
#include "testhost/procedural_pictures.h"
#include "testhost/reference_host.h"
#include "tests/common/host_setup.h"

namespace phosmira::testhost {
namespace {

constexpr A_long kWidth = 320;
constexpr A_long kHeight = 180;
constexpr A_u_long kVersion = 0x00080050;
constexpr PF_OutFlags kCompositingFlags = 0x06100406;
constexpr PF_OutFlags2 kFlags2 = 0x0A2A1480;

enum class Source { testFigure, pictureOnOwnLayer, pictureOnOtherLayer };

std::unique_ptr<ReferenceHost> makeHost(HostApp app, Source source) {
  auto host = std::make_unique<ReferenceHost>(PHOSMIRA_MODULE_PATH);
  host->setHostApp(app);
  setUpHost(*host, kWidth, kHeight);
  Composition& comp = host->composition();
  auto drawing = std::make_shared<PixelBuffer>(lineDrawingPicture(kWidth, kHeight, 8));
  switch (source) {
    case Source::testFigure:
      host->setParam(param::testSignal, ParamValue::constant(1));
      break;
    case Source::pictureOnOwnLayer:
      // "Picture signal" names the effect's own layer by default.
      comp.findLayer(comp.effectLayerId)->picture = drawing;
      break;
    case Source::pictureOnOtherLayer: {
      Layer layer;
      layer.name = "Drawing";
      layer.picture = drawing;
      host->setParam(param::pictureLayer, ParamValue::constant(comp.addLayer(layer)));
      break;
    }
  }
  return host;
}

// The compositing host's frame of the same settings at a depth, alpha first.
PixelBuffer compositingFrame(Source source, int depth) {
  auto host = makeHost(HostApp::AfterEffects, source);
  FrameRequest request;
  request.currentTime = 12;
  request.depth = depth;
  FrameResult r = host->renderFrame(request);
  EXPECT_EQ(r.err, PF_Err_NONE);
  return layerImage(std::move(r));
}

// Largest difference of any channel, white 1.
double maxDifference(const PixelBuffer& a, const PixelBuffer& b) {
  EXPECT_EQ(a.width(), b.width());
  EXPECT_EQ(a.height(), b.height());
  double worst = 0.0;
  for (A_long y = 0; y < std::min(a.height(), b.height()); ++y) {
    for (A_long x = 0; x < std::min(a.width(), b.width()); ++x) {
      const PF_PixelFloat p = a.get(x, y);
      const PF_PixelFloat q = b.get(x, y);
      for (auto [u, v] : {std::pair{p.alpha, q.alpha}, std::pair{p.red, q.red}, std::pair{p.green, q.green},
                          std::pair{p.blue, q.blue}}) {
        const double d = std::fabs(static_cast<double>(u) - v);
        worst = std::isnan(d) ? 1e9 : std::max(worst, d);
      }
    }
  }
  return worst;
}

TEST(EditorGlobalSetup, LoadsWithoutAegpOrAudioFlagAndRegistersItsFormatsInOrder) {
  ReferenceHost host(PHOSMIRA_MODULE_PATH);
  host.setHostApp(HostApp::PremierePro);
  const CommandResult r = host.globalSetup();
  EXPECT_EQ(r.err, PF_Err_NONE);
  EXPECT_TRUE(ReferenceHost::editorLoads(r));
  EXPECT_EQ(r.out.my_version, kVersion);
  EXPECT_EQ(r.out.out_flags, kCompositingFlags & ~PF_OutFlag_I_USE_AUDIO);
  EXPECT_EQ(r.out.out_flags2, kFlags2);
  EXPECT_EQ(host.callCount("AEGP_RegisterWithAEGP"), 0);
  EXPECT_EQ(host.pluginId(), 0);
  EXPECT_EQ(host.registeredPixelFormats(),
            (std::vector<PrPixelFormat>{PrPixelFormat_BGRA_4444_32f, PrPixelFormat_BGRA_4444_8u,
                                        PrPixelFormat_BGRA_4444_16u}));
  EXPECT_EQ(host.callCount("ClearSupportedPixelFormats"), 1);
  EXPECT_EQ(host.callCount("EffectWantsCheckedOutFramesToMatchRenderPixelFormat"), 1);
  EXPECT_EQ(host.counters().suitesAcquired, host.counters().suitesReleased);

  // The compositing host is not told anything different.
  ReferenceHost compositing(PHOSMIRA_MODULE_PATH);
  const CommandResult c = compositing.globalSetup();
  EXPECT_EQ(c.out.out_flags, kCompositingFlags);
  EXPECT_FALSE(ReferenceHost::editorLoads(c)) << "the audio flag keeps the editor from loading it";
  EXPECT_TRUE(compositing.registeredPixelFormats().empty());
}

TEST(EditorGlobalSetup, AFailingFormatRegistrationStillLoads) {
  ReferenceHost host(PHOSMIRA_MODULE_PATH);
  host.setHostApp(HostApp::PremierePro);
  host.faults().failCall("AddSupportedPixelFormat", A_Err_GENERIC, 1);
  const CommandResult r = host.globalSetup();
  EXPECT_TRUE(ReferenceHost::editorLoads(r));
  EXPECT_EQ(host.registeredPixelFormats(), std::vector<PrPixelFormat>{PrPixelFormat_BGRA_4444_32f});
}

// Without the utility suite layers checked out as parameters come as 8-bit ARGB: a float frame
// of a picture then differs from the compositing host's only by the picture's 8-bit steps.
TEST(EditorRender, PictureLayersIn8BitsWithoutTheUtilitySuite) {
  auto host = std::make_unique<ReferenceHost>(PHOSMIRA_MODULE_PATH);
  host->setHostApp(HostApp::PremierePro);
  host->faults().missSuite("PF Utility Suite");
  host->composition().width = kWidth;
  host->composition().height = kHeight;
  ASSERT_TRUE(ReferenceHost::editorLoads(host->globalSetup()));
  ASSERT_EQ(host->paramsSetup().err, PF_Err_NONE);
  Layer layer;
  layer.name = "Drawing";
  layer.picture = std::make_shared<PixelBuffer>(lineDrawingPicture(kWidth, kHeight, 8));
  host->setParam(param::pictureLayer, ParamValue::constant(host->composition().addLayer(layer)));
  FrameRequest request;
  request.currentTime = 12;
  request.pixelFormat = PrPixelFormat_BGRA_4444_32f;
  const RenderOutcome r = host->renderWithoutSmartRender(request);
  ASSERT_EQ(r.err, PF_Err_NONE);
  EXPECT_LE(maxDifference(argbPixels(r.output, r.pixelFormat), compositingFrame(Source::pictureOnOtherLayer, 32)), 1e-4);
  EXPECT_GT(host->callCount("GetPixelFormat"), 1);
}

// Without the pixel format suite the editor hands 8-bit ARGB worlds, which render as in the
// compositing host.
TEST(EditorRender, WithoutThePixelFormatSuiteRendersArgb8LikeTheCompositingHost) {
  ReferenceHost host(PHOSMIRA_MODULE_PATH);
  host.setHostApp(HostApp::PremierePro);
  host.faults().missSuite("PF Pixel Format Suite");
  host.composition().width = kWidth;
  host.composition().height = kHeight;
  ASSERT_TRUE(ReferenceHost::editorLoads(host.globalSetup()));
  ASSERT_EQ(host.paramsSetup().err, PF_Err_NONE);
  host.setParam(param::testSignal, ParamValue::constant(1));
  EXPECT_TRUE(host.registeredPixelFormats().empty());
  FrameRequest request;
  request.currentTime = 12;
  const RenderOutcome r = host.renderWithoutSmartRender(request);
  ASSERT_EQ(r.err, PF_Err_NONE);
  EXPECT_EQ(r.pixelFormat, PrPixelFormat_ARGB_4444_8u);
  EXPECT_EQ(maxDifference(r.output, compositingFrame(Source::testFigure, 8)), 0.0);
}

using FrameCase = std::tuple<Source, PrPixelFormat, bool>;

class EditorFrames : public ::testing::TestWithParam<FrameCase> {};

// A frame through PF_Cmd_RENDER equals the compositing host's smart render of the same settings,
// channels reordered and rows either way up: 8-bit within one level, 16-bit and float within
// 1e-4. (The effect asks for layers in the render's format, so a picture has the same values as
// in the compositing host, and the frames agree exactly in practice.)
TEST_P(EditorFrames, EqualTheSmartRenderOfTheSameSettings) {
  const auto [source, format, bottomUp] = GetParam();
  auto host = makeHost(HostApp::PremierePro, source);
  FrameRequest request;
  request.currentTime = 12;
  request.pixelFormat = format;
  request.bottomUp = bottomUp;
  request.rowPadding = 16;
  const RenderOutcome r = host->renderWithoutSmartRender(request);
  ASSERT_EQ(r.err, PF_Err_NONE);
  ASSERT_EQ(r.pixelFormat, format);
  const int depth = depthOfPixelFormat(format);
  ASSERT_EQ(r.output.depth(), depth);
  // Every pixel written (fresh worlds hold NaN or values beyond white), the padding untouched.
  const int bpp = bytesPerPixel(depth);
  for (A_long y = 0; y < r.output.height(); ++y) {
    const uint8_t* pad = r.output.row(y) + r.output.width() * bpp;
    for (A_long i = 0; i < r.output.rowPadding(); ++i) ASSERT_EQ(pad[i], kFreshWorldByte) << "row " << y;
  }
  const PixelBuffer argb = argbPixels(r.output, format);
  const PixelBuffer reference = compositingFrame(source, depth);
  const double tolerance = depth == 8 ? 1.0 / 255 : 1e-4;
  EXPECT_LE(maxDifference(argb, reference), tolerance);
  EXPECT_GT(sumOfGreen(argb), 20.0) << "the beam is drawn";
  EXPECT_EQ(host->counters().paramsCheckedOut, 0);
  EXPECT_EQ(host->counters().suitesAcquired, host->counters().suitesReleased);
  EXPECT_EQ(host->callCount("AEGP_GetNewEffectForEffect"), 0);
}

std::string frameCaseName(const ::testing::TestParamInfo<FrameCase>& info) {
  const Source source = std::get<0>(info.param);
  const PrPixelFormat format = std::get<1>(info.param);
  std::string name = source == Source::testFigure          ? "TestFigure"
                     : source == Source::pictureOnOwnLayer ? "OwnPicture"
                                                           : "OtherPicture";
  name += format == PrPixelFormat_BGRA_4444_32f ? "Float" : format == PrPixelFormat_BGRA_4444_8u ? "Bits8" : "Bits16";
  return name + (std::get<2>(info.param) ? "BottomUp" : "TopDown");
}

INSTANTIATE_TEST_SUITE_P(SourcesFormatsAndRowDirections, EditorFrames,
                         ::testing::Combine(::testing::Values(Source::testFigure, Source::pictureOnOwnLayer,
                                                              Source::pictureOnOtherLayer),
                                            ::testing::Values(PrPixelFormat_BGRA_4444_32f, PrPixelFormat_BGRA_4444_8u,
                                                              PrPixelFormat_BGRA_4444_16u),
                                            ::testing::Bool()),
                         frameCaseName);

TEST(EditorRender, AFormatItDoesNotRenderIsRefusedWithAMessageAndNothingDrawn) {
  for (PrPixelFormat format : {PrPixelFormat_VUYA_4444_8u, PrPixelFormat_VUYA_4444_32f}) {
    auto host = makeHost(HostApp::PremierePro, Source::testFigure);
    host->faults().unregisteredPixelFormat = format;
    FrameRequest request;
    request.currentTime = 12;
    const RenderOutcome r = host->renderWithoutSmartRender(request);
    EXPECT_EQ(r.err, PF_Err_BAD_CALLBACK_PARAM);
    // The message names the format and what the effect renders.
    EXPECT_NE(r.message.find("pixel format '"), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("BGRA"), std::string::npos) << r.message;
    for (A_long y = 0; y < r.output.height(); ++y) {
      for (A_long i = 0; i < r.output.rowbytes(); ++i) ASSERT_EQ(r.output.row(y)[i], kFreshWorldByte);
    }
    EXPECT_EQ(host->counters().suitesAcquired, host->counters().suitesReleased);
  }
}

// Audio and path layers cannot be reached in the editor: a frame that chooses them draws what
// it draws without them, and never asks for layer audio or AEGP suites.
TEST(EditorRender, AudioAndPathLayersAreNotReached) {
  auto plain = makeHost(HostApp::PremierePro, Source::pictureOnOtherLayer);
  auto chosen = makeHost(HostApp::PremierePro, Source::pictureOnOtherLayer);
  Layer sound;
  sound.name = "Sound";
  chosen->setParam(param::audioLayer, ParamValue::constant(chosen->composition().addLayer(sound)));
  chosen->setParam(param::audioEnable, ParamValue::constant(1));
  Layer paths;
  paths.name = "Paths";
  paths.masks.push_back(polygonPath({{10, 10}, {300, 20}, {150, 170}}));
  chosen->setParam(param::pathLayer, ParamValue::constant(chosen->composition().addLayer(paths)));
  FrameRequest request;
  request.currentTime = 12;
  const RenderOutcome a = plain->renderWithoutSmartRender(request);
  const RenderOutcome b = chosen->renderWithoutSmartRender(request);
  ASSERT_EQ(b.err, PF_Err_NONE);
  EXPECT_EQ(maxDifference(a.output, b.output), 0.0);
  EXPECT_EQ(chosen->callCount("checkout_layer_audio"), 0);
  EXPECT_EQ(chosen->callCount("AEGP_GetNewEffectForEffect"), 0);
}

// Render clones of one instance render on several threads at once.
TEST(EditorRender, FramesOnSeveralThreadsAtOnceAgree) {
  auto host = makeHost(HostApp::PremierePro, Source::pictureOnOwnLayer);
  FrameRequest request;
  request.currentTime = 12;
  std::vector<RenderOutcome> outcomes(4);
  std::vector<std::thread> threads;
  for (RenderOutcome& o : outcomes) {
    threads.emplace_back([&, target = &o] { *target = host->renderWithoutSmartRender(request); });
  }
  for (std::thread& t : threads) t.join();
  for (const RenderOutcome& o : outcomes) {
    ASSERT_EQ(o.err, PF_Err_NONE);
    EXPECT_EQ(o.output.bytes(), outcomes[0].output.bytes());
  }
}

// The status line says what the editor can draw; the audio and path controls stay greyed out,
// the picture controls only while the test signal is on.
TEST(EditorParamsUi, StatusAndEnabledStateWithoutLayerServices) {
  for (bool testSignal : {false, true}) {
    SCOPED_TRACE(testSignal);
    auto host = makeHost(HostApp::PremierePro, testSignal ? Source::testFigure : Source::pictureOnOwnLayer);
    const CommandResult r = host->send(PF_Cmd_UPDATE_PARAMS_UI);
    ASSERT_EQ(r.err, PF_Err_NONE);
    const auto updates = host->paramUiUpdates();
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates[0].index, param::signalStatus);
    EXPECT_EQ(updates[0].name, testSignal ? "Signal: test signal" : "Signal: picture (no audio/path)");
    std::vector<PF_ParamIndex> disabled;
    for (std::size_t i = 1; i < updates.size(); ++i) {
      if (updates[i].uiFlags & PF_PUI_DISABLED) disabled.push_back(updates[i].index);
    }
    const std::vector<PF_ParamIndex> expected =
        testSignal ? std::vector<PF_ParamIndex>{2, 3, 4, 5, 6, 7, 8} : std::vector<PF_ParamIndex>{5, 6, 7, 8};
    EXPECT_EQ(disabled, expected);
    EXPECT_EQ(host->callCount("AEGP_GetNewEffectForEffect"), 0);
    EXPECT_EQ(host->counters().suitesAcquired, host->counters().suitesReleased);
  }
}

}  // namespace
}  // namespace phosmira::testhost
