// The reference host set up for a run of the renderer: the module loaded and set up, the
// composition with its source layers, and the parameters set.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/frame_options.h"
#include "cli/paths_source.h"
#include "cli/picture_footage.h"
#include "testhost/reference_host.h"

namespace phosmira::cli {

// Where the signal comes from.
struct SourceOptions {
  bool testSignal = false;       // "Test signal" on
  // The "Picture signal" layer: a still picture, a numbered sequence or a video.
  std::string picture;
  std::string audio;             // sound (or video) file for the "Audio signal" layer
  bool audioTestSignal = false;  // "Audio Test Signal" on
  std::string paths;             // SVG for the "Path signal" layer, centred at 100 %
  std::string input;             // picture for the effect's own layer (a black solid without one)
};

// Whether any source is chosen; without one the effect draws only what a --set turns on.
bool hasSource(const SourceOptions& sources);
inline constexpr const char* kNoSourceNote =
    "no source given: the effect has nothing to draw unless a --set turns a source on (choose one with "
    "--test-signal, --picture, --audio, --audio-test-signal, --paths or --input)";

struct SessionOptions {
  std::string modulePath;  // empty: the module beside the program
  SourceOptions sources;
  // Unset: the picture layer's size, else the input's, else the SVG drawing's, else 1920x1080.
  std::optional<FrameSize> size;
  // Unset: a video picture's own rate, else 30.
  std::optional<double> fps;
  std::vector<std::string> settings;  // --set texts, applied in order after the sources
  // The application the reference host plays (--host ae|premiere).
  testhost::HostApp hostApp = testhost::HostApp::AfterEffects;
};

// Frame rate of a run without --fps.
inline constexpr double kDefaultFps = 30.0;

// The inputs of a run, read before the module is loaded so that a bad file is reported first,
// and the composition they call for.
struct LoadedSources {
  std::shared_ptr<PictureFootage> picture;
  std::shared_ptr<PictureFootage> input;
  std::shared_ptr<const testhost::AudioFootage> audio;
  std::shared_ptr<const PathsDrawing> paths;  // placed in the composition
  FrameSize size;            // the composition's
  double fps = kDefaultFps;  // the composition's
  // Seconds of the longest timed source: the sound when there is one, else a moving picture
  // (its frames at the composition's rate). Unset when every source is timeless.
  std::optional<double> seconds;
  // Lines the run prints as notes before it renders: what a source holds that is not drawn, and
  // what the renderer chose that the user may not expect.
  std::vector<std::string> notes;
};

// Reads and checks the sources and works out the composition. Throws CliError naming a bad file.
LoadedSources loadSources(const SessionOptions& options);

// The module the program uses: path when given, else ../lib/Phosmira.so relative to the
// running program. Throws CliError when that file does not exist.
std::string locateModule(const std::string& path);

class RenderSession {
 public:
  // Loads the module, sends global and parameter setup, builds the composition and applies the
  // settings. Throws CliError for any missing or bad input, naming it.
  RenderSession(const SessionOptions& options, const LoadedSources& sources);

  // The first error a moving picture met while a frame read it, or empty.
  std::string footageFailure() const;
  // The value of a checkbox parameter of that name at a composition time; false when there is
  // no such parameter.
  bool checkboxOn(const std::string& name, double seconds) const;

  testhost::ReferenceHost& host() { return *host_; }
  const Timing& timing() const { return timing_; }
  const std::string& modulePath() const { return modulePath_; }

 private:
  std::string modulePath_;
  Timing timing_;
  std::unique_ptr<testhost::ReferenceHost> host_;
  std::shared_ptr<PictureFootage> picture_;
};

// Loads the module and sends global and parameter setup only (for params and info), as the
// application hostApp sends them. Throws CliError when setup fails or, in the editing
// application, when it would not keep the effect.
std::unique_ptr<testhost::ReferenceHost> loadModule(const std::string& modulePath,
                                                    testhost::CommandResult* globalSetup = nullptr,
                                                    testhost::HostApp hostApp = testhost::HostApp::AfterEffects);

}  // namespace phosmira::cli
