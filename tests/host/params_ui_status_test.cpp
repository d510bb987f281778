// The signal status line and the enabled state of the source controls, driven through EffectMain
// with PF_Cmd_UPDATE_PARAMS_UI as the host sends it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/effect_main.h"
#include "host/param_table.h"
#include "testhost/reference_host.h"
#include "tests/common/frame_sources.h"

namespace phosmira {
namespace {

using testhost::CommandOptions;
using testhost::Layer;
using testhost::ParamValue;
using testhost::ReferenceHost;

// Layers of the fixture's composition.
enum : AEGP_LayerIDVal {
  kEffectLayer = 1,   // footage with video: a picture that serves
  kCamera = 2,        // no picture
  kMusic = 3,         // footage with stereo audio
  kSilentClip = 4,    // footage with video only
  kMaskedShape = 5,   // shape layer with one mask
  kEmptyShape = 6,    // shape layer without masks or shapes
  kTested = 10,       // set up by a test
  kDeleted = 99,      // no such layer
};

Layer shapeLayer(AEGP_LayerIDVal id) {
  Layer l{id, "Shape", AEGP_ObjectType_VECTOR};
  l.source.present = false;
  return l;
}

// A layer that passes the audio checks: its own audio switch is on, its source item has audio, and
// the sound format has a rate and channels. AudioLayerChecks starts from it and spoils one
// property at a time.
Layer musicLayer(AEGP_LayerIDVal id) {
  Layer l{id, "Music"};
  l.flags = AEGP_LayerFlag_VIDEO_ACTIVE | AEGP_LayerFlag_AUDIO_ACTIVE;
  l.source.flags = AEGP_ItemFlag_HAS_VIDEO | AEGP_ItemFlag_HAS_AUDIO;
  l.source.sound = AEGP_SoundDataFormat{48000.0, AEGP_SoundEncoding_SIGNED_PCM, 2, 2};
  return l;
}

class ParamsUiStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& comp = host.composition();
    Layer camera{kCamera, "Camera", AEGP_ObjectType_CAMERA};
    camera.source.present = false;
    comp.addLayer(camera);
    comp.addLayer(musicLayer(kMusic));
    Layer silent{kSilentClip, "Silent clip"};
    // The layer's audio switch is on, so this clip gets past the switch and has to be turned down
    // for its source, which has no sound.
    silent.flags = AEGP_LayerFlag_VIDEO_ACTIVE | AEGP_LayerFlag_AUDIO_ACTIVE;
    comp.addLayer(silent);
    Layer masked = shapeLayer(kMaskedShape);
    masked.masks.push_back(testhost::polygonPath({{0, 0}, {10, 0}, {10, 10}}));
    comp.addLayer(masked);
    comp.addLayer(shapeLayer(kEmptyShape));
    ASSERT_EQ(host.globalSetup().err, PF_Err_NONE);
    ASSERT_EQ(host.paramsSetup().err, PF_Err_NONE);
    // Taken after the parameters are declared and before an update command has run, so later
    // comparisons are with the declared names and flags.
    initialUi = host.params();
  }

  // An id of 0 means none. An id without a layer in the composition, such as kDeleted, is accepted
  // here as well and is left for the effect to deal with.
  void choose(bool testSignal, AEGP_LayerIDVal picture, AEGP_LayerIDVal audio,
              AEGP_LayerIDVal path) {
    host.setParam(param::testSignal, ParamValue::constant(testSignal ? 1 : 0));
    host.setParam(param::pictureLayer, ParamValue::constant(picture));
    host.setParam(param::audioLayer, ParamValue::constant(audio));
    host.setParam(param::pathLayer, ParamValue::constant(path));
  }

  // Sends the command; the host holds nothing of it afterwards.
  PF_Err update(const CommandOptions& options = {}) {
    const PF_Err err = host.send(PF_Cmd_UPDATE_PARAMS_UI, nullptr, options).err;
    EXPECT_EQ(testhost::heldByEffect(host.counters()), "");
    return err;
  }

  // The status line after an update that must succeed; the status checkbox stays disabled.
  std::string status() {
    EXPECT_EQ(update(), PF_Err_NONE);
    const PF_ParamDef& line = host.params()[param::signalStatus];
    EXPECT_TRUE(line.ui_flags & PF_PUI_DISABLED);
    return line.name;
  }

  // The host's list of updates keeps growing, so a test notes its size before the command and
  // passes it as from. The order is kept, which lets the tests check the sequence of updates as
  // well as the set.
  std::vector<PF_ParamIndex> updatedIndices(std::size_t from) {
    std::vector<PF_ParamIndex> indices;
    const auto updates = host.paramUiUpdates();
    for (std::size_t i = from; i < updates.size(); ++i) indices.push_back(updates[i].index);
    return indices;
  }

  bool disabled(PF_ParamIndex index) {
    return (host.params()[static_cast<std::size_t>(index)].ui_flags & PF_PUI_DISABLED) != 0;
  }

  // Calls counted over the host's life: the failure starts after this many more successes.
  void failAfter(const char* call, int successes = 0) {
    // The threshold is counted from the host's first call, so the calls already made are added.
    // With 5 calls behind it and 3 successes wanted, the value is 8: calls 6 to 8 still succeed
    // and the ninth fails.
    host.faults().failCall(call, A_Err_GENERIC, host.callCount(call) + successes);
  }

  ReferenceHost host{&EffectMain};
  std::vector<PF_ParamDef> initialUi;
};

TEST_F(ParamsUiStatus, DefaultProjectIsOkAndOnlyTheStatusLineIsUpdated) {
  EXPECT_EQ(status(), "Signal status: OK");
  // The source controls already have the state they need, so they are not written, while the
  // status line is written even though its text stays the same.
  EXPECT_EQ(updatedIndices(0), std::vector<PF_ParamIndex>{param::signalStatus});
}

TEST_F(ParamsUiStatus, StatusTextFollowsTheTestSignalAndEachSourcesProblem) {
  struct Case {
    bool test;
    AEGP_LayerIDVal picture, audio, path;
    const char* text;
  };
  for (const Case& c : {
           // The first row has three unusable sources and still reports the test signal, which
           // therefore takes precedence over source problems. The following rows go through the
           // combinations of failing sources, because the wording changes with the number of
           // problems: the picture is "pic" when it shares the line and "picture" alone, and a
           // lone path problem reads "path/mask".
           Case{true, kCamera, kSilentClip, kEmptyShape, "Signal: test signal"},
           Case{true, kEffectLayer, 0, 0, "Signal: test signal"},
           Case{false, kCamera, kSilentClip, kEmptyShape, "Signal: no pic/audio/path"},
           Case{false, kCamera, kSilentClip, kMaskedShape, "Signal: no pic/audio"},
           Case{false, kCamera, kMusic, kEmptyShape, "Signal: no pic/path"},
           Case{false, kCamera, kMusic, kMaskedShape, "Signal: no picture"},
           Case{false, kEffectLayer, kSilentClip, kEmptyShape, "Signal: no audio/path"},
           Case{false, kEffectLayer, kSilentClip, kMaskedShape, "Signal: no audio"},
           Case{false, kEffectLayer, kMusic, kEmptyShape, "Signal: no path/mask"},
           Case{false, kEffectLayer, kMusic, kMaskedShape, "Signal status: OK"},
           // None, or a layer no longer in the composition, is no problem.
           Case{false, 0, 0, 0, "Signal status: OK"},
           Case{false, kDeleted, kDeleted, kDeleted, "Signal status: OK"},
       }) {
    SCOPED_TRACE(c.text);
    choose(c.test, c.picture, c.audio, c.path);
    EXPECT_EQ(status(), c.text);
  }
}

TEST_F(ParamsUiStatus, PictureLayerChecks) {
  struct Case {
    const char* what;
    AEGP_ObjectType type;
    AEGP_LayerFlags flags;
    bool hasSource;
    AEGP_ItemFlags itemFlags;
    A_long width, height;
    bool serves;
  };
  // Text, shape and type 5 layers serve without a source item, whereas an AV layer needs one that
  // is present, has video and has a width and height above zero. The camera and light rows keep
  // the video switch on, so it is their type that rules them out.
  constexpr AEGP_LayerFlags kVideo = AEGP_LayerFlag_VIDEO_ACTIVE;
  constexpr AEGP_ItemFlags kHasVideo = AEGP_ItemFlag_HAS_VIDEO;
  for (const Case& c : {
           Case{"footage", AEGP_ObjectType_AV, kVideo, true, kHasVideo, 640, 480, true},
           Case{"text", AEGP_ObjectType_TEXT, kVideo, false, 0, 0, 0, true},
           Case{"shape", AEGP_ObjectType_VECTOR, kVideo, false, 0, 0, 0, true},
           Case{"type 5", AEGP_ObjectType_RESERVED1, kVideo, false, 0, 0, 0, true},
           Case{"camera", AEGP_ObjectType_CAMERA, kVideo, false, 0, 0, 0, false},
           Case{"light", AEGP_ObjectType_LIGHT, kVideo, false, 0, 0, 0, false},
           Case{"unknown type", 6, kVideo, true, kHasVideo, 640, 480, false},
           Case{"null", AEGP_ObjectType_AV, kVideo | AEGP_LayerFlag_NULL_LAYER, true, kHasVideo,
                640, 480, false},
           Case{"video switched off", AEGP_ObjectType_AV, AEGP_LayerFlag_AUDIO_ACTIVE, true,
                kHasVideo, 640, 480, false},
           Case{"hidden text", AEGP_ObjectType_TEXT, 0, false, 0, 0, 0, false},
           Case{"no source", AEGP_ObjectType_AV, kVideo, false, 0, 0, 0, false},
           Case{"missing file", AEGP_ObjectType_AV, kVideo, true,
                kHasVideo | AEGP_ItemFlag_MISSING, 640, 480, false},
           Case{"audio only", AEGP_ObjectType_AV, kVideo, true, AEGP_ItemFlag_HAS_AUDIO, 640, 480,
                false},
           Case{"no width", AEGP_ObjectType_AV, kVideo, true, kHasVideo, 0, 480, false},
           Case{"no height", AEGP_ObjectType_AV, kVideo, true, kHasVideo, 640, 0, false},
       }) {
    SCOPED_TRACE(c.what);
    // The same id is used again in each round, so the previous round's layer has to go before the
    // new one is added.
    host.composition().removeLayer(kTested);
    Layer l{kTested, c.what, c.type, c.flags};
    l.source.present = c.hasSource;
    l.source.flags = c.itemFlags;
    l.source.width = c.width;
    l.source.height = c.height;
    host.composition().addLayer(l);
    // Audio and path are set to none, which is no problem, so the status text can depend on the
    // picture layer alone.
    choose(false, kTested, 0, 0);
    EXPECT_EQ(status(), c.serves ? "Signal status: OK" : "Signal: no picture");
  }
}

TEST_F(ParamsUiStatus, AFailingQueryIsAProblemOfItsSourceNotAnError) {
  struct Case {
    const char* call;
    AEGP_LayerIDVal picture, audio;
    const char* text;
  };
  for (const Case& c : {
           // Some of these calls serve both the picture and the audio check, AEGP_GetLayerFlags
           // for one. The source not under test is therefore none, otherwise a single fault would
           // be reported for both. The path stays on the masked shape, whose queries succeed until
           // the last two rows make them fail.
           Case{"AEGP_GetLayerFlags", kEffectLayer, 0, "Signal: no picture"},
           Case{"AEGP_GetLayerObjectType", kEffectLayer, 0, "Signal: no picture"},
           Case{"AEGP_GetLayerSourceItem", kEffectLayer, 0, "Signal: no picture"},
           Case{"AEGP_GetItemFlags", kEffectLayer, 0, "Signal: no picture"},
           Case{"AEGP_GetItemDimensions", kEffectLayer, 0, "Signal: no picture"},
           Case{"AEGP_GetLayerFlags", 0, kMusic, "Signal: no audio"},
           Case{"AEGP_GetLayerSourceItem", 0, kMusic, "Signal: no audio"},
           Case{"AEGP_GetItemFlags", 0, kMusic, "Signal: no audio"},
           Case{"AEGP_GetItemType", 0, kMusic, "Signal: no audio"},
           Case{"AEGP_GetMainFootageFromItem", 0, kMusic, "Signal: no audio"},
           Case{"AEGP_GetFootageSoundDataFormat", 0, kMusic, "Signal: no audio"},
           Case{"AEGP_GetLayerNumMasks", 0, 0, "Signal: no path/mask"},
           Case{"AEGP_GetMaskOutlineVertexInfo", 0, 0, "Signal: no path/mask"},
       }) {
    SCOPED_TRACE(c.call);
    choose(false, c.picture, c.audio, kMaskedShape);
    // The old fault is removed before the next is set, so one call fails per round. failAfter then
    // counts from the calls made so far, which makes the very next one fail.
    host.faults().clear();
    failAfter(c.call);
    EXPECT_EQ(status(), c.text);
  }
  host.faults().clear();
  // The last choice is still in place, so an OK here shows that a failed query is not remembered:
  // the next update asks the host again.
  EXPECT_EQ(status(), "Signal status: OK");
}

TEST_F(ParamsUiStatus, AudioLayerChecks) {
  struct Case {
    const char* what;
    void (*change)(Layer&);
    bool serves;
  };
  for (const Case& c : {
           // Apart from the first two, these rows spoil one property of a good music layer. The
           // audio-only row shows that video is not needed. A rate that is not a number needs its
           // own row because it compares false with everything: a test for rate <= 0 would let it
           // through.
           Case{"stereo footage", [](Layer&) {}, true},
           Case{"audio-only footage",
                [](Layer& l) {
                  l.flags = AEGP_LayerFlag_AUDIO_ACTIVE;
                  l.source.flags = AEGP_ItemFlag_HAS_AUDIO;
                },
                true},
           Case{"audio switched off", [](Layer& l) { l.flags = AEGP_LayerFlag_VIDEO_ACTIVE; },
                false},
           Case{"no source", [](Layer& l) { l.source.present = false; }, false},
           Case{"missing file", [](Layer& l) { l.source.flags |= AEGP_ItemFlag_MISSING; }, false},
           Case{"item without audio", [](Layer& l) { l.source.flags = AEGP_ItemFlag_HAS_VIDEO; },
                false},
           Case{"composition", [](Layer& l) { l.source.type = AEGP_ItemType_COMP; }, false},
           Case{"no main footage", [](Layer& l) { l.source.hasMainFootage = false; }, false},
           Case{"no channels", [](Layer& l) { l.source.sound.num_channelsL = 0; }, false},
           Case{"no rate", [](Layer& l) { l.source.sound.sample_rateF = 0; }, false},
           Case{"rate not a number", [](Layer& l) { l.source.sound.sample_rateF = std::nan(""); },
                false},
       }) {
    SCOPED_TRACE(c.what);
    host.composition().removeLayer(kTested);
    // A fresh layer per round keeps one row's change from reaching the next.
    Layer l = musicLayer(kTested);
    c.change(l);
    host.composition().addLayer(l);
    choose(false, 0, kTested, 0);
    EXPECT_EQ(status(), c.serves ? "Signal status: OK" : "Signal: no audio");
  }
}

TEST_F(ParamsUiStatus, TestSignalDisablesTheSourceControlsAndSwitchingItOffEnablesThem) {
  // The status line comes first, then the source controls in index order. The comparison is
  // between vectors, so a changed order fails as well as a missing update.
  const std::vector<PF_ParamIndex> all{param::signalStatus, 2, 3, 4, 5, 6, 7, 8};
  choose(true, kEffectLayer, 0, 0);
  // Noted before status(), which sends the command itself. Taken afterwards, it would hide the
  // updates under test.
  std::size_t seen = host.paramUiUpdates().size();
  EXPECT_EQ(status(), "Signal: test signal");
  EXPECT_EQ(updatedIndices(seen), all);
  for (PF_ParamIndex i = 2; i <= 8; ++i) EXPECT_TRUE(disabled(i)) << i;

  // Already disabled: only the status line is written again.
  seen = host.paramUiUpdates().size();
  EXPECT_EQ(status(), "Signal: test signal");
  // A control is written when its disabled flag has to change, so repeating the command does not
  // rewrite the seven controls.
  EXPECT_EQ(updatedIndices(seen), std::vector<PF_ParamIndex>{param::signalStatus});

  choose(false, kEffectLayer, 0, 0);
  seen = host.paramUiUpdates().size();
  EXPECT_EQ(status(), "Signal status: OK");
  EXPECT_EQ(updatedIndices(seen), all);
  for (PF_ParamIndex i = 2; i <= 8; ++i) EXPECT_FALSE(disabled(i)) << i;

  // Nothing else changed: every other record is as declared, names included.
  const auto& now = host.params();
  // Index 0 is the effect's input layer and not a declared control, so the comparison starts at 1.
  // The status line is left out because it is the one entry whose name the updates may change.
  for (std::size_t i = 1; i < now.size(); ++i) {
    if (i == static_cast<std::size_t>(param::signalStatus)) continue;
    EXPECT_EQ(now[i].ui_flags, initialUi[i].ui_flags) << i;
    EXPECT_STREQ(now[i].name, initialUi[i].name) << i;
  }
}

TEST_F(ParamsUiStatus, HiddenSourceControlsAreNeverTouched) {
  // Hide "Gain" (3) and "Audio signal" (5) through the host's own parameter UI call; 5 is also
  // greyed out, which must survive the test signal going off.
  {
    // The inner scope closes this session before the update commands below open their own. The
    // suite is acquired by hand here, so it also has to be released by hand.
    auto session = host.session();
    const void* table = nullptr;
    ASSERT_EQ(session.inData()->pica_basicP->AcquireSuite(PF_ParamUtilsSuite3::kSuiteName,
                                                          PF_ParamUtilsSuite3::kSuiteVersion, &table),
              A_Err_NONE);
    const auto* utils = static_cast<const PF_ParamUtilsSuite3*>(table);
    for (const auto& [index, flags] :
         {std::pair<PF_ParamIndex, PF_ParamUIFlags>{3, PF_PUI_INVISIBLE},
          std::pair<PF_ParamIndex, PF_ParamUIFlags>{5, PF_PUI_INVISIBLE | PF_PUI_DISABLED}}) {
      // Starting from a copy of the current record changes the flags and leaves the name and other
      // fields as they were.
      PF_ParamDef def = host.params()[static_cast<std::size_t>(index)];
      def.ui_flags = flags;
      ASSERT_EQ(utils->PF_UpdateParamUI(session.inData()->effect_ref, index, &def), PF_Err_NONE);
    }
    session.inData()->pica_basicP->ReleaseSuite(PF_ParamUtilsSuite3::kSuiteName,
                                                PF_ParamUtilsSuite3::kSuiteVersion);
  }

  // The order matters. The controls start enabled, so the first pass disables the five visible
  // ones and the second has them to enable again. The other way round, the pass with the test
  // signal off would find nothing to change and would update the status line alone.
  for (const bool test : {true, false}) {
    SCOPED_TRACE(test);
    choose(test, kEffectLayer, 0, 0);
    const std::size_t seen = host.paramUiUpdates().size();
    status();
    EXPECT_EQ(updatedIndices(seen), (std::vector<PF_ParamIndex>{param::signalStatus, 2, 4, 6, 7, 8}));
    EXPECT_EQ(host.params()[3].ui_flags, PF_PUI_INVISIBLE);
    // Clearing the flag on hidden controls too would lose the disabled state set above, because
    // the effect keeps no record of who set it.
    EXPECT_EQ(host.params()[5].ui_flags, PF_PUI_INVISIBLE | PF_PUI_DISABLED);
  }
}

TEST_F(ParamsUiStatus, AFailingUpdateIsReturnedAndEndsTheUpdates) {
  choose(true, kEffectLayer, 0, 0);
  failAfter("PF_UpdateParamUI");
  int calls = host.callCount("PF_UpdateParamUI");
  EXPECT_EQ(update(), A_Err_GENERIC);
  // One more call and no further: the status line is the first update, and its failure ends the
  // command before the controls are reached.
  EXPECT_EQ(host.callCount("PF_UpdateParamUI"), calls + 1);
  // No update has succeeded yet, so this is still the name the parameter was declared with.
  EXPECT_STREQ(host.params()[param::signalStatus].name, "Signal status: OK");
  for (PF_ParamIndex i = 2; i <= 8; ++i) EXPECT_FALSE(disabled(i)) << i;

  // The status line and two controls go through, the third update fails, the rest are not made.
  host.faults().clear();
  failAfter("PF_UpdateParamUI", 3);
  calls = host.callCount("PF_UpdateParamUI");
  EXPECT_EQ(update(), A_Err_GENERIC);
  // Four calls are made: the status line, control 2 and control 3 succeed, and control 4 fails.
  // That is why the controls up to index 3 are disabled below while 4 to 8 are still enabled.
  EXPECT_EQ(host.callCount("PF_UpdateParamUI"), calls + 4);
  EXPECT_STREQ(host.params()[param::signalStatus].name, "Signal: test signal");
  for (PF_ParamIndex i = 2; i <= 8; ++i) EXPECT_EQ(disabled(i), i <= 3) << i;

  // The next update finishes the job.
  host.faults().clear();
  EXPECT_EQ(status(), "Signal: test signal");
  // Controls 2 and 3 were already disabled, so the half-finished state needs no undoing: the
  // update compares the current flags and changes those that still differ.
  for (PF_ParamIndex i = 2; i <= 8; ++i) EXPECT_TRUE(disabled(i)) << i;
}

TEST_F(ParamsUiStatus, AMissingSuiteStopsTheCommandWith516) {
  // With a picture, a music layer and a masked shape chosen, the command has to query all three
  // sources. If one were none, suites needed for that source alone might not be requested, and
  // their rounds would not fail.
  choose(false, kEffectLayer, kMusic, kMaskedShape);
  for (const char* suite :
       {"PF Param Utils Suite", "AEGP Item Suite", "AEGP Footage Suite", "AEGP Layer Suite",
        "AEGP Stream Suite", "AEGP Effect Suite", "AEGP PF Interface Suite",
        "AEGP Layer Mask Suite", "AEGP Mask Outline Suite", "AEGP Dynamic Stream Suite"}) {
    SCOPED_TRACE(suite);
    host.faults().clear();
    host.faults().missSuite(suite);
    const std::size_t seen = host.paramUiUpdates().size();
    EXPECT_EQ(update(), PF_Err_BAD_CALLBACK_PARAM);
    // The status line is written on a normal update even when nothing changed, so an unchanged
    // count shows that the command stopped before its first write, whichever suite was missing.
    EXPECT_EQ(host.paramUiUpdates().size(), seen);
  }
}

TEST_F(ParamsUiStatus, WithoutTheRecordsNothingChanges) {
  const int acquired = host.counters().suitesAcquired;
  CommandOptions noInData;
  // The command reaches the effect with a null in_data, and the answer must be success without an
  // update.
  noInData.passInData = false;
  EXPECT_EQ(update(noInData), PF_Err_NONE);

  // A parameter array that ends before the status entry, or lacks it.
  auto session = host.session(CommandOptions{0, {}, true, true, nullptr, PF_Cmd_UPDATE_PARAMS_UI});
  // The count equals the status index, so the last valid entry is the one before it and the status
  // entry must not be read.
  session.inData()->num_params = param::signalStatus;
  EXPECT_EQ(EffectMain(PF_Cmd_UPDATE_PARAMS_UI, session.inData(), session.outData(),
                       session.params(), nullptr, nullptr),
            PF_Err_NONE);
  // The full count is restored first, so the null entry is the reason for the next early return
  // and not the short array.
  session.inData()->num_params = param::count;
  session.params()[param::signalStatus] = nullptr;
  EXPECT_EQ(EffectMain(PF_Cmd_UPDATE_PARAMS_UI, session.inData(), session.outData(),
                       session.params(), nullptr, nullptr),
            PF_Err_NONE);
  EXPECT_EQ(EffectMain(PF_Cmd_UPDATE_PARAMS_UI, session.inData(), session.outData(), nullptr,
                       nullptr, nullptr),
            PF_Err_NONE);
  // Both checks cover the calls above together: no control was written and no suite was acquired,
  // so the records are examined before the host is asked for anything.
  EXPECT_TRUE(host.paramUiUpdates().empty());
  EXPECT_EQ(host.counters().suitesAcquired, acquired);
}

}  // namespace
}  // namespace phosmira
