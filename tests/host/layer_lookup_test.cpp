/*
 * Exercises findParamLayer, which turns a layer parameter and the current layer time into a layer
 * handle and a composition time. The fixture sets up a host with known layers, runs lookups inside
 * a command session and copies the results out, because the handle belongs to that session. The
 * tests then change keyframes, remove layers or inject host faults, and compare the host's
 * counters to show that effects, streams, stream values and suites have been given back.
 */
#include "host/layer_lookup.h"

#include <gtest/gtest.h>

#include "host/command_guard.h"
#include "host/effect_main.h"
#include "host/param_table.h"
#include "host/plugin_id.h"
#include "testhost/reference_host.h"

namespace phosmira {
namespace {

using testhost::CommandOptions;
using testhost::Keyframe;
using testhost::Layer;
using testhost::ParamValue;
using testhost::ReferenceHost;

// A composition at 30 fps with the effect layer (id 1, starting at composition time 1 s), a
// picture layer (2) and a shape layer (3).
class FindParamLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    host.composition().layers[0].startTime = 1.0;
    host.composition().addLayer(Layer{2, "Picture"});
    host.composition().addLayer(Layer{3, "Shapes", AEGP_ObjectType_VECTOR});
    ASSERT_EQ(host.globalSetup().err, PF_Err_NONE);
    // An id of 0 makes the lookup return without asking the host, so the tests that expect a layer
    // depend on global setup having registered one.
    ASSERT_NE(pluginId(), 0);
    ASSERT_EQ(host.paramsSetup().err, PF_Err_NONE);
  }

  struct Lookup {
    bool found;
    AEGP_LayerIDVal layerId;  // 0 when no handle
    A_Time compTime;
  };

  // Looks up index at a layer time in frames, inside one suite access like a command.
  Lookup lookup(PF_ParamIndex index, A_long frame = 0) {
    CommandOptions options;
    options.currentTime = frame;
    auto session = host.session(options);
    return lookupIn(session.inData(), index);
  }

  // Works on a given in_data, so a test can alter the record first. The suites live until the
  // function returns, which is why the layer's id is read here and not from the handle later.
  Lookup lookupIn(const PF_InData* in, PF_ParamIndex index) {
    SuiteAccess suites(in);
    AEGP_LayerH layer = reinterpret_cast<AEGP_LayerH>(0x1);  // garbage the lookup must clear
    A_Time time{-5, 7};
    // The braces evaluate their elements from left to right, so the lookup has already replaced
    // -5/7 by the time the third element copies it. With parentheses that order would not be
    // guaranteed.
    Lookup r{findParamLayer(in, suites, index, layer, time), 0, time};
    if (layer) suites.get<AEGP_LayerSuite9>().AEGP_GetLayerID(layer, &r.layerId);
    return r;
  }

  void expectNothingLeftWithTheEffect() {
    const auto c = host.counters();
    EXPECT_EQ(c.liveEffects, 0);
    EXPECT_EQ(c.liveStreams, 0);
    EXPECT_EQ(c.liveStreamValues, 0);
    EXPECT_EQ(c.suitesAcquired, c.suitesReleased);
    EXPECT_EQ(c.badReleases, 0);
  }

  ReferenceHost host{&EffectMain};
};

TEST_F(FindParamLayer, ReportsTheChosenLayerAtTheFramesCompositionTime) {
  // The path choice switches from layer 2 to layer 3 at layer time 2 s.
  host.setParam(param::pathLayer, ParamValue::keyframes({{0.0, 2}, {2.0, 3}}));

  const Lookup own = lookup(param::pictureLayer);  // default: the effect's own layer
  EXPECT_TRUE(own.found);
  EXPECT_EQ(own.layerId, 1);
  // Layer time 0 is composition time 1 s.
  EXPECT_EQ(own.compTime.value, 30);
  EXPECT_EQ(own.compTime.scale, 30u);

  // Frame 59 is 59/30 = 1.97 s, just before the second keyframe, and frame 60 is exactly 2 s,
  // where layer 3 takes over. Composition time adds the one-second start: 60 + 30 = 90.
  EXPECT_EQ(lookup(param::pathLayer, 59).layerId, 2);
  const Lookup later = lookup(param::pathLayer, 60);
  EXPECT_TRUE(later.found);
  EXPECT_EQ(later.layerId, 3);
  EXPECT_EQ(later.compTime.value, 90);
  expectNothingLeftWithTheEffect();
}

TEST_F(FindParamLayer, NoneAndDeletedLayersNameNoLayer) {
  const Lookup none = lookup(param::audioLayer);  // default: none
  EXPECT_FALSE(none.found);
  EXPECT_EQ(none.layerId, 0);

  host.setParam(param::pathLayer, ParamValue::constant(3));
  ASSERT_TRUE(lookup(param::pathLayer).found);
  // The parameter still holds id 3 after the removal, so this differs from "none": the id is there
  // but no longer leads to a layer.
  host.composition().removeLayer(3);
  const Lookup deleted = lookup(param::pathLayer);
  EXPECT_FALSE(deleted.found);
  EXPECT_EQ(deleted.layerId, 0);
  expectNothingLeftWithTheEffect();
}

TEST_F(FindParamLayer, FailedTimeConversionFallsBackToTheEffectsOwnTime) {
  host.setParam(param::pathLayer, ParamValue::keyframes({{0.0, 2}, {2.0, 3}}));
  host.faults().failCall("AEGP_ConvertEffectToCompTime");
  // At layer time 1.5 s the composition time would be 2.5 s; unconverted it stays 1.5 s, and the
  // choice is read there.
  const Lookup r = lookup(param::pathLayer, 45);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.layerId, 2);
  EXPECT_EQ(r.compTime.value, 45);
  EXPECT_EQ(r.compTime.scale, 30u);

  // A time scale of 0 is read as 1.
  auto session = host.session(CommandOptions{12});
  // The conversion failure set above is still in force, so the layer's start is not added and the
  // value stays 12, now over a scale of 1.
  session.inData()->time_scale = 0;
  const Lookup zero = lookupIn(session.inData(), param::pathLayer);
  EXPECT_EQ(zero.compTime.value, 12);
  EXPECT_EQ(zero.compTime.scale, 1u);
}

TEST_F(FindParamLayer, BeforeGlobalSetupOrWithoutRecordsNothingIsAsked) {
  const AEGP_PluginID registered = pluginId();
  const int acquiredBefore = host.counters().suitesAcquired;
  setPluginId(0);
  const Lookup r = lookup(param::pictureLayer);
  // The id is put back before the checks, because it is kept outside the host object and would
  // otherwise stay 0 for whatever runs next.
  setPluginId(registered);
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.layerId, 0);
  EXPECT_EQ(r.compTime.value, 0);
  EXPECT_EQ(r.compTime.scale, 1u);
  EXPECT_EQ(host.callCount("AEGP_GetNewEffectForEffect"), 0);
  // An unchanged count shows that neither creating the SuiteAccess nor the refused lookup acquires
  // a suite.
  EXPECT_EQ(host.counters().suitesAcquired, acquiredBefore);

  auto session = host.session();
  SuiteAccess suites(session.inData());
  AEGP_LayerH layer = nullptr;
  A_Time time{};
  EXPECT_FALSE(findParamLayer(nullptr, suites, param::pictureLayer, layer, time));
  EXPECT_EQ(time.scale, 1u);
}

TEST_F(FindParamLayer, AnyFailingHostCallMeansNoLayerAndLeavesNothingUndisposed) {
  for (const char* call :
       {"AEGP_GetNewEffectForEffect", "AEGP_GetNewEffectStreamByIndex", "AEGP_GetNewStreamValue",
        "AEGP_GetEffectLayer", "AEGP_GetLayerParentComp", "AEGP_GetLayerFromLayerID"}) {
    SCOPED_TRACE(call);
    host.faults().clear();
    // Clearing first leaves one failing call per round, so a leak points to the step after which
    // cleanup was skipped.
    host.faults().failCall(call);
    const Lookup r = lookup(param::pictureLayer);
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.layerId, 0);
    expectNothingLeftWithTheEffect();
  }
  host.faults().clear();
  // The same lookup succeeds once the faults are gone, which shows that the failures above came
  // from them and not from the setup.
  EXPECT_TRUE(lookup(param::pictureLayer).found);
}

TEST_F(FindParamLayer, MissingSuiteStopsTheCommandWithEverySuiteReleased) {
  for (const char* suite :
       {"AEGP PF Interface Suite", "AEGP Stream Suite", "AEGP Effect Suite", "AEGP Layer Suite"}) {
    SCOPED_TRACE(suite);
    host.faults().clear();
    host.faults().missSuite(suite);
    auto session = host.session();
    // The SuiteAccess is created inside the guarded function, so it is destroyed before the error
    // code comes back. The suites acquired before the missing one must already be released when
    // the counters are read, although the session is still open.
    const PF_Err err = runGuarded([&] {
      SuiteAccess suites(session.inData());
      AEGP_LayerH layer = nullptr;
      A_Time time{};
      findParamLayer(session.inData(), suites, param::pictureLayer, layer, time);
      return PF_Err{PF_Err_NONE};
    });
    EXPECT_EQ(err, PF_Err_BAD_CALLBACK_PARAM);
    expectNothingLeftWithTheEffect();
  }
}

}  // namespace
}  // namespace phosmira
