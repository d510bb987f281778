// GPU device setup and setdown through EffectMain (linked into this program) on the stand-in
// CUDA driver library, which the tests' library path serves as libcuda.so.1: which devices are
// accepted and with which image, every way a device is declined, and that setdown, declines
// and failing renders give back every image, context and buffer.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "beam/gpu/emulated_device.h"
#include "host/effect_main.h"
#include "host/param_table.h"
#include "testhost/gpu_device.h"
#include "testhost/reference_host.h"

namespace phosmira::testhost {
namespace {

// The stand-in's controls, from the same library instance the module loaded.
struct StandinDriver {
  void* library = dlopen("libcuda.so.1", RTLD_NOW);
  void (*setCapability)(int, int) = nullptr;
  void (*failNext)(const char*, int) = nullptr;
  void (*clearFaults)() = nullptr;
  int (*liveModules)() = nullptr;
  int (*primaryRetains)() = nullptr;
  int (*lastImage)(int*) = nullptr;

  StandinDriver() {
    if (!library) return;
    setCapability = reinterpret_cast<void (*)(int, int)>(dlsym(library, "phosmiraStandinSetCapability"));
    failNext = reinterpret_cast<void (*)(const char*, int)>(dlsym(library, "phosmiraStandinFailNext"));
    clearFaults = reinterpret_cast<void (*)()>(dlsym(library, "phosmiraStandinClearFaults"));
    liveModules = reinterpret_cast<int (*)()>(dlsym(library, "phosmiraStandinLiveModules"));
    primaryRetains = reinterpret_cast<int (*)()>(dlsym(library, "phosmiraStandinPrimaryRetains"));
    lastImage = reinterpret_cast<int (*)(int*)>(dlsym(library, "phosmiraStandinLastImage"));
  }
  ~StandinDriver() {
    if (library) dlclose(library);
  }
  bool ready() const {
    return library && setCapability && failNext && clearFaults && liveModules && primaryRetains && lastImage;
  }
};

class GpuDeviceSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(driver.ready()) << "the stand-in driver library is not on the library path";
    driver.clearFaults();
    driver.setCapability(8, 6);
    host.composition().width = 64;
    host.composition().height = 36;
    ASSERT_EQ(host.globalSetup().err, PF_Err_NONE);
    ASSERT_EQ(host.paramsSetup().err, PF_Err_NONE);
    host.setParam(param::testSignal, ParamValue::constant(1));
    // The host takes its own context of the device with its first device query.
    ASSERT_EQ(setUpDevice().err, PF_Err_NONE);
    host.gpuDeviceSetdown();
    modulesBefore = driver.liveModules();
    retainsBefore = driver.primaryRetains();
    emulated::resetDevice();
  }

  void TearDown() override {
    host.gpuDeviceSetdown();
    driver.clearFaults();
    driver.setCapability(8, 6);
    EXPECT_EQ(driver.liveModules(), modulesBefore);
    EXPECT_EQ(emulated::liveAllocations(), 0u);
  }

  // Device setup as the host sends it, with the second flags word preset.
  CommandResult setUpDevice() {
    CommandOptions options;
    options.outData.out_flags2 = kPassedFlags2;
    return host.gpuDeviceSetup(PF_GPU_Framework_CUDA, 0, options);
  }

  static constexpr PF_OutFlags2 kPassedFlags2 = 0x0A0A1480;
  StandinDriver driver;
  int modulesBefore = 0;
  int retainsBefore = 0;
  ReferenceHost host{&EffectMain};
};

TEST_F(GpuDeviceSetup, AcceptsEveryDeviceFromFiveOnWithTheNewestImageItRunsAndRendersOnIt) {
  struct Case {
    int major, minor;
    int image;  // target of the image the device loads
    bool native;
  };
  for (const Case& c : {Case{5, 0, 50, true}, Case{5, 2, 52, true}, Case{6, 1, 61, true}, Case{7, 2, 70, true},
                        Case{7, 5, 75, true}, Case{8, 6, 86, true}, Case{8, 9, 89, true}, Case{9, 0, 90, true},
                        Case{12, 0, 90, false}}) {
    SCOPED_TRACE(::testing::Message() << "compute capability " << c.major << "." << c.minor);
    driver.setCapability(c.major, c.minor);
    const CommandResult r = setUpDevice();
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.out.out_flags2, PF_OutFlag2_SUPPORTS_GPU_RENDER_F32);
    ASSERT_TRUE(host.gpuDeviceAccepted());
    int native = -1;
    EXPECT_EQ(driver.lastImage(&native), c.image);
    EXPECT_EQ(native, c.native ? 1 : 0);
    EXPECT_EQ(driver.liveModules(), modulesBefore + 1);
    // The host's own context is used: the module retains none of its own.
    EXPECT_EQ(driver.primaryRetains(), retainsBefore);

    FrameRequest request;
    request.currentTime = 15;
    const FrameResult frame = renderFrameOnGpu(host, request);
    EXPECT_EQ(frame.err, PF_Err_NONE);
    EXPECT_GT(emulated::deviceCalls().size(), 0u);  // drawn on the device, not on the CPU

    EXPECT_EQ(host.gpuDeviceSetdown().err, PF_Err_NONE);
    EXPECT_EQ(driver.liveModules(), modulesBefore);
    emulated::resetDevice();
  }
}

TEST_F(GpuDeviceSetup, DeclinesWhatCannotRunAndGivesBackEverythingItTook) {
  struct Case {
    const char* what;
    int major = 8;
    const char* failingCall = nullptr;
    int error = 0;
  };
  for (const Case& c : {Case{"device too old for every image", 3}, Case{"device of an unknown kind", 4},
                        Case{"driver fails to start", 8, "cuInit", 3},
                        Case{"device attributes unavailable", 8, "cuDeviceGetAttribute", 101},
                        Case{"image refused", 8, "cuModuleLoadData", 200},
                        Case{"image lacks a kernel", 8, "cuModuleGetFunction", 500},
                        Case{"image lacks a global", 8, "cuModuleGetGlobal_v2", 500},
                        Case{"context cannot be made current", 8, "cuCtxPushCurrent_v2", 201}}) {
    SCOPED_TRACE(c.what);
    driver.setCapability(c.major, 0);
    if (c.failingCall) driver.failNext(c.failingCall, c.error);
    const CommandResult r = setUpDevice();
    EXPECT_EQ(r.err, PF_Err_NONE);
    // The host passed the global flags in; the GPU flag is cleared from them: the CPU renders.
    EXPECT_EQ(r.out.out_flags2, kPassedFlags2 & ~PF_OutFlag2_SUPPORTS_GPU_RENDER_F32);
    EXPECT_FALSE(host.gpuDeviceAccepted());
    EXPECT_EQ(driver.liveModules(), modulesBefore);
    EXPECT_EQ(driver.primaryRetains(), retainsBefore);
    driver.clearFaults();
  }
  // A device the effect declines still gets its frames: the host renders them on the CPU.
  driver.setCapability(3, 0);
  FrameRequest request;
  request.currentTime = 15;
  EXPECT_EQ(renderFrameOnGpu(host, request).err, PF_Err_NONE);
  EXPECT_TRUE(emulated::deviceCalls().empty());
}

// The host on macOS offers Metal devices (OpenCL ones elsewhere); the module renders on CUDA only
// and declines them, the host keeping the effect on the CPU.
TEST_F(GpuDeviceSetup, DeclinesMetalAndOpenClDevicesLeavingTheDeviceUntouched) {
  for (const PF_GPU_Framework framework : {PF_GPU_Framework_METAL, PF_GPU_Framework_OPENCL}) {
    SCOPED_TRACE(::testing::Message() << "framework " << framework);
    CommandOptions options;
    options.outData.out_flags2 = kPassedFlags2;
    const CommandResult r = host.gpuDeviceSetup(framework, 0, options);
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.out.out_flags2, kPassedFlags2 & ~PF_OutFlag2_SUPPORTS_GPU_RENDER_F32);
    EXPECT_FALSE(host.gpuDeviceAccepted());
    EXPECT_EQ(driver.liveModules(), modulesBefore);
    EXPECT_EQ(driver.primaryRetains(), retainsBefore);
    EXPECT_TRUE(emulated::deviceCalls().empty());
  }
}

TEST_F(GpuDeviceSetup, RenderWithoutAnAcceptedDeviceOrItsContextIs512WithNothingLeft) {
  FrameRequest request;
  request.depth = 32;
  // No device setup: the render has no per-device data.
  std::unique_ptr<PreparedFrame> frame = host.preRender(request);
  EXPECT_EQ(renderOnGpu(*frame).err, PF_Err_INTERNAL_STRUCT_DAMAGED);
  EXPECT_TRUE(emulated::deviceCalls().empty());

  ASSERT_EQ(setUpDevice().err, PF_Err_NONE);
  ASSERT_TRUE(host.gpuDeviceAccepted());
  driver.failNext("cuCtxPushCurrent_v2", 201);
  const GpuRenderOutcome failed = renderOnGpu(*frame);
  EXPECT_EQ(failed.err, PF_Err_INTERNAL_STRUCT_DAMAGED);
  EXPECT_TRUE(failed.notCheckedIn.empty());
  EXPECT_TRUE(emulated::deviceCalls().empty());
  // The next render on the same device works.
  EXPECT_EQ(renderOnGpu(*frame).err, PF_Err_NONE);
}

TEST_F(GpuDeviceSetup, SetdownWithoutDataOrForAnotherFrameworkDoesNothing) {
  ASSERT_EQ(setUpDevice().err, PF_Err_NONE);
  PF_GPUDeviceSetdownInput other{nullptr, PF_GPU_Framework_CUDA, 0};
  PF_GPUDeviceSetdownExtra extra{&other};
  EXPECT_EQ(host.send(PF_Cmd_GPU_DEVICE_SETDOWN, &extra).err, PF_Err_NONE);
  EXPECT_EQ(host.send(PF_Cmd_GPU_DEVICE_SETDOWN, nullptr).err, PF_Err_NONE);
  PF_GPUDeviceSetdownExtra noInput{nullptr};
  EXPECT_EQ(host.send(PF_Cmd_GPU_DEVICE_SETDOWN, &noInput).err, PF_Err_NONE);
  EXPECT_EQ(driver.liveModules(), modulesBefore + 1);  // the accepted device keeps its image
}

}  // namespace
}  // namespace phosmira::testhost
