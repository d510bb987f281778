// Global setup and the about box, driven through EffectMain by the reference host.
#include <gtest/gtest.h>

#include <string>

#include "testhost/reference_host.h"

namespace phosmira::testhost {
namespace {

// Sends global setup and about to a fresh host under each of two application ids. Setup must
// report an exact version and flags, register once and return the suite it took; with a fault
// injected, the error becomes the command's result while the version and flags are still filled
// in.
constexpr A_u_long kVersion = 0x00080050;  // 1.0, development stage, build 80
// Both flag words are compared for equality, so adding or dropping a single bit in the effect
// fails these tests.
constexpr PF_OutFlags kFlags = 0x06100406;
constexpr PF_OutFlags2 kFlags2 = 0x0A2A1480;

class GlobalSetup : public ::testing::TestWithParam<A_long> {
 protected:
  void SetUp() override { host.setApplicationId(GetParam()); }
  ReferenceHost host{PHOSMIRA_MODULE_PATH};
};

TEST_P(GlobalSetup, ReportsVersionAndFlagsAndRegistersUnderItsName) {
  const CommandResult r = host.globalSetup();
  EXPECT_EQ(r.err, PF_Err_NONE);
  EXPECT_EQ(r.out.my_version, kVersion);
  EXPECT_EQ(r.out.out_flags, kFlags);
  EXPECT_EQ(r.out.out_flags2, kFlags2);
  EXPECT_EQ(host.registeredName(), "Phosmira");
  EXPECT_NE(host.pluginId(), 0);
  EXPECT_EQ(host.callCount("AEGP_RegisterWithAEGP"), 1);
  const HostCounters c = host.counters();
  // Exact counts work because googletest builds a new fixture, and so a new host, for each test.
  EXPECT_EQ(c.suitesAcquired, 1);
  EXPECT_EQ(c.suitesReleased, 1);
}

TEST_P(GlobalSetup, FailuresAreTheCommandsResultAndTheFlagsAreSetAnyway) {
  host.faults().missSuite("AEGP Utility Suite");
  CommandResult r = host.globalSetup();
  EXPECT_EQ(r.err, PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(r.out.my_version, kVersion);
  EXPECT_EQ(r.out.out_flags, kFlags);
  EXPECT_EQ(r.out.out_flags2, kFlags2);
  EXPECT_EQ(host.counters().suitesAcquired, 0);

  // Without this the missing suite would still end setup early, and the registration failure below
  // would not be reached.
  host.faults().clear();
  host.faults().failCall("AEGP_RegisterWithAEGP", 7);
  r = host.globalSetup();
  EXPECT_EQ(r.err, 7);
  EXPECT_EQ(r.out.out_flags, kFlags);
  // The suite taken before the failed registration must still be given back.
  EXPECT_EQ(host.counters().suitesAcquired, host.counters().suitesReleased);
}

TEST_P(GlobalSetup, AboutNamesTheEffectAndItsVersion) {
  const CommandResult r = host.about();
  EXPECT_EQ(r.err, PF_Err_NONE);
  const std::string text = r.out.return_msg;
  // Only substrings are checked, so the surrounding wording can change freely.
  EXPECT_NE(text.find("Phosmira"), std::string::npos) << text;
  EXPECT_NE(text.find("1.0"), std::string::npos) << text;
  EXPECT_EQ(host.counters().textOverflows, 0);
}

// The reference host's own id and the compositing host's; the editing application's global setup
// differs (tests/testhost/editor_render_test.cpp).
INSTANTIATE_TEST_SUITE_P(CompositingHostIds, GlobalSetup,
                         ::testing::Values(kReferenceHostApplId, PF_FourCC("FXTC")));

}  // namespace
}  // namespace phosmira::testhost
