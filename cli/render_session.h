// The reference host set up for a run of the renderer: the module loaded and set up, the
// composition with its source layers, and the parameters set.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/frame_options.h"
#include "testhost/reference_host.h"

namespace phosmira::cli {

// Where the signal comes from.
struct SourceOptions {
  bool testSignal = false;       // "Test signal" on
  std::string picture;           // PNG for the "Picture signal" layer
  std::string audio;             // sound file for the "Audio signal" layer
  bool audioTestSignal = false;  // "Audio Test Signal" on
  std::string paths;             // SVG for the "Path signal" layer
  std::string input;             // PNG for the effect's own layer (a black solid without one)
};

struct SessionOptions {
  std::string modulePath;  // empty: the module beside the program
  SourceOptions sources;
  FrameSize size;
  double fps = 30.0;
  std::vector<std::string> settings;  // --set texts, applied in order after the sources
};

// The module the program uses: path when given, else ../lib/Phosmira.so relative to the
// running program. Throws CliError when that file does not exist.
std::string locateModule(const std::string& path);

class RenderSession {
 public:
  // Loads the module, sends global and parameter setup, builds the composition and applies the
  // settings. Throws CliError for any missing or bad input, naming it.
  explicit RenderSession(const SessionOptions& options);

  testhost::ReferenceHost& host() { return *host_; }
  const Timing& timing() const { return timing_; }
  const std::string& modulePath() const { return modulePath_; }

 private:
  std::string modulePath_;
  Timing timing_;
  std::unique_ptr<testhost::ReferenceHost> host_;
};

// Loads the module and sends global and parameter setup only (for params and info).
std::unique_ptr<testhost::ReferenceHost> loadModule(const std::string& modulePath,
                                                    testhost::CommandResult* globalSetup = nullptr);

}  // namespace phosmira::cli
