// The reference host's failure of the k-th host call: calls of every name count, exactly the
// chosen one fails, and a call that gives something back takes it back before reporting.
#include <gtest/gtest.h>

#include "host/param_table.h"
#include "testhost/reference_host.h"

namespace phosmira::testhost {
namespace {

TEST(CountedCallFailure, FailsExactlyTheChosenCallAndAFailedCheckinStillTakesTheParameterBack) {
  ReferenceHost host{PHOSMIRA_MODULE_PATH};
  ASSERT_EQ(host.globalSetup().err, PF_Err_NONE);
  ASSERT_EQ(host.paramsSetup().err, PF_Err_NONE);
  auto session = host.session();
  PF_InData* in = session.inData();
  PF_ParamDef def{};
  host.resetHostCalls();
  host.faults().failCallNumber(2, 77);

  EXPECT_EQ(in->inter.checkout_param(in->effect_ref, param::brightness, 0, 1, 30, &def), PF_Err_NONE);
  EXPECT_EQ(in->inter.checkin_param(in->effect_ref, &def), 77);
  EXPECT_EQ(host.counters().paramsCheckedOut, 0);  // taken back despite the error
  // A second check-in of the same record is one too many.
  EXPECT_NE(in->inter.checkin_param(in->effect_ref, &def), PF_Err_NONE);
  EXPECT_EQ(in->inter.checkout_param(in->effect_ref, param::brightness, 0, 1, 30, &def), PF_Err_NONE);
  EXPECT_EQ(host.hostCalls(), 4);
  EXPECT_EQ(in->inter.checkin_param(in->effect_ref, &def), PF_Err_NONE);

  // The first call of a count fails whatever its name: here a suite acquisition.
  host.resetHostCalls();
  host.faults().failCallNumber(1, 78);
  const void* suite = nullptr;
  EXPECT_EQ(in->pica_basicP->AcquireSuite("PF World Suite", 2, &suite), 78);
  EXPECT_EQ(host.counters().suitesAcquired, host.counters().suitesReleased);
  host.faults().clear();
}

}  // namespace
}  // namespace phosmira::testhost
