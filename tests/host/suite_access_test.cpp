/*
 * Checks how SuiteAccess borrows host suites and gives them back. The first two tests run against
 * ReferenceHost, whose counters show acquisitions, releases and bad releases; the last two build
 * PF_InData by hand to cover absent or empty answers. Releases are tied to the lifetime of the
 * SuiteAccess object, so the counts are read after its scope has closed.
 */
#include "host/suite_access.h"

#include <gtest/gtest.h>

#include "host/command_guard.h"
#include "host/effect_main.h"
#include "testhost/reference_host.h"

namespace phosmira {
namespace {

using testhost::ReferenceHost;

TEST(SuiteAccess, AcquiresOnFirstUseOnceAndReleasesEverythingAtTheEnd) {
  ReferenceHost host(&EffectMain);
  {
    auto session = host.session();
    SuiteAccess suites(session.inData());
    EXPECT_EQ(host.counters().suitesAcquired, 0);  // nothing before first use
    const AEGP_LayerSuite9& a = suites.get<AEGP_LayerSuite9>();
    const AEGP_LayerSuite9& b = suites.get<AEGP_LayerSuite9>();
    EXPECT_EQ(&a, &b);
    // A second, different suite brings the count to 2: the layer suite counts once although it was
    // requested twice.
    suites.get<AEGP_StreamSuite6>();
    EXPECT_EQ(host.counters().suitesAcquired, 2);
    EXPECT_EQ(host.counters().suitesReleased, 0);
  }
  const auto c = host.counters();
  EXPECT_EQ(c.suitesReleased, 2);
  EXPECT_EQ(c.badReleases, 0);
}

TEST(SuiteAccess, MissingSuiteStopsTheCommandWith516AfterReleasingTheOthers) {
  ReferenceHost host(&EffectMain);
  host.faults().missSuite("AEGP Effect Suite");
  auto session = host.session();
  bool reachedEnd = false;
  // SuiteAccess lives inside the lambda, so the PF_Err thrown by get unwinds through its
  // destructor before runGuarded turns it into the return value.
  const PF_Err err = runGuarded([&] {
    SuiteAccess suites(session.inData());
    suites.get<AEGP_LayerSuite9>();
    suites.get<AEGP_StreamSuite6>();
    EXPECT_EQ(suites.find<AEGP_EffectSuite4>(), nullptr);  // find reports, get stops
    suites.get<AEGP_EffectSuite4>();
    reachedEnd = true;
    return PF_Err{PF_Err_NONE};
  });
  EXPECT_EQ(err, PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_FALSE(reachedEnd);
  const auto c = host.counters();
  // Layer and stream suites only; the failed find and get add nothing.
  EXPECT_EQ(c.suitesAcquired, 2);
  EXPECT_EQ(c.suitesReleased, 2);
  EXPECT_EQ(c.badReleases, 0);
}

TEST(SuiteAccess, WithoutHostRecordsEverySuiteIsMissing) {
  SuiteAccess noInData(nullptr);
  EXPECT_EQ(noInData.find<AEGP_UtilitySuite3>(), nullptr);
  EXPECT_THROW(noInData.get<AEGP_UtilitySuite3>(), PF_Err);

  PF_InData in{};  // no basic suite
  SuiteAccess noBasic(&in);
  EXPECT_EQ(noBasic.find<AEGP_UtilitySuite3>(), nullptr);
}

// A host that reports success but hands back no table.
int gFakeAcquired = 0;
// Globals, because the suite's plain function pointers cannot carry captured state.
int gFakeReleased = 0;
A_Err acquireNothing(const A_char*, A_long, const void** suite) {
  ++gFakeAcquired;
  *suite = nullptr;
  return A_Err_NONE;
}
A_Err releaseCounted(const A_char*, A_long) {
  ++gFakeReleased;
  return A_Err_NONE;
}

TEST(SuiteAccess, SuccessWithoutATableCountsAsMissingAndIsHandedBack) {
  SPBasicSuite basic{acquireNothing, releaseCounted};
  PF_InData in{};
  in.pica_basicP = &basic;
  {
    SuiteAccess suites(&in);
    EXPECT_EQ(suites.find<AEGP_LayerSuite9>(), nullptr);
    // Not held, yet the successful acquire must still be paired with one release.
    EXPECT_EQ(suites.heldCount(), 0u);
  }
  EXPECT_EQ(gFakeAcquired, 1);
  EXPECT_EQ(gFakeReleased, 1);
}

}  // namespace
}  // namespace phosmira
