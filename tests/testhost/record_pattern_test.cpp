// The reference host hands the effect records and tables whose unset bytes carry a pattern, so a
// module reading a field or calling a slot at a wrong offset meets garbage, not a lucky zero.
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "testhost/host_tables.h"
#include "testhost/reference_host.h"

namespace phosmira::testhost {
namespace {

template <class T>
bool isPattern(const T& value) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
  for (std::size_t i = 0; i < sizeof value; ++i) {
    if (bytes[i] != kUnsetByte) return false;
  }
  return true;
}

TEST(RecordPattern, FieldsAndSlotsTheHostDoesNotServeCarryThePattern) {
  ReferenceHost host(PHOSMIRA_MODULE_PATH);
  ASSERT_EQ(host.globalSetup().err, PF_Err_NONE);
  auto session = host.session();
  const PF_InData& in = *session.inData();

  // Served: callbacks, suites, times.
  EXPECT_NE(in.inter.checkout_param, nullptr);
  EXPECT_NE(in.inter.abort, nullptr);
  EXPECT_NE(in.utils->ansi.sprintf, nullptr);
  EXPECT_NE(in.pica_basicP->AcquireSuite, nullptr);
  EXPECT_GT(in.time_scale, 0u);
  // Not served: reserved and unused fields, callbacks and formatter slots.
  EXPECT_TRUE(isPattern(in.global_data));
  EXPECT_TRUE(isPattern(in.sequence_data));
  EXPECT_TRUE(isPattern(in.src_snd));
  EXPECT_TRUE(isPattern(in.inter.progress));
  EXPECT_TRUE(isPattern(in.inter.reserved));
  EXPECT_TRUE(isPattern(in.utils->ansi.strcpy));
  EXPECT_TRUE(isPattern(in.utils->before_ansi));

  // A suite table has the host's full count of slots; those not served carry the pattern.
  const void* table = nullptr;
  ASSERT_EQ(in.pica_basicP->AcquireSuite(AEGP_LayerSuite9::kSuiteName, AEGP_LayerSuite9::kSuiteVersion,
                                         &table),
            A_Err_NONE);
  const auto* layers = static_cast<const AEGP_LayerSuite9*>(table);
  EXPECT_NE(layers->AEGP_GetLayerFromLayerID, nullptr);
  EXPECT_TRUE(isPattern(layers->AEGP_GetCompNumLayers));
  const auto* slots = static_cast<void* const*>(table);
  EXPECT_TRUE(isPattern(slots[AEGP_LayerSuite9::kSlotCount - 1]));
  EXPECT_EQ(in.pica_basicP->ReleaseSuite(AEGP_LayerSuite9::kSuiteName, AEGP_LayerSuite9::kSuiteVersion),
            A_Err_NONE);
}

}  // namespace
}  // namespace phosmira::testhost
