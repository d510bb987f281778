// The reference host's GPU: one CUDA device, the "PF GPU Device Suite" and "PF World Suite", and
// frames rendered through PF_Cmd_SMART_RENDER_GPU with the layer and output worlds in device
// memory as PF_PixelFormat_GPU_BGRA128 (four floats per pixel: blue, green, red, alpha).
//
// The device is the emulated one, whose memory is host memory: a GPU world's rows live in an
// ordinary buffer, and the effect reaches them only through GetGPUWorldData (the world record
// itself carries no data pointer, as a device world has none the CPU may read).
//
// Typical use:
//   auto frame = host.preRender({.currentTime = 30, .depth = 32});
//   GpuRenderOutcome gpu = renderOnGpu(*frame);
//   RenderOutcome cpu = host.render(*frame);  // the same frame on the CPU, to compare
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host_api.h"
#include "testhost/frame_render.h"
#include "testhost/layer_pixels.h"
#include "testhost/reference_host.h"

namespace phosmira::testhost {

// The host's only GPU device has index 0.
inline constexpr A_u_long kGpuDeviceCount = 1;

// A world in device memory: width x height pixels of four floats (blue, green, red, alpha) in
// rows of rowbytes bytes (width x 16 plus padding).
class GpuWorld {
 public:
  // Every byte, padding included, set to fill (0xFF: NaN, so unwritten pixels stand out).
  // An empty world keeps one pixel's bytes, so that it still has a device address.
  GpuWorld(A_long width, A_long height, A_long rowPadding = 0, uint8_t fill = kFreshWorldByte);
  // The pixels of a host world of any depth, as a GPU host uploads a layer.
  static GpuWorld upload(const PixelBuffer& pixels, A_long rowPadding = 0);
  GpuWorld(GpuWorld&&) noexcept;
  GpuWorld& operator=(GpuWorld&&) noexcept;
  GpuWorld(const GpuWorld&) = delete;
  GpuWorld& operator=(const GpuWorld&) = delete;

  PF_EffectWorld* world() { return &world_; }
  const PF_EffectWorld* world() const { return &world_; }
  // The device address of the first pixel.
  void* deviceData() { return bytes_.data(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // The pixels as a host reads them back: a 32-bit alpha-first world without padding.
  PixelBuffer download() const;

 private:
  std::vector<uint8_t> bytes_;
  PF_EffectWorld world_{};
};

// How the host renders a frame on its GPU, and the faults of its GPU side.
struct GpuRenderOptions {
  PF_GPU_Framework framework = PF_GPU_Framework_CUDA;
  A_u_long deviceIndex = 0;
  // Formats PF_GetPixelFormat reports for the layer worlds and the output world.
  PF_PixelFormat layerFormat = PF_PixelFormat_GPU_BGRA128;
  PF_PixelFormat outputFormat = PF_PixelFormat_GPU_BGRA128;
  // GetGPUWorldData succeeds with a null address for layer worlds, or for the output world.
  bool nullLayerData = false;
  bool nullOutputData = false;
  // GetGPUWorldData fails with this error for layer worlds (the output's still succeeds).
  A_Err layerDataError = A_Err_NONE;
};

// One PF_Cmd_SMART_RENDER_GPU call. output holds the output world as the effect left it, read
// back from the device (NaN where nothing was written).
struct GpuRenderOutcome : RenderOutcome {
  PF_OutData out{};  // out_data after the command: flags and message
  // The device world of the output as the effect left it, padding included; empty if never
  // checked out.
  std::vector<uint8_t> outputBytes;
};

// Renders a prepared frame through PF_Cmd_SMART_RENDER_GPU. The frame must have been prepared
// at depth 32 (GPU worlds are float); layer worlds are the frame's worlds uploaded to the device
// with the request's row padding. Calls that fail on request: "GetDeviceCount", "GetDeviceInfo",
// "GetGPUWorldData", "PF_GetPixelFormat", and the render callbacks by their names.
GpuRenderOutcome renderOnGpu(const PreparedFrame& frame, const GpuRenderOptions& options = {});

// A whole frame on the GPU, as renderFrame does it on the CPU: pre-render at depth 32 (whatever
// request.depth says), one GPU render when pre-render succeeded with a non-empty result, then the
// pre-render data deleted. The output is the device world read back as 32-bit pixels.
FrameResult renderFrameOnGpu(ReferenceHost& host, const FrameRequest& request, const GpuRenderOptions& options = {});

namespace detail {
// The GPU suites by name and version, or null.
const void* findGpuSuite(const std::string& name, A_long version);
}  // namespace detail

}  // namespace phosmira::testhost
