// Selectors answered in place, and what every other selector does: nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "testhost/reference_host.h"

namespace phosmira::testhost {
namespace {

constexpr PF_OutFlags kRerenderAndRefresh = 0x00420000;

class CommandDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host.globalSetup().err, PF_Err_NONE);
    ASSERT_EQ(host.paramsSetup().err, PF_Err_NONE);
  }
  // out_data as a host may pass it: every byte set, so any write shows.
  static PF_OutData patterned() {
    PF_OutData out;
    std::memset(&out, 0x5A, sizeof out);
    return out;
  }
  ReferenceHost host{PHOSMIRA_MODULE_PATH};
};

TEST_F(CommandDispatch, UnknownSelectorsReturnZeroAndTouchNothing) {
  const int acquired = host.counters().suitesAcquired;
  for (PF_Cmd cmd : std::vector<PF_Cmd>{2, 3, 5, 8, 9, 10, 12, 15, 22, 25, 30, 34, 99, -1}) {
    SCOPED_TRACE(cmd);
    int extraRecord = 0x77;
    CommandOptions options;
    options.outData = patterned();
    const CommandResult r = host.send(cmd, &extraRecord, options);
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(std::memcmp(&r.out, &r.sent, sizeof r.out), 0);
    EXPECT_EQ(extraRecord, 0x77);
  }
  EXPECT_EQ(host.counters().suitesAcquired, acquired);
}

TEST_F(CommandDispatch, UserChangedParamRefreshesOnlyForSupervisedParameters) {
  const std::vector<PF_ParamIndex> supervised{1, 2, 3, 4, 5, 6, 7, 8, 40, 41};
  for (PF_ParamIndex index = -1; index <= 43; ++index) {
    SCOPED_TRACE(index);
    CommandOptions options;
    options.outData.out_flags = PF_OutFlag_NON_PARAM_VARY;
    const CommandResult r = host.userChangedParam(index, options);
    EXPECT_EQ(r.err, PF_Err_NONE);
    const bool isSupervised =
        std::find(supervised.begin(), supervised.end(), index) != supervised.end();
    EXPECT_EQ(r.out.out_flags,
              PF_OutFlag_NON_PARAM_VARY | (isSupervised ? kRerenderAndRefresh : 0));
  }
  // Without the extra record or out_data nothing changes.
  CommandOptions options;
  options.outData.out_flags = 0;
  EXPECT_EQ(host.send(PF_Cmd_USER_CHANGED_PARAM, nullptr, options).out.out_flags, 0);
  options.passOutData = false;
  PF_UserChangedParamExtra extra{1};
  EXPECT_EQ(host.send(PF_Cmd_USER_CHANGED_PARAM, &extra, options).err, PF_Err_NONE);
}

TEST_F(CommandDispatch, GpuDeviceSetupAcceptsOnlyCuda) {
  struct Case {
    PF_GPU_Framework framework;
    PF_OutFlags2 after;
  };
  // The host may pass the global flags in; a declined device gets them back without the GPU flag.
  constexpr PF_OutFlags2 kPassed = 0x0A0A1480;
  constexpr PF_OutFlags2 kDeclined = kPassed & ~PF_OutFlag2_SUPPORTS_GPU_RENDER_F32;
  for (const Case& c : {Case{PF_GPU_Framework_CUDA, 0x02000000},  // assigned, not added
                        Case{PF_GPU_Framework_NONE, kDeclined}, Case{PF_GPU_Framework_OPENCL, kDeclined},
                        Case{PF_GPU_Framework_METAL, kDeclined},
                        Case{4, kDeclined}}) {  // 4: a framework this module does not know
    SCOPED_TRACE(c.framework);
    CommandOptions options;
    options.outData.out_flags2 = kPassed;
    // Device 0 is the host's CUDA device, served by the stand-in driver library.
    const CommandResult r = host.gpuDeviceSetup(c.framework, 0, options);
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.out.out_flags2, c.after);
    EXPECT_EQ(host.gpuDeviceAccepted(), c.framework == PF_GPU_Framework_CUDA);
  }
  CommandOptions options;
  options.outData.out_flags2 = kPassed;
  EXPECT_EQ(host.send(PF_Cmd_GPU_DEVICE_SETUP, nullptr, options).out.out_flags2, kDeclined);
  PF_GPUDeviceSetupExtra noInput{nullptr, nullptr};
  EXPECT_EQ(host.send(PF_Cmd_GPU_DEVICE_SETUP, &noInput, options).out.out_flags2, kDeclined);
}

TEST_F(CommandDispatch, MissingRecordsNeverCrashACommand) {
  for (PF_Cmd cmd : std::vector<PF_Cmd>{PF_Cmd_ABOUT, PF_Cmd_GLOBAL_SETUP, PF_Cmd_USER_CHANGED_PARAM,
                     PF_Cmd_UPDATE_PARAMS_UI, PF_Cmd_SMART_PRE_RENDER, PF_Cmd_SMART_RENDER,
                     PF_Cmd_SMART_RENDER_GPU, PF_Cmd_GPU_DEVICE_SETUP, PF_Cmd_RENDER}) {
    SCOPED_TRACE(cmd);
    CommandOptions options;
    options.passInData = false;
    options.passOutData = false;
    const PF_Err err = host.send(cmd, nullptr, options).err;
    // Global setup cannot reach the host without in_data; a frame command without its records
    // is damaged; the others have nothing to do.
    const bool frame = cmd == PF_Cmd_SMART_PRE_RENDER || cmd == PF_Cmd_SMART_RENDER ||
                       cmd == PF_Cmd_SMART_RENDER_GPU || cmd == PF_Cmd_RENDER;
    EXPECT_EQ(err, cmd == PF_Cmd_GLOBAL_SETUP ? PF_Err_BAD_CALLBACK_PARAM
                   : frame                    ? PF_Err_INTERNAL_STRUCT_DAMAGED
                                              : PF_Err_NONE);
  }
  CommandOptions options;
  options.passInData = false;
  EXPECT_EQ(host.send(PF_Cmd_PARAMS_SETUP, nullptr, options).err, PF_Err_INVALID_CALLBACK);
}

// Run in the editing application, the about box, parameter setup and user-changed parameters
// answer exactly as in the compositing host; only global setup differs there, by the audio flag
// the editing application refuses.
TEST(CommandDispatchAcrossApplications, EditorAnswersLikeTheCompositingHostButForTheAudioFlag) {
  auto transcript = [](HostApp app) {
    ReferenceHost host(PHOSMIRA_MODULE_PATH);
    host.setHostApp(app);
    std::vector<CommandResult> results{host.about(), host.globalSetup(), host.paramsSetup()};
    for (PF_ParamIndex i = 0; i <= 42; ++i) results.push_back(host.userChangedParam(i));
    std::vector<PF_ParamDef> params = host.params();
    return std::make_pair(results, params);
  };
  const auto main = transcript(HostApp::AfterEffects);
  auto editor = transcript(HostApp::PremierePro);
  ASSERT_EQ(main.first.size(), editor.first.size());
  EXPECT_EQ(editor.first[1].out.out_flags, main.first[1].out.out_flags & ~PF_OutFlag_I_USE_AUDIO);
  editor.first[1].out.out_flags = main.first[1].out.out_flags;
  for (std::size_t i = 0; i < main.first.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(main.first[i].err, editor.first[i].err);
    EXPECT_EQ(std::memcmp(&main.first[i].out, &editor.first[i].out, sizeof(PF_OutData)), 0);
  }
  ASSERT_EQ(main.second.size(), 42u);
  ASSERT_EQ(editor.second.size(), 42u);
  for (std::size_t i = 0; i < 42; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(main.second[i].name, editor.second[i].name);
    EXPECT_EQ(main.second[i].uu.id, editor.second[i].uu.id);
    EXPECT_EQ(main.second[i].param_type, editor.second[i].param_type);
    EXPECT_EQ(main.second[i].ui_flags, editor.second[i].ui_flags);
    EXPECT_EQ(main.second[i].flags, editor.second[i].flags);
  }
}

}  // namespace
}  // namespace phosmira::testhost
