// GPU worlds, the GPU device and world suites, and frames through PF_Cmd_SMART_RENDER_GPU.
#include "testhost/gpu_device.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "beam/gpu/driver_device.h"
#include "testhost/content_suites.h"
#include "testhost/frame_state.h"
#include "testhost/host_state.h"
#include "testhost/host_tables.h"

namespace phosmira::testhost {

namespace {

constexpr A_long kGpuPixelBytes = 16;

}  // namespace

GpuWorld::GpuWorld(A_long width, A_long height, A_long rowPadding, uint8_t fill) {
  if (width < 0 || height < 0 || rowPadding < 0) throw std::invalid_argument("negative GPU world size");
  // The pixels live on the device (GetGPUWorldData): data is null, as no host address reaches
  // them. Fields the reference host has no value for keep the pattern.
  world_ = patterned<PF_EffectWorld>();
  world_.data = nullptr;
  world_.world_flags = PF_WorldFlag_WRITEABLE;
  world_.platform_ref = nullptr;
  world_.pix_aspect_ratio = PF_RationalScale{1, 1};
  world_.origin_x = 0;
  world_.origin_y = 0;
  world_.width = width;
  world_.height = height;
  world_.rowbytes = width * kGpuPixelBytes + rowPadding;
  world_.extent_hint = PF_Rect{0, 0, width, height};
  // An empty world still has a device address, as an allocation of no bytes does.
  bytes_.assign(std::max<size_t>(kGpuPixelBytes, static_cast<size_t>(world_.rowbytes) * static_cast<size_t>(height)),
                fill);
}

GpuWorld::GpuWorld(GpuWorld&& other) noexcept : bytes_(std::move(other.bytes_)), world_(other.world_) {}

GpuWorld& GpuWorld::operator=(GpuWorld&& other) noexcept {
  bytes_ = std::move(other.bytes_);
  world_ = other.world_;
  return *this;
}

GpuWorld GpuWorld::upload(const PixelBuffer& pixels, A_long rowPadding) {
  GpuWorld gpu(pixels.width(), pixels.height(), rowPadding, 0);
  gpu.world_.origin_x = pixels.world()->origin_x;
  gpu.world_.origin_y = pixels.world()->origin_y;
  for (A_long y = 0; y < pixels.height(); ++y) {
    uint8_t* row = gpu.bytes_.data() + static_cast<size_t>(y) * static_cast<size_t>(gpu.world_.rowbytes);
    for (A_long x = 0; x < pixels.width(); ++x) {
      const PF_PixelFloat p = pixels.get(x, y);
      const float bgra[4] = {p.blue, p.green, p.red, p.alpha};
      std::memcpy(row + static_cast<size_t>(x) * kGpuPixelBytes, bgra, sizeof bgra);
    }
  }
  return gpu;
}

PixelBuffer GpuWorld::download() const {
  PixelBuffer pixels(world_.width, world_.height, 32);
  for (A_long y = 0; y < world_.height; ++y) {
    const uint8_t* row = bytes_.data() + static_cast<size_t>(y) * static_cast<size_t>(world_.rowbytes);
    for (A_long x = 0; x < world_.width; ++x) {
      float bgra[4];
      std::memcpy(bgra, row + static_cast<size_t>(x) * kGpuPixelBytes, sizeof bgra);
      pixels.set(x, y, PF_PixelFloat{bgra[3], bgra[2], bgra[1], bgra[0]});
    }
  }
  return pixels;
}

namespace detail {
namespace {

// The host's hold on the CUDA driver: the library and the primary context of device 0, which
// the host names in the device information it gives effects.
struct HostCudaContext {
  gpu::DriverApi api;
  CUcontext context = nullptr;

  HostCudaContext() {
    if (!gpu::openDriver(api)) return;
    if (api.cuInit(0) != CUDA_SUCCESS || api.cuDevicePrimaryCtxRetain(&context, 0) != CUDA_SUCCESS) {
      context = nullptr;
      gpu::closeDriver(api);
    }
  }
  ~HostCudaContext() {
    if (context) api.cuDevicePrimaryCtxRelease(0);
    gpu::closeDriver(api);
  }
  HostCudaContext(const HostCudaContext&) = delete;
  HostCudaContext& operator=(const HostCudaContext&) = delete;
};

// The host's context of its CUDA device, or null when no driver library is installed.
void* hostCudaContext(HostState& h) {
  std::lock_guard lock(h.gpuMutex);
  if (!h.cudaContext) h.cudaContext = std::make_shared<HostCudaContext>();
  return static_cast<HostCudaContext*>(h.cudaContext.get())->context;
}

// A render on the GPU: the frame's bookkeeping plus the device worlds handed out.
struct GpuRenderCall : RenderCall {
  GpuRenderOptions options;
  std::map<const PF_EffectWorld*, GpuWorld> layers;  // keyed by the host world they were uploaded from
  std::optional<GpuWorld> output;
};

// The GPU render in progress on this thread; the suites answer for its worlds.
thread_local GpuRenderCall* tCurrentCall = nullptr;

GpuRenderCall* gpuCallOf(PF_ProgPtr effect_ref) {
  CallContext* c = contextOf(effect_ref);
  return c && c->render == tCurrentCall ? tCurrentCall : nullptr;
}

bool isLayerWorld(const GpuRenderCall& call, const PF_EffectWorld* world) {
  for (const auto& [source, gpu] : call.layers) {
    if (gpu.world() == world) return true;
  }
  return false;
}

// The frame's own callbacks keep the books and apply the faults; the worlds they hand out are
// then replaced by their device copies.
PF_Err gpuCheckoutLayerPixels(PF_ProgPtr effect_ref, A_long checkout_id, PF_EffectWorld** pixels) {
  const PF_Err err = checkoutLayerPixels(effect_ref, checkout_id, pixels);
  GpuRenderCall* call = gpuCallOf(effect_ref);
  if (!call || !pixels || !*pixels) return err;
  const PF_EffectWorld* host = *pixels;
  auto it = call->layers.find(host);
  if (it == call->layers.end()) {
    // The frame's worlds are PixelBuffers; find the one behind this world.
    const PixelBuffer* buffer = nullptr;
    {
      std::lock_guard lock(call->frame->worldsMutex);
      for (const auto& [id, world] : call->frame->worlds) {
        if (world->world() == host) buffer = world.get();
      }
    }
    if (!buffer) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    try {
      it = call->layers.emplace(host, GpuWorld::upload(*buffer, call->frame->request.rowPadding)).first;
    } catch (const std::bad_alloc&) {
      return PF_Err_OUT_OF_MEMORY;
    }
  }
  *pixels = it->second.world();
  return err;
}

PF_Err gpuCheckoutOutput(PF_ProgPtr effect_ref, PF_EffectWorld** output) {
  const PF_Err err = checkoutOutput(effect_ref, output);
  GpuRenderCall* call = gpuCallOf(effect_ref);
  if (!call || !output || !*output) return err;
  if (!call->output) {
    const PF_EffectWorld& host = **output;
    try {
      call->output.emplace(host.width, host.height, call->frame->request.rowPadding);
      call->output->world()->origin_x = host.origin_x;
      call->output->world()->origin_y = host.origin_y;
    } catch (const std::bad_alloc&) {
      *output = nullptr;
      return PF_Err_OUT_OF_MEMORY;
    }
  }
  *output = call->output->world();
  return err;
}

// ---- PF GPU Device Suite

PF_Err getDeviceCount(PF_ProgPtr effect_ref, A_u_long* device_count) {
  HostState* h = currentHost();
  if (!h) return A_Err_GENERIC;
  if (const A_Err err = h->enter("GetDeviceCount")) return err;
  if (!contextOf(effect_ref) || !device_count) return A_Err_PARAMETER;
  *device_count = kGpuDeviceCount;
  return A_Err_NONE;
}

PF_Err getDeviceInfo(PF_ProgPtr effect_ref, A_u_long device_index, PF_GPUDeviceInfo* device_info) {
  HostState* h = currentHost();
  if (!h) return A_Err_GENERIC;
  if (const A_Err err = h->enter("GetDeviceInfo")) return err;
  if (!contextOf(effect_ref) || !device_info || device_index >= kGpuDeviceCount) return A_Err_PARAMETER;
  *device_info = patterned<PF_GPUDeviceInfo>();
  device_info->device_framework = PF_GPU_Framework_CUDA;
  device_info->compatibleB = 1;
  // CUDA's handles: the device ordinal (0) in devicePV and the host's context of it; the
  // default stream is the host's queue.
  device_info->platformPV = nullptr;
  device_info->devicePV = nullptr;
  device_info->contextPV = hostCudaContext(*h);
  device_info->command_queuePV = nullptr;
  return A_Err_NONE;
}

PF_Err getGpuWorldData(PF_ProgPtr effect_ref, PF_EffectWorld* world, void** pixels) {
  HostState* h = currentHost();
  if (!h) return A_Err_GENERIC;
  if (const A_Err err = h->enter("GetGPUWorldData")) return err;
  GpuRenderCall* call = gpuCallOf(effect_ref);
  if (!call || !world || !pixels) return A_Err_PARAMETER;
  *pixels = nullptr;
  if (call->output && world == call->output->world()) {
    if (!call->options.nullOutputData) *pixels = call->output->deviceData();
    return A_Err_NONE;
  }
  for (auto& [source, gpu] : call->layers) {
    if (gpu.world() != world) continue;
    if (call->options.layerDataError != A_Err_NONE) return call->options.layerDataError;
    if (!call->options.nullLayerData) *pixels = gpu.deviceData();
    return A_Err_NONE;
  }
  return A_Err_PARAMETER;  // not a world in device memory
}

// ---- PF World Suite

PF_Err getPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* pixel_format) {
  HostState* h = currentHost();
  if (!h) return A_Err_GENERIC;
  if (const A_Err err = h->enter("PF_GetPixelFormat")) return err;
  GpuRenderCall* call = tCurrentCall;
  if (!world || !pixel_format) return A_Err_PARAMETER;
  if (call && call->output && world == call->output->world()) {
    *pixel_format = call->options.outputFormat;
  } else if (call && isLayerWorld(*call, world)) {
    *pixel_format = call->options.layerFormat;
  } else {
    // A world in host memory: alpha-first pixels of its depth.
    const A_long bytes = world->rowbytes / std::max<A_long>(1, world->width);
    *pixel_format = bytes >= 16 ? PF_PixelFormat_ARGB128
                    : (world->world_flags & PF_WorldFlag_DEEP) ? PF_PixelFormat_ARGB64
                                                               : PF_PixelFormat_ARGB32;
  }
  return A_Err_NONE;
}

// Device memory the host manages: allocated in its own context of the device through the driver,
// counted until given back.
PF_Err allocateDeviceMemory(PF_ProgPtr effect_ref, A_u_long device_index, size_t size_bytes, void** memory) {
  HostState* h = currentHost();
  if (!h) return A_Err_GENERIC;
  if (const A_Err err = h->enter("AllocateDeviceMemory")) return err;
  if (!contextOf(effect_ref) || !memory || device_index >= kGpuDeviceCount) return A_Err_PARAMETER;
  *memory = nullptr;
  if (!hostCudaContext(*h)) return PF_Err_OUT_OF_MEMORY;
  auto& cuda = *static_cast<HostCudaContext*>(h->cudaContext.get());
  if (cuda.api.cuCtxPushCurrent(cuda.context) != CUDA_SUCCESS) return PF_Err_OUT_OF_MEMORY;
  CUdeviceptr address = 0;
  const CUresult err = cuda.api.cuMemAlloc(&address, size_bytes);
  CUcontext popped = nullptr;
  cuda.api.cuCtxPopCurrent(&popped);
  if (err != CUDA_SUCCESS) return PF_Err_OUT_OF_MEMORY;
  *memory = reinterpret_cast<void*>(static_cast<uintptr_t>(address));
  std::lock_guard lock(h->mutex);
  h->deviceMemory.insert(*memory);
  return PF_Err_NONE;
}

PF_Err freeDeviceMemory(PF_ProgPtr effect_ref, A_u_long device_index, void* memory) {
  HostState* h = currentHost();
  if (!h) return A_Err_GENERIC;
  A_Err deferred = A_Err_NONE;
  if (const A_Err err = h->enterGiveBack("FreeDeviceMemory", deferred)) return err;
  if (!contextOf(effect_ref) || device_index >= kGpuDeviceCount) return A_Err_PARAMETER;
  {
    std::lock_guard lock(h->mutex);
    if (!h->deviceMemory.erase(memory)) return A_Err_PARAMETER;
  }
  auto& cuda = *static_cast<HostCudaContext*>(h->cudaContext.get());
  if (cuda.api.cuCtxPushCurrent(cuda.context) == CUDA_SUCCESS) {
    cuda.api.cuMemFree(static_cast<CUdeviceptr>(reinterpret_cast<uintptr_t>(memory)));
    CUcontext popped = nullptr;
    cuda.api.cuCtxPopCurrent(&popped);
  }
  return deferred;
}

const SuiteTable<PF_GPUDeviceSuite1> kGpuDeviceSuite([] {
  auto s = patterned<PF_GPUDeviceSuite1>();
  s.GetDeviceCount = getDeviceCount;
  s.GetDeviceInfo = getDeviceInfo;
  s.AllocateDeviceMemory = allocateDeviceMemory;
  s.FreeDeviceMemory = freeDeviceMemory;
  s.GetGPUWorldData = getGpuWorldData;
  return s;
}());
const SuiteTable<PF_WorldSuite2> kWorldSuite([] {
  auto s = patterned<PF_WorldSuite2>();
  s.PF_GetPixelFormat = getPixelFormat;
  return s;
}());

}  // namespace

const void* findGpuSuite(const std::string& name, A_long version) {
  if (isSuite<PF_GPUDeviceSuite1>(name, version)) return kGpuDeviceSuite.table();
  if (isSuite<PF_WorldSuite2>(name, version)) return kWorldSuite.table();
  return nullptr;
}

}  // namespace detail

GpuRenderOutcome renderOnGpu(const PreparedFrame& frame, const GpuRenderOptions& options) {
  detail::PreparedState& s = frame.state();
  detail::HostState& h = *s.host;
  if (s.request.depth != 32) throw std::invalid_argument("GPU frames are prepared at depth 32");

  detail::GpuRenderCall call;
  call.frame = &s;
  call.options = options;

  PF_SmartRenderInput input = patterned<PF_SmartRenderInput>();
  input.output_request = s.input.output_request;
  input.bitdepth = s.input.bitdepth;
  input.pre_render_data = h.faults.dropPreRenderData ? nullptr : s.output.pre_render_data;
  {
    // The per-device data the effect returned when it accepted the device at setup.
    std::lock_guard lock(h.gpuMutex);
    const auto device = h.gpuDevices.find(options.deviceIndex);
    input.gpu_data = device != h.gpuDevices.end() ? device->second : nullptr;
  }
  input.what_gpu = options.framework;
  input.device_index = options.deviceIndex;
  PF_SmartRenderCallbacks callbacks{detail::gpuCheckoutLayerPixels, detail::checkinLayerPixels,
                                    detail::gpuCheckoutOutput};
  PF_SmartRenderExtra extra{&input, &callbacks};
  CommandOptions commandOptions;
  commandOptions.currentTime = s.request.currentTime;
  commandOptions.downsampleX = s.request.downsampleX;
  commandOptions.downsampleY = s.request.downsampleY;
  commandOptions.pixelAspect = s.request.pixelAspect;

  detail::CallContext context;
  detail::openContext(context, h, PF_Cmd_SMART_RENDER_GPU, commandOptions);
  context.render = &call;
  detail::GpuRenderCall* previous = detail::tCurrentCall;
  detail::tCurrentCall = &call;
  const PF_Err err =
      h.entry(PF_Cmd_SMART_RENDER_GPU, &context.in, &context.out, context.paramPointers.data(), nullptr, &extra);
  detail::tCurrentCall = previous;
  detail::closeContext(context);

  GpuRenderOutcome outcome;
  static_cast<RenderOutcome&>(outcome) = std::move(call.outcome);
  outcome.err = err;
  outcome.out = context.out;
  for (const auto& [id, count] : call.out) {
    for (int i = 0; i < count; ++i) outcome.notCheckedIn.push_back(id);
  }
  if (call.output) {
    outcome.output = call.output->download();
    outcome.outputBytes = call.output->bytes();
  } else {
    outcome.output = PixelBuffer{};
  }
  return outcome;
}

FrameResult renderFrameOnGpu(ReferenceHost& host, const FrameRequest& request, const GpuRenderOptions& options) {
  FrameRequest floatRequest = request;
  floatRequest.depth = 32;
  // Set the device up on first use; a device the effect declines renders on the CPU, as a host
  // keeps it there.
  if (options.framework == PF_GPU_Framework_CUDA && !host.gpuDeviceAccepted(options.deviceIndex)) {
    host.gpuDeviceSetup(options.framework, options.deviceIndex);
    if (!host.gpuDeviceAccepted(options.deviceIndex)) return host.renderFrame(floatRequest);
  }
  return runFrame(host.preRender(floatRequest),
                  [&options](PreparedFrame& frame) { return renderOnGpu(frame, options); });
}

}  // namespace phosmira::testhost
