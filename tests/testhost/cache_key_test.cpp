// What pre-render reads through the AEGP suites (layer choices, the path layer's masks, shapes
// and transform) is mixed into the frame's cache key, since the host cannot see those inputs: a
// change of any of them changes the bytes mixed in, and the same inputs mix the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "host/param_table.h"
#include "testhost/reference_host.h"
#include "tests/common/frame_sources.h"
#include "tests/common/host_setup.h"

namespace phosmira::testhost {
namespace {

class CacheKey : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(setUpHost(host, 320, 180));
    addPathLayer(host);
    addPictureLayer(host);
  }

  std::vector<uint8_t> mixed() {
    FrameRequest request;
    request.currentTime = 10;
    const auto frame = host.preRender(request);
    EXPECT_EQ(frame->err(), PF_Err_NONE);
    return frame->guidMix();
  }

  Layer& layerNamed(const char* name) {
    for (Layer& l : host.composition().layers) {
      if (l.name == name) return l;
    }
    throw std::runtime_error("no such layer");
  }

  ReferenceHost host{PHOSMIRA_MODULE_PATH};
};

TEST_F(CacheKey, EveryInputReadThroughOtherSuitesChangesTheMixAndNothingElseDoes) {
  const std::vector<uint8_t> base = mixed();
  ASSERT_FALSE(base.empty());
  EXPECT_EQ(mixed(), base) << "the same inputs mix the same bytes";
  EXPECT_EQ(host.callCount("GuidMixInPtr"), 2);

  struct Change {
    const char* what;
    std::function<void()> apply;
    std::function<void()> undo;
  };
  double savedX = 0.0;
  AEGP_MaskVertex savedVertex{};
  const Change changes[] = {
      {"the path layer moves",
       [&] {
         savedX = layerNamed("Paths").layerToWorld.mat[3][0];
         layerNamed("Paths").layerToWorld.mat[3][0] += 12.0;
       },
       [&] { layerNamed("Paths").layerToWorld.mat[3][0] = savedX; }},
      {"a mask point moves",
       [&] {
         auto& v = layerNamed("Paths").masks[0].vertices[1];
         savedVertex = v;
         v.x += 3.0;
       },
       [&] {
         layerNamed("Paths").masks[0].vertices[1] = savedVertex;
       }},
      {"another picture layer is chosen",
       [&] { host.setParam(param::pictureLayer, ParamValue::constant(host.composition().effectLayerId)); },
       [&] { host.setParam(param::pictureLayer, ParamValue::constant(layerNamed("Drawing").id)); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    c.apply();
    EXPECT_NE(mixed(), base);
    c.undo();
    EXPECT_EQ(mixed(), base) << "undone, the inputs are the same again";
  }

  // A parameter the host checks out itself does not go into the mix.
  host.setParam(param::brightness, ParamValue::constant(7.0));
  EXPECT_EQ(mixed(), base);
}

}  // namespace
}  // namespace phosmira::testhost
