// A frame whose working buffers cannot be allocated returns PF_Err_OUT_OF_MEMORY and leaves the
// host holding nothing of the effect's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "host/effect_main.h"
#include "host/param_table.h"
#include "testhost/reference_host.h"

namespace {

// While armed on a thread, allocations of at least this many bytes fail there. A half-resolution
// render of a 1920 x 1080 frame accumulates at full size before reducing (a 25 MB raster, above
// it); the host's 960 x 540 8-bit output world (2 MB) stays below.
constexpr std::size_t kFailFrom = 16u << 20;
thread_local bool armed = false;

void* allocate(std::size_t size) {
  if (armed && size >= kFailFrom) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

// The render command with large allocations failing; every other command as usual.
PF_Err renderWithoutMemory(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                           PF_LayerDef* output, void* extra) {
  armed = cmd == PF_Cmd_SMART_RENDER;
  const PF_Err err = EffectMain(cmd, in_data, out_data, params, output, extra);
  armed = false;
  return err;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace phosmira {
namespace {

TEST(OutOfMemory, FrameWhoseBuffersCannotBeAllocatedReportsIt) {
  testhost::FrameRequest request;
  request.currentTime = 30;
  request.downsampleX = PF_RationalScale{1, 2};
  request.downsampleY = PF_RationalScale{1, 2};
  testhost::ReferenceHost host(&renderWithoutMemory);
  ASSERT_EQ(host.globalSetup().err, PF_Err_NONE);
  ASSERT_EQ(host.paramsSetup().err, PF_Err_NONE);
  host.setParam(param::testSignal, testhost::ParamValue::constant(1));
  const testhost::FrameResult frame = host.renderFrame(request);
  EXPECT_EQ(frame.preRenderErr, PF_Err_NONE);
  EXPECT_EQ(frame.err, PF_Err_OUT_OF_MEMORY);
  EXPECT_TRUE(frame.preRenderDataDeleted);
  EXPECT_EQ(host.counters().suitesAcquired, host.counters().suitesReleased);

  // With memory back the same frame renders.
  testhost::ReferenceHost again(&EffectMain);
  ASSERT_EQ(again.globalSetup().err, PF_Err_NONE);
  ASSERT_EQ(again.paramsSetup().err, PF_Err_NONE);
  again.setParam(param::testSignal, testhost::ParamValue::constant(1));
  EXPECT_EQ(again.renderFrame(request).err, PF_Err_NONE);
}

}  // namespace
}  // namespace phosmira
