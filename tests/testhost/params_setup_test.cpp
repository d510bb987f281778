// The declared parameters as the host sees them: the stored project format.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testhost/reference_host.h"

namespace phosmira::testhost {
namespace {

// Runs the module's parameter setup through the reference host and compares what it declares with
// a table written out here. Each test gets a fresh host that has passed global setup, then sends
// the parameter setup command and reads the definitions the host collected. Parameters have two
// identities: the index, which is their place in the list, and the disk ID, under which saved
// values are stored. The tests pin both, then store values by disk ID and check them out by index
// to show that the two still meet. The last test makes the host's add_param call fail partway.
enum Kind { kLayer, kInt, kCheck, kPopup, kFloat };
enum Ui { kShown = 0, kDisabled = 32, kHidden = 512 };
// Compared with the whole flags field, so an extra bit fails the test as a missing one does.
constexpr PF_ParamFlags kSup = 64, kNoInterp = 4, kNoTimeVary = 2;
constexpr A_long kMyself = PF_LayerDefault_MYSELF, kNone = PF_LayerDefault_NONE;

// One float column holds the default of every kind: 0 or 1 for a checkbox, a choice counted from 1
// for a popup, a PF_LayerDefault constant for a layer. Whole numbers of the size used here are
// exact in a float, so casting them back to A_long loses nothing. The four range columns are
// compared for float and integer sliders only, and precision for float sliders only; other rows
// leave them 0.
struct Row {
  PF_ParamIndex index;
  const char* name;
  Kind kind;
  A_long diskId;
  float dflt;
  float validMin, validMax, sliderMin, sliderMax;
  A_short precision;
  PF_ParamFlags flags;
  Ui ui;
};

// Written out independently of the module's own table: a change on either side shows here.
const std::vector<Row> kExpected{
    {1, "Test signal", kCheck, 38, 0, 0, 0, 0, 0, 0, kSup, kShown},
    {2, "Picture signal", kLayer, 39, kMyself, 0, 0, 0, 0, 0, kSup | kNoInterp, kShown},
    {3, "Gain", kFloat, 37, 1.0f, 0, 8, 0, 8, 2, kSup, kShown},
    {4, "Picture threshold", kFloat, 1, 0.15f, 0.001f, 1, 0.001f, 1, 2, kSup, kShown},
    {5, "Audio signal", kLayer, 29, kNone, 0, 0, 0, 0, 0, kSup | kNoInterp, kShown},
    {6, "Gain", kFloat, 23, 8.0f, 0, 32, 0, 32, 2, kSup, kShown},
    {7, "Path signal", kLayer, 33, kNone, 0, 0, 0, 0, 0, kSup | kNoInterp, kShown},
    {8, "Gain", kFloat, 36, 1.0f, 0, 8, 0, 8, 2, kSup, kShown},
    {9, "Signal status: OK", kCheck, 40, 0, 0, 0, 0, 0, 0, kNoTimeVary, kDisabled},
    {10, "Signal resolution", kInt, 2, 2000, 2, 32000, 2, 4096, 0, 0, kShown},
    {11, "Steps per loop", kInt, 31, 5000, 10, 64000, 10, 8192, 0, 0, kShown},
    {12, "Beam point density", kFloat, 18, 1.0f, 0.05f, 2, 0.05f, 1.2f, 2, 0, kShown},
    {13, "Trace frequency (Hz)", kFloat, 3, 10.0f, 0.05f, 120, 0.05f, 60, 2, 0, kShown},
    {14, "Phosphor fade time (ms)", kFloat, 5, 80.0f, 1, 180, 1, 180, 1, 0, kShown},
    {15, "Beam width", kFloat, 7, 1.0f, 0.1f, 6, 0.1f, 6, 2, 0, kShown},
    {16, "Brightness", kFloat, 8, 3.0f, 0, 24, 0, 24, 2, 0, kShown},
    {17, "Intensity flicker", kFloat, 13, 0.0f, 0, 1.8f, 0, 1.8f, 2, 0, kShown},
    {18, "Curvature gain", kFloat, 16, 0.8f, 0, 6, 0, 6, 2, 0, kShown},
    {19, "Trace Speed Comp", kFloat, 4, 0.0f, 0, 3, 0, 3, 2, 0, kHidden},
    {20, "Beam Glow Width", kFloat, 6, 0.5f, 0.2f, 12, 0.2f, 12, 2, 0, kHidden},
    {21, "Phosphor Body Gain", kFloat, 9, 1.0f, 0, 4, 0, 4, 2, 0, kHidden},
    {22, "Scan Head Gain", kFloat, 10, 1.0f, 0, 6, 0, 6, 2, 0, kHidden},
    {23, "Scan Head Tail ms", kFloat, 11, 30.0f, 2, 120, 2, 120, 1, 0, kHidden},
    {24, "Beam Jitter", kFloat, 12, 0.0f, 0, 8, 0, 8, 2, 0, kHidden},
    {25, "Focus Wobble", kFloat, 14, 0.0f, 0, 3, 0, 3, 2, 0, kHidden},
    {26, "Bright Bloom", kFloat, 15, 0.0f, 0, 3, 0, 3, 2, 0, kHidden},
    {27, "Beam Softness", kFloat, 17, 0.0f, 0, 6, 0, 6, 2, 0, kHidden},
    {28, "Analysis Max Size", kInt, 19, 800, 128, 4096, 128, 4096, 0, 0, kHidden},
    {29, "Fourier Smooth", kCheck, 20, 0, 0, 0, 0, 0, 0, 0, kHidden},
    {30, "Fourier Smooth All Points", kCheck, 21, 1, 0, 0, 0, 0, 0, 0, kHidden},
    {31, "Audio Enable", kCheck, 22, 0, 0, 0, 0, 0, 0, 0, kHidden},
    {32, "Reserved Audio 1", kFloat, 24, 0.0f, 0, 1, 0, 1, 1, 0, kHidden},
    {33, "Audio Brightness", kFloat, 25, 1.0f, 0, 4, 0, 4, 2, 0, kHidden},
    {34, "Audio Window ms", kFloat, 26, 40.0f, 5, 250, 5, 250, 1, 0, kHidden},
    {35, "Reserved Audio 2", kCheck, 27, 0, 0, 0, 0, 0, 0, 0, kHidden},
    {36, "Reserved Audio 3", kInt, 28, 24, 1, 128, 1, 128, 0, 0, kHidden},
    {37, "Audio Test Signal", kCheck, 30, 0, 0, 0, 0, 0, 0, 0, kHidden},
    {38, "Signal Source", kPopup, 32, 3, 0, 0, 0, 0, 0, 0, kHidden},
    {39, "Reserved Shape Path", kCheck, 34, 0, 0, 0, 0, 0, 0, 0, kHidden},
    {40, "Signal Repeat Mode", kPopup, 35, 1, 0, 0, 0, 0, 0, kSup, kHidden},
    {41, "Transparent", kCheck, 41, 0, 0, 0, 0, 0, 0, kSup, kShown},
};

// The switch has no default, so a compiler can warn when a new Kind is not handled; the return
// after it serves only values outside the enum.
PF_ParamType typeOf(Kind k) {
  switch (k) {
    case kLayer: return PF_Param_LAYER;
    case kInt: return PF_Param_SLIDER;
    case kCheck: return PF_Param_CHECKBOX;
    case kPopup: return PF_Param_POPUP;
    case kFloat: return PF_Param_FLOAT_SLIDER;
  }
  return PF_Param_RESERVED;
}

class ParamsSetup : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works on a host whose global
  // setup failed.
  void SetUp() override { ASSERT_EQ(host.globalSetup().err, PF_Err_NONE); }
  ReferenceHost host{PHOSMIRA_MODULE_PATH};
};

TEST_F(ParamsSetup, DeclaresTheTableInOrder) {
  const CommandResult r = host.paramsSetup();
  ASSERT_EQ(r.err, PF_Err_NONE);
  // The 41 declared parameters plus the input layer, which the host keeps at index 0.
  EXPECT_EQ(r.out.num_params, 42);
  const std::vector<PF_ParamDef>& params = host.params();
  // Has to be fatal: the loop below indexes params up to 41.
  ASSERT_EQ(params.size(), 42u);
  ASSERT_EQ(kExpected.size(), 41u);
  for (const Row& row : kExpected) {
    SCOPED_TRACE(row.name);
    // Looked up by index, since names repeat: three rows are called "Gain", with disk IDs 37, 23
    // and 36.
    const PF_ParamDef& p = params[static_cast<std::size_t>(row.index)];
    EXPECT_STREQ(p.name, row.name);
    EXPECT_EQ(p.param_type, typeOf(row.kind));
    EXPECT_EQ(p.uu.id, row.diskId);
    EXPECT_EQ(p.flags, row.flags);
    EXPECT_EQ(p.ui_flags, row.ui);
    // The parameter data is a union, so the kind decides which member may be read.
    switch (row.kind) {
      case kFloat: {
        const PF_FloatSliderParam& f = p.u.fs_d;
        EXPECT_EQ(f.dephault, row.dflt);
        // The default value is the double nearest the single-precision default.
        EXPECT_EQ(f.value, static_cast<double>(row.dflt));
        EXPECT_EQ(f.valid_min, row.validMin);
        EXPECT_EQ(f.valid_max, row.validMax);
        EXPECT_EQ(f.slider_min, row.sliderMin);
        EXPECT_EQ(f.slider_max, row.sliderMax);
        EXPECT_EQ(f.precision, row.precision);
        EXPECT_EQ(f.display_flags, 0);
        EXPECT_EQ(f.phase, 0.0);
        EXPECT_EQ(f.curve_tolerance, 0.0f);
        EXPECT_EQ(f.exponent, 0.0f);
        break;
      }
      case kInt: {
        const PF_SliderParam& s = p.u.sd;
        EXPECT_EQ(s.value, static_cast<A_long>(row.dflt));
        EXPECT_EQ(s.dephault, static_cast<A_long>(row.dflt));
        EXPECT_EQ(s.valid_min, static_cast<A_long>(row.validMin));
        EXPECT_EQ(s.valid_max, static_cast<A_long>(row.validMax));
        EXPECT_EQ(s.slider_min, static_cast<A_long>(row.sliderMin));
        EXPECT_EQ(s.slider_max, static_cast<A_long>(row.sliderMax));
        EXPECT_STREQ(s.value_str, "");
        EXPECT_STREQ(s.value_desc, "");
        break;
      }
      case kCheck:
        EXPECT_EQ(p.u.bd.value, static_cast<A_long>(row.dflt));
        EXPECT_EQ(p.u.bd.dephault, static_cast<A_long>(row.dflt));
        // The label must be a real empty string, not a null pointer.
        ASSERT_NE(p.u.bd.u.nameptr, nullptr);
        EXPECT_STREQ(p.u.bd.u.nameptr, "");
        break;
      case kPopup:
        EXPECT_EQ(p.u.pd.value, static_cast<A_long>(row.dflt));
        EXPECT_EQ(p.u.pd.dephault, static_cast<A_long>(row.dflt));
        break;
      case kLayer:
        EXPECT_EQ(p.u.ld.dephault, static_cast<A_long>(row.dflt));
        break;
    }
  }
  // Choice lists have no column in the table, so the two popups are checked here. Choices count
  // from 1: default 3 of the first is "Edges + Shape Paths", default 1 of the second is "ABAB".
  EXPECT_STREQ(params[38].u.pd.u.namesptr, "Image Edges|Shape Paths|Edges + Shape Paths");
  EXPECT_EQ(params[38].u.pd.num_choices, 3);
  EXPECT_STREQ(params[40].u.pd.u.namesptr, "ABAB|AABB");
  EXPECT_EQ(params[40].u.pd.num_choices, 2);
}

TEST_F(ParamsSetup, DiskIdsOneToFortyOneEachOnce) {
  ASSERT_EQ(host.paramsSetup().err, PF_Err_NONE);
  // Slot 0 stays unused so that a disk ID is its own index.
  std::vector<int> uses(42, 0);
  for (std::size_t i = 1; i < host.params().size(); ++i) {
    const A_long id = host.params()[i].uu.id;
    // Fatal, because the ID is used as an index on the next line.
    ASSERT_TRUE(id >= 1 && id <= 41) << id;
    ++uses[static_cast<std::size_t>(id)];
  }
  // A second pass over the IDs finds those no parameter uses, which the loop over the parameters
  // can't notice.
  for (A_long id = 1; id <= 41; ++id) EXPECT_EQ(uses[static_cast<std::size_t>(id)], 1) << id;
}

TEST_F(ParamsSetup, FloatDefaultsAreTheNearestDoublesOfTheSingleValues) {
  ASSERT_EQ(host.paramsSetup().err, PF_Err_NONE);
  // Literal doubles, independent of the table's cast: a module that stored 0.15 as a double would
  // fail here.
  EXPECT_EQ(host.params()[4].u.fs_d.value, 0.15000000596046448);
  EXPECT_EQ(host.params()[18].u.fs_d.value, 0.800000011920929);
}

TEST_F(ParamsSetup, OnlyTheSourceAndBeamControlsAreVisibleAndTheStatusIsDisabled) {
  ASSERT_EQ(host.paramsSetup().err, PF_Err_NONE);
  for (PF_ParamIndex i = 1; i <= 41; ++i) {
    const A_long ui = host.params()[static_cast<std::size_t>(i)].ui_flags;
    // Indexes 1 to 18 and the last one are shown; 19 to 40 are declared but hidden.
    const bool visible = i <= 18 || i == 41;
    EXPECT_EQ((ui & PF_PUI_INVISIBLE) == 0, visible) << i;
    EXPECT_EQ((ui & PF_PUI_DISABLED) != 0, i == 9) << i;
  }
}

// A project saved with this table: values and keyframes stored under disk IDs read back into the
// parameters the table places at those IDs.
TEST_F(ParamsSetup, SavedValuesAndKeyframesReadBackIntoTheSameParameters) {
  ASSERT_EQ(host.paramsSetup().err, PF_Err_NONE);
  host.composition().addLayer(Layer{5, "Audio"});
  // Picks for each row a value that differs from its default, so a parameter that was never
  // restored shows up. Float values may lie far outside the valid range, such as 137.25 for disk
  // ID 37 with a maximum of 8, and are expected back unclamped.
  auto saved = [](const Row& row) {
    switch (row.kind) {
      case kFloat: return 100.0 + row.diskId + 0.25;  // distinct for every disk ID
      case kInt: return 1000.0 + row.diskId;
      case kCheck: return row.dflt == 0 ? 1.0 : 0.0;  // the opposite of the default
      // The popup with default 3 is saved as 1, the one with default 1 as 2.
      case kPopup: return row.dflt == 1 ? 2.0 : 1.0;
      // The layer added to the composition above.
      case kLayer: return 5.0;
    }
    return 0.0;
  };
  // Gives every parameter a constant first; the keyframes for disk ID 1 replace its constant, so
  // they have to be set after this loop.
  for (const Row& row : kExpected) host.setParamByDiskId(row.diskId, ParamValue::constant(saved(row)));
  // "Picture threshold" (disk ID 1) animated from 0.2 at 0 s to 0.6 at 2 s.
  host.setParamByDiskId(1, ParamValue::keyframes({{0.0, 0.2}, {2.0, 0.6}}));

  auto session = host.session(CommandOptions{30});  // 1 s at 30 fps
  PF_InData* in = session.inData();
  for (const Row& row : kExpected) {
    SCOPED_TRACE(row.name);
    PF_ParamDef p;
    // Disk IDs start at 1, so a checkout that filled in nothing would fail the ID check below.
    std::memset(&p, 0, sizeof p);
    ASSERT_EQ(in->inter.checkout_param(in->effect_ref, row.index, in->current_time, in->time_step,
                                       in->time_scale, &p),
              PF_Err_NONE);
    EXPECT_EQ(p.uu.id, row.diskId);
    // Time 1 s is halfway between the keyframes: 0.2 + (0.6 - 0.2) * 1 / 2 = 0.4.
    const double want = row.diskId == 1 ? 0.4 : saved(row);
    switch (row.kind) {
      case kFloat: EXPECT_DOUBLE_EQ(p.u.fs_d.value, want); break;
      case kInt: EXPECT_EQ(p.u.sd.value, static_cast<A_long>(want)); break;
      case kCheck: EXPECT_EQ(p.u.bd.value, static_cast<A_long>(want)); break;
      case kPopup: EXPECT_EQ(p.u.pd.value, static_cast<A_long>(want)); break;
      case kLayer: EXPECT_EQ(p.u.ld.dephault, static_cast<A_long>(row.dflt)); break;  // the choice is read through its stream
    }
    EXPECT_EQ(in->inter.checkin_param(in->effect_ref, &p), PF_Err_NONE);
  }
  // The session is still open here, so the count reaches 0 through the checkins alone.
  EXPECT_EQ(host.counters().paramsCheckedOut, 0);
}

TEST_F(ParamsSetup, AFailingAddParamStopsTheSetupWithItsError) {
  // Lets four calls succeed and fails the fifth.
  host.faults().failCall("add_param", PF_Err_OUT_OF_MEMORY, 4);
  CommandOptions options;
  // A marker value: it must come back unchanged, as a failed setup is not to report a parameter
  // count.
  options.outData.num_params = -1;
  CommandResult r = host.send(PF_Cmd_PARAMS_SETUP, nullptr, options);
  EXPECT_EQ(r.err, PF_Err_OUT_OF_MEMORY);
  EXPECT_EQ(r.out.num_params, -1);
  EXPECT_EQ(host.params().size(), 5u);  // the input layer and the first four
  // Four successes and the failure: no further parameter is tried after the error.
  EXPECT_EQ(host.callCount("add_param"), 5);

  // Without a count the first call fails. Only the input layer is left, so a new setup starts its
  // list afresh and drops the four parameters from before.
  host.faults().failCall("add_param", PF_Err_INVALID_INDEX);
  r = host.paramsSetup();
  EXPECT_EQ(r.err, PF_Err_INVALID_INDEX);
  EXPECT_EQ(host.params().size(), 1u);
}

}  // namespace
}  // namespace phosmira::testhost
