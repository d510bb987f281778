// phosmira_winhost: loads the effect module as a host does and checks or renders with it.
//
//   phosmira_winhost check MODULE
//       reads the property list resource (Windows modules), then sends global setup and
//       parameter setup through EffectMain and checks what the module reports.
//   phosmira_winhost compare A B PER_VALUE FRACTION HARD_LIMIT
//       compares two frame files within a tolerance (see winhost/frame_file.h).
//
// Each check prints one line; the last line counts them. Exit status: 0 when all passed, 1 when
// one failed, 2 for a usage error or an unreadable input.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "host/effect_identity.h"
#include "resources/pipl.h"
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

  // A CUDA device is taken onto the GPU path only by a build that has one; otherwise the flags
  // come back as the host passed them, keeping the device on the CPU render.
  testhost::CommandOptions deviceOptions;
  deviceOptions.outData.out_flags2 = kGlobalOutFlags2;
  const testhost::CommandResult device = host.gpuDeviceSetup(PF_GPU_Framework_CUDA, 0, deviceOptions);
  const PF_OutFlags2 expectedDeviceFlags =
      PHOSMIRA_GPU_RENDER ? PF_OutFlag2_SUPPORTS_GPU_RENDER_F32 : kGlobalOutFlags2;
  checks.expect(device.err == PF_Err_NONE && device.out.out_flags2 == expectedDeviceFlags,
                std::string("CUDA device setup ") +
                    (PHOSMIRA_GPU_RENDER ? "takes the device" : "leaves the device on the CPU"),
                hex(device.out.out_flags2));

  const testhost::CommandResult params = host.paramsSetup();
  checks.expect(params.err == PF_Err_NONE, "parameter setup", "error " + std::to_string(params.err));
  checks.expect(host.params().size() == 42, "parameters declared",
                std::to_string(host.params().size() - 1) + " besides the input");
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
               "       phosmira_winhost compare A B PER_VALUE FRACTION HARD_LIMIT\n");
  return 2;
}

bool parseNumber(const char* text, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  return end != text && *end == '\0' && value >= 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 2 && args[0] == "check") return checkModule(args[1]);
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
