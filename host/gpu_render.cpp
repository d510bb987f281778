// The CUDA frame render: the CPU render's steps with the picture's luminance computed on the
// device and the beam accumulated, resolved and reduced by kernels straight into the output
// world, which lives in device memory as 32-bit float blue, green, red, alpha. The kernels run
// through the driver on the device that GPU device setup prepared (the render's gpu_data).
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "beam/frame_workers.h"
#include "beam/gpu/driver_launch.h"
#include "beam/splat_builder.h"
#include "host/commands.h"
#include "host/host_text.h"
#include "host/interrupts.h"
#include "host/render_steps.h"
#include "host/suite_access.h"
#include "records/frame_settings.h"
#include "sources/picture_sampling.h"

namespace phosmira {

namespace {

// Every pixel of a GPU world is four 32-bit floats.
constexpr A_long kGpuPixelBytes = 16;

constexpr const char* kMissingSuiteMessage = "Not able to acquire AEFX Suite.";

// The suite, or the command stops with A_Err_MISSING_SUITE after telling the user why.
template <class Suite>
const Suite& requireSuite(SuiteAccess& suites, const PF_InData* in_data, PF_OutData* out_data) {
  if (const Suite* suite = suites.find<Suite>()) return *suite;
  if (out_data) {
    out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
    printToHost(in_data, out_data->return_msg, "%s", kMissingSuiteMessage);
  }
  throw PF_Err{A_Err_MISSING_SUITE};
}

A_long rowPixels(A_long rowbytes) { return std::max<A_long>(0, rowbytes / kGpuPixelBytes); }

// The device can read the picture when it has pixels and its rows hold its width.
bool readablePicture(const PF_EffectWorld& world) {
  return world.width >= 1 && world.height >= 1 && rowPixels(world.rowbytes) >= world.width;
}

// The launches' device buffers from the host's GPU device suite, which manages its device's memory.
// An allocation the host refuses fails the frame with PF_Err_OUT_OF_MEMORY, which the host
// handles quietly; the user's interrupt is kept and stops the command once the launch has given
// everything back.
struct SuiteMemory {
  const PF_GPUDeviceSuite1& suite;
  PF_ProgPtr ref;
  A_u_long device;
  bool refused = false;
  bool interrupted = false;

  static CUresult allocate(void* context, size_t bytes, CUdeviceptr* address) {
    auto& m = *static_cast<SuiteMemory*>(context);
    void* p = nullptr;
    const PF_Err err = m.suite.AllocateDeviceMemory(m.ref, m.device, bytes, &p);
    if (err == PF_Err_NONE && p) {
      *address = static_cast<CUdeviceptr>(reinterpret_cast<uintptr_t>(p));
      return CUDA_SUCCESS;
    }
    if (err == PF_Err_NONE && !p) return CUDA_ERROR_OUT_OF_MEMORY;
    m.refused = true;
    m.interrupted = m.interrupted || err == PF_Interrupt_CANCEL;
    return CUDA_ERROR_OUT_OF_MEMORY;
  }
  static CUresult release(void* context, CUdeviceptr address) {
    auto& m = *static_cast<SuiteMemory*>(context);
    const PF_Err err =
        m.suite.FreeDeviceMemory(m.ref, m.device, reinterpret_cast<void*>(static_cast<uintptr_t>(address)));
    return err == PF_Err_NONE ? CUDA_SUCCESS : CUDA_ERROR_INVALID_VALUE;
  }

  // The allocator the launches use: the suite's when it offers both functions, else the driver's.
  std::optional<gpu::DeviceMemory> allocator() {
    if (!suite.AllocateDeviceMemory || !suite.FreeDeviceMemory) return std::nullopt;
    return gpu::DeviceMemory{this, &SuiteMemory::allocate, &SuiteMemory::release};
  }

  // A launch result as the frame's: the interrupt stops the command, a refused allocation is
  // out of memory, any other failure damage.
  PF_Err frameResult(int launched) const {
    stopIfInterrupted(interrupted ? PF_Interrupt_CANCEL : PF_Err_NONE);
    if (launched == 0) return PF_Err_NONE;
    return refused ? PF_Err_OUT_OF_MEMORY : PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
};

}  // namespace

PF_Err smartRenderGpu(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra) {
  if (!in_data || !extra || !extra->input || !extra->cb || !extra->input->pre_render_data) {
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
  // A device the effect did not accept at GPU device setup has nothing to launch on.
  if (!extra->input->gpu_data) return PF_Err_INTERNAL_STRUCT_DAMAGED;
  const auto& gpuDevice = *static_cast<const gpu::DriverDevice*>(extra->input->gpu_data);
  FrameSettings settings = copyFrameSettings(*static_cast<const FrameSettings*>(extra->input->pre_render_data));
  const PF_SmartRenderCallbacks& cb = *extra->cb;
  const PF_ProgPtr ref = in_data->effect_ref;
  // Released when the command ends, after the picture is checked back in.
  SuiteAccess suites(in_data);

  const PF_GPUDeviceSuite1& device = requireSuite<PF_GPUDeviceSuite1>(suites, in_data, out_data);
  PF_GPUDeviceInfo deviceInfo{};
  if (const A_Err err = hostCall(device.GetDeviceInfo, ref, extra->input->device_index, &deviceInfo)) return err;
  // Temporary device buffers come from the host's memory of this device.
  SuiteMemory memory{device, ref, extra->input->device_index};
  const std::optional<gpu::DeviceMemory> allocator = memory.allocator();
  const gpu::DeviceMemory* deviceMemory = allocator ? &*allocator : nullptr;

  PictureCheckout picture(cb, ref, settings);
  // At least one input is checked out before the output.
  std::optional<InputCheckout> input;
  if (!picture.world()) input.emplace(cb, ref);

  PF_EffectWorld* output = nullptr;
  const PF_Err outputErr = cb.checkout_output ? cb.checkout_output(ref, &output) : PF_Err_INVALID_CALLBACK;
  if (outputErr != PF_Err_NONE || !output) return outputErr;

  void* pictureData = nullptr;
  if (picture.world() &&
      (hostCall(device.GetGPUWorldData, ref, picture.world(), &pictureData) != A_Err_NONE || !pictureData)) {
    picture.drop();
  }
  void* outputData = nullptr;
  if (const A_Err err = hostCall(device.GetGPUWorldData, ref, output, &outputData)) return err;

  const PF_WorldSuite2& worlds = requireSuite<PF_WorldSuite2>(suites, in_data, out_data);
  PF_PixelFormat format = PF_PixelFormat_INVALID;
  if (const A_Err err = hostCall(worlds.PF_GetPixelFormat, picture.world() ? picture.world() : output, &format)) {
    return err;
  }
  if (format != PF_PixelFormat_GPU_BGRA128) return PF_Err_UNRECOGNIZED_PARAM_TYPE;

  // The luminance raster: the picture's own size when it is used, otherwise empty with the full
  // frame as its nominal size.
  if (picture.world() && !readablePicture(*picture.world())) picture.drop();
  LumaImage luma;
  luma.width = settings.fullWidth;
  luma.height = settings.fullHeight;
  if (const PF_EffectWorld* world = picture.world()) {
    luma.width = world->width;
    luma.height = world->height;
    luma.pixels.assign(static_cast<size_t>(luma.width) * static_cast<size_t>(luma.height), 0.0f);
    const int launched =
        gpu::launchLuminance(gpuDevice, static_cast<const float4*>(pictureData), rowPixels(world->rowbytes),
                             luma.pixels.data(), static_cast<unsigned>(luma.width), static_cast<unsigned>(luma.height),
                             deviceMemory);
    if (const PF_Err err = memory.frameResult(launched)) return err;
    // As the CPU sampling does: no NaN and no magnitude the analysis cannot sum.
    for (float& v : luma.pixels) v = sanitiseLuminance(v);
  }

  const JobPitches pitches{static_cast<uint32_t>(rowPixels(picture.world() ? picture.world()->rowbytes : output->rowbytes)),
                           static_cast<uint32_t>(rowPixels(output->rowbytes))};
  // The frame's stages on the processor share their helper threads.
  FrameWorkers workers;
  pollAbort(in_data);
  BeamRenderJob job = buildFrameJob(std::move(luma), settings, pitches, 0, &workers);
  pollAbort(in_data);
  // An output world showing part of the frame gets that window of it, at its own row length.
  const OutputWindow window = outputWindow(*output, settings);
  unsigned windowWidth = static_cast<unsigned>(std::max(0, job.outputWidth));
  unsigned windowHeight = static_cast<unsigned>(std::max(0, job.outputHeight));
  if (!window.whole) {
    if (window.x < 0 || window.y < 0 || window.x > 0xFFFF || window.y > 0xFFFF || output->width > 0xFFFF ||
        output->height > 0xFFFF) {
      return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    windowWidth = static_cast<unsigned>(output->width);
    windowHeight = static_cast<unsigned>(output->height);
    job.downsampleParams.windowWidth = windowWidth;
    job.downsampleParams.windowHeight = windowHeight;
    job.downsampleParams.windowOrigin =
        static_cast<uint32_t>(window.x) | (static_cast<uint32_t>(window.y) << 16);
  }

  if (!outputData) return PF_Err_INTERNAL_STRUCT_DAMAGED;
  std::vector<KtrAccumPoint> splats;
  buildSplatList(job.gpuParams, job.segments.data(), job.segmentCount, splats, &workers);
  const unsigned splatCount = static_cast<unsigned>(std::min(splats.size(), kMaxSplats));
  const uint64_t accumCount =
      3ull * static_cast<uint64_t>(std::max(0, job.fullWidth)) * static_cast<uint64_t>(std::max(0, job.fullHeight));
  if (accumCount == 0 || windowWidth == 0 || windowHeight == 0) return PF_Err_NONE;

  // The kernels write the window's pixels at the output's row length; a world too small for
  // them, or a raster beyond the launch's 32-bit cell count, is not drawn.
  if (static_cast<unsigned>(output->width) < windowWidth || static_cast<unsigned>(output->height) < windowHeight ||
      pitches.output < windowWidth || accumCount > UINT32_MAX) {
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
  const int launched =
      gpu::launchBeamRender(gpuDevice, static_cast<float4*>(outputData), &job.gpuParams, &job.downsampleParams,
                            splatCount > 0 ? splats.data() : nullptr, splatCount, static_cast<unsigned>(accumCount),
                            windowWidth, windowHeight, deviceMemory);
  return memory.frameResult(launched);
}

}  // namespace phosmira
