// phosmira_winhost: loads the effect module as a host does and checks or renders with it.
//
//   phosmira_winhost check MODULE
//       reads the property list resource (Windows modules), then sends global setup, GPU device
//       setup for a CUDA device and parameter setup through EffectMain and checks the answers.
//   phosmira_winhost render MODULE DEPTH WIDTH HEIGHT SECONDS OUT [DOWNSAMPLE]
//       renders the built-in test signal ("Test signal" on, every other parameter at its
//       default) over a black layer of WIDTH x HEIGHT at DEPTH bits (8, 16 or 32) and the frame
//       time SECONDS (30 frames per second), at 1/DOWNSAMPLE resolution (default 1), and writes
//       it as a frame file.
//   phosmira_winhost render-premiere MODULE DEPTH WIDTH HEIGHT SECONDS OUT [DOWNSAMPLE]
//       the same frame as Premiere Pro renders it: global setup as that application sends it,
//       then PF_Cmd_RENDER into a world of the registered blue-first format of DEPTH, rows
//       running upwards; written alpha first like the others.
//   phosmira_winhost render-gpu MODULE WIDTH HEIGHT SECONDS OUT [DOWNSAMPLE]
//       the same frame in 32-bit float through the GPU command on the host's CUDA device; fails
//       unless GPU device setup accepts the device.
//   phosmira_winhost gpu-setup MODULE accepts|declines
//       sends GPU device setup for the host's CUDA device and checks the answer, then setdown.
//   phosmira_winhost compare A B PER_VALUE FRACTION HARD_LIMIT
//       compares two frame files within a tolerance (see winhost/frame_file.h).
//
// Each check prints one line; the last line counts them. Exit status: 0 when all passed, 1 when
// one failed, 2 for a usage error, an unreadable input or a module that cannot be driven.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/effect_identity.h"
#include "resources/pipl.h"
#include "testhost/gpu_device.h"
#include "testhost/reference_host.h"
#include "winhost/frame_file.h"
#include "winhost/pipl_resource.h"

namespace {

using namespace phosmira;

class Checks {
 public:
  void expect(bool ok, const std::string& what, const std::string& detail = {}) {
    std::printf("%s: %s%s%s\n", ok ? "ok" : "FAILED", what.c_str(), detail.empty() ? "" : ": ",
                detail.c_str());
    ++(ok ? passed_ : failed_);
  }
  int finish() const {
    std::printf("%d passed, %d failed\n", passed_, failed_);
    return failed_ == 0 ? 0 : 1;
  }

 private:
  int passed_ = 0;
  int failed_ = 0;
};

std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

int checkModule(const std::string& modulePath) {
  Checks checks;
  const winhost::PiplLookup pipl = winhost::readPiplResources(modulePath);
  if (pipl.supported) {
    const auto problems = winhost::piplProblems(pipl, kPiplResourceId, kPiplLanguageId, buildPiplBytes());
    std::string detail;
    for (const std::string& p : problems) detail += (detail.empty() ? "" : "; ") + p;
    checks.expect(problems.empty(), "property list resource (PiPL, 16000, 1033)", detail);
  } else {
    std::printf("skipped: property list resource (this system's modules carry none)\n");
  }

  testhost::ReferenceHost host(modulePath);
  const testhost::CommandResult setup = host.globalSetup();
  checks.expect(setup.err == PF_Err_NONE, "global setup", "error " + std::to_string(setup.err));
  checks.expect(setup.out.my_version == kEffectVersion, "version", hex(setup.out.my_version));
  checks.expect(setup.out.out_flags == kGlobalOutFlags, "global flags", hex(setup.out.out_flags));
  checks.expect(setup.out.out_flags2 == kGlobalOutFlags2, "second global flags",
                hex(setup.out.out_flags2));
  checks.expect(host.pluginId() != 0 && host.registeredName() == kEffectName,
                "registration with the host", "name \"" + host.registeredName() + "\"");

  const testhost::CommandResult params = host.paramsSetup();
  checks.expect(params.err == PF_Err_NONE, "parameter setup", "error " + std::to_string(params.err));
  checks.expect(host.params().size() == 42, "parameters declared",
                std::to_string(host.params().size() - 1) + " besides the input");
  return checks.finish();
}

PF_ParamIndex paramNamed(const testhost::ReferenceHost& host, const std::string& name) {
  const auto& params = host.params();
  for (std::size_t i = 1; i < params.size(); ++i) {
    if (name == params[i].name) return static_cast<PF_ParamIndex>(i);
  }
  throw std::runtime_error("the module declares no parameter \"" + name + "\"");
}

// GPU device setup for the host's CUDA device (index 0): accepted, the flags say the device
// renders in 32-bit float and the host holds the effect's per-device data; declined, the flags
// the host passed in (the global ones) come back without the GPU flag, keeping the device on the
// CPU render.
int checkGpuSetup(const std::string& modulePath, bool expectAccepted) {
  Checks checks;
  testhost::ReferenceHost host(modulePath);
  checks.expect(host.globalSetup().err == PF_Err_NONE, "global setup");
  testhost::CommandOptions options;
  options.outData.out_flags2 = kGlobalOutFlags2;
  const testhost::CommandResult device = host.gpuDeviceSetup(PF_GPU_Framework_CUDA, 0, options);
  const PF_OutFlags2 expectedFlags = expectAccepted ? PF_OutFlag2_SUPPORTS_GPU_RENDER_F32
                                                    : kGlobalOutFlags2 & ~PF_OutFlag2_SUPPORTS_GPU_RENDER_F32;
  checks.expect(device.err == PF_Err_NONE && device.out.out_flags2 == expectedFlags &&
                    host.gpuDeviceAccepted() == expectAccepted,
                std::string("CUDA device setup ") + (expectAccepted ? "takes the device" : "leaves the device on the CPU"),
                hex(device.out.out_flags2));
  checks.expect(host.gpuDeviceSetdown().err == PF_Err_NONE && !host.gpuDeviceAccepted(), "GPU device setdown");
  return checks.finish();
}

enum class RenderRoute { Cpu, Gpu, Premiere };

// The registered blue-first format of a depth.
PrPixelFormat premiereFormat(const testhost::ReferenceHost& host, int depth) {
  for (const PrPixelFormat format : host.registeredPixelFormats()) {
    if (testhost::depthOfPixelFormat(format) == depth && format != PrPixelFormat_ARGB_4444_8u) return format;
  }
  throw std::runtime_error("the module registered no " + std::to_string(depth) + "-bit pixel format");
}

int renderTestSignal(const std::string& modulePath, RenderRoute route, int depth, A_long width, A_long height,
                     double seconds, A_long downsample, const std::string& outPath) {
  const bool gpu = route == RenderRoute::Gpu;
  testhost::ReferenceHost host(modulePath);
  if (route == RenderRoute::Premiere) host.setHostApp(testhost::HostApp::PremierePro);
  testhost::Composition& comp = host.composition();
  comp.width = width;
  comp.height = height;
  comp.timeScale = 30;
  comp.timeStep = 1;
  comp.duration = seconds + 1.0;
  const testhost::CommandResult setup = host.globalSetup();
  if (setup.err != PF_Err_NONE || host.paramsSetup().err != PF_Err_NONE) {
    throw std::runtime_error("the module refused global or parameter setup");
  }
  if (route == RenderRoute::Premiere && !testhost::ReferenceHost::editorLoads(setup)) {
    throw std::runtime_error("Premiere Pro would not load the module: its global setup declares audio");
  }
  host.setParam(paramNamed(host, "Test signal"), testhost::ParamValue::constant(1.0));

  testhost::FrameRequest request;
  request.currentTime = static_cast<A_long>(std::lround(seconds * comp.timeScale));
  request.depth = depth;
  request.downsampleX = request.downsampleY = PF_RationalScale{1, static_cast<A_u_long>(downsample)};
  if (gpu) {
    host.gpuDeviceSetup(PF_GPU_Framework_CUDA, 0);
    if (!host.gpuDeviceAccepted()) throw std::runtime_error("GPU device setup declined the CUDA device");
  }
  testhost::FrameResult frame;
  if (route == RenderRoute::Premiere) {
    request.pixelFormat = premiereFormat(host, depth);
    request.bottomUp = true;
    frame.render = host.renderWithoutSmartRender(request);
    frame.err = frame.render.err;
    frame.rendered = true;
    frame.render.output = testhost::argbPixels(frame.render.output, frame.render.pixelFormat);
  } else {
    frame = gpu ? testhost::renderFrameOnGpu(host, request) : host.renderFrame(request);
  }
  if (frame.err != PF_Err_NONE || !frame.rendered || frame.render.output.empty()) {
    throw std::runtime_error("the frame did not render (error " + std::to_string(frame.err) + ")");
  }
  const winhost::FrameImage image = winhost::frameFromWorld(*frame.render.output.world(), depth);
  std::string error;
  if (!winhost::writeFrameFile(outPath, image, error)) throw std::runtime_error(error);

  // A frame that agrees with another only because both are black proves nothing: the figure
  // must have lit some pixels.
  std::size_t lit = 0;
  for (std::size_t i = 0; i < image.channelCount(); i += 4) {
    if (image.channel(i + 1) > 0 || image.channel(i + 2) > 0 || image.channel(i + 3) > 0) ++lit;
  }
  Checks checks;
  checks.expect(lit > 0, std::string("test signal rendered ") + (gpu ? "on the GPU " : "") +
                             (route == RenderRoute::Premiere ? "as Premiere Pro renders it " : "") + "at " +
                             std::to_string(depth) + " bits into " + outPath,
                std::to_string(lit) + " pixels lit");
  return checks.finish();
}

int compareFiles(const std::string& pathA, const std::string& pathB,
                 const winhost::FrameTolerance& tolerance) {
  std::string error;
  const auto a = winhost::readFrameFile(pathA, error);
  const auto b = a ? winhost::readFrameFile(pathB, error) : std::nullopt;
  if (!a || !b) {
    std::fprintf(stderr, "phosmira_winhost: %s\n", error.c_str());
    return 2;
  }
  const winhost::FrameDifference d = winhost::compareFrames(*a, *b, tolerance.perValue);
  Checks checks;
  if (!d.sameShape) {
    checks.expect(false, "frames of the same size and depth");
    return checks.finish();
  }
  char detail[160];
  std::snprintf(detail, sizeof detail,
                "%d bits, largest difference %.6g, %zu of %zu values differ by more than %g",
                a->bitsPerChannel, d.maxDifference, d.valuesOver, d.values, tolerance.perValue);
  if (d.valuesOver > 0) {
    const std::size_t pixel = d.firstOver / 4;
    std::snprintf(detail + std::strlen(detail), sizeof detail - std::strlen(detail),
                  " (first at x %zu, y %zu)", pixel % static_cast<std::size_t>(a->width),
                  pixel / static_cast<std::size_t>(a->width));
  }
  checks.expect(winhost::withinTolerance(d, tolerance), pathA + " agrees with " + pathB, detail);
  return checks.finish();
}

int usage() {
  std::fprintf(stderr,
               "usage: phosmira_winhost check MODULE\n"
               "       phosmira_winhost render MODULE DEPTH WIDTH HEIGHT SECONDS OUT [DOWNSAMPLE]\n"
               "       phosmira_winhost render-premiere MODULE DEPTH WIDTH HEIGHT SECONDS OUT [DOWNSAMPLE]\n"
               "       phosmira_winhost render-gpu MODULE WIDTH HEIGHT SECONDS OUT [DOWNSAMPLE]\n"
               "       phosmira_winhost gpu-setup MODULE accepts|declines\n"
               "       phosmira_winhost compare A B PER_VALUE FRACTION HARD_LIMIT\n");
  return 2;
}

bool parseNumber(const char* text, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  return end != text && *end == '\0' && value >= 0.0;
}

bool parseWhole(const char* text, long lowest, long highest, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && value >= lowest && value <= highest;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 2 && args[0] == "check") return checkModule(args[1]);
    if (args.size() == 3 && args[0] == "gpu-setup" && (args[2] == "accepts" || args[2] == "declines")) {
      return checkGpuSetup(args[1], args[2] == "accepts");
    }
    const bool gpu = !args.empty() && args[0] == "render-gpu";
    const bool premiere = !args.empty() && args[0] == "render-premiere";
    // render-gpu has no DEPTH: its frames are 32-bit float.
    const size_t shift = gpu ? 1 : 0;
    if ((args.size() == 7 - shift || args.size() == 8 - shift) && (args[0] == "render" || gpu || premiere)) {
      long depth = 32, width = 0, height = 0, downsample = 1;
      double seconds = 0;
      const int w = gpu ? 3 : 4;  // argv index of WIDTH; HEIGHT, SECONDS, OUT and DOWNSAMPLE follow
      if ((!gpu && (!parseWhole(argv[3], 8, 32, depth) || !(depth == 8 || depth == 16 || depth == 32))) ||
          !parseWhole(argv[w], 1, 16384, width) || !parseWhole(argv[w + 1], 1, 16384, height) ||
          !parseNumber(argv[w + 2], seconds) || seconds > 86400 ||
          (argc == w + 5 && !parseWhole(argv[w + 4], 1, 64, downsample))) {
        return usage();
      }
      const RenderRoute route = gpu ? RenderRoute::Gpu : premiere ? RenderRoute::Premiere : RenderRoute::Cpu;
      return renderTestSignal(args[1], route, static_cast<int>(depth), static_cast<A_long>(width),
                              static_cast<A_long>(height), seconds, static_cast<A_long>(downsample),
                              argv[w + 3]);
    }
    if (args.size() == 6 && args[0] == "compare") {
      winhost::FrameTolerance t;
      if (!parseNumber(argv[4], t.perValue) || !parseNumber(argv[5], t.fraction) ||
          !parseNumber(argv[6], t.hardLimit)) {
        return usage();
      }
      return compareFiles(args[1], args[2], t);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "phosmira_winhost: %s\n", e.what());
    return 2;
  }
  return usage();
}
