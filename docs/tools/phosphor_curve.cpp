// Prints the light the phosphor holds at one trace point, sampled over time, with the beam stage's
// own functions (beam/phosphor_model.h): the total the splat builder uses and its fast and slow
// components. The guide's plot is drawn from this output.
//
//   phosmira_phosphor_curve TRACE_HZ SECONDS STEP_MS FADE_MS...
//
// One block per fade time (gnuplot data sets, separated by two blank lines), one line per sample:
// time (ms), total, fast component, slow component. The point has phase 0, so the beam passes it at
// time 0 and then every 1 / TRACE_HZ seconds.
#include <cstdio>
#include <cstdlib>

#include "beam/phosphor_model.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s TRACE_HZ SECONDS STEP_MS FADE_MS...\n", argv[0]);
    return 2;
  }
  const float traceHz = std::strtof(argv[1], nullptr);
  const double seconds = std::strtod(argv[2], nullptr);
  const double stepMs = std::strtod(argv[3], nullptr);
  if (!(traceHz > 0.0f) || !(seconds > 0.0) || !(stepMs > 0.0)) {
    std::fprintf(stderr, "trace rate, duration and step must be positive\n");
    return 2;
  }
  const float freq = phosmira::traceFrequency(traceHz);
  for (int i = 4; i < argc; ++i) {
    const float fadeMs = std::strtof(argv[i], nullptr);
    const phosmira::PhosphorDecay decay = phosmira::phosphorDecay(fadeMs);
    std::printf("# fade %g ms: tau1 %g s, tau2 %g s, w1 %g, w2 %g\n", fadeMs, decay.tau1, decay.tau2, decay.w1,
                decay.w2);
    const long samples = static_cast<long>(seconds * 1000.0 / stepMs);
    for (long k = 0; k <= samples; ++k) {
      const float t = static_cast<float>(k * stepMs * 0.001);
      const phosmira::PersistenceSample total = phosmira::evaluatePersistence(t, 0.0f, traceHz, fadeMs, 0.0f, 0);
      const phosmira::BeamPass pass = phosmira::lastBeamPass(t, 0.0f, traceHz);
      const float passes = static_cast<float>(pass.passes);
      const float fast = phosmira::persistenceComponent(decay.w1, decay.tau1, freq, passes, pass.age);
      const float slow = phosmira::persistenceComponent(decay.w2, decay.tau2, freq, passes, pass.age);
      std::printf("%.3f %.6g %.6g %.6g\n", k * stepMs, total.visible ? total.persistence : 0.0f, fast, slow);
    }
    std::printf("\n\n");
  }
  return 0;
}
