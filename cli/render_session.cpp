/*
 * Prepares a run in two stages. loadSources reads the input files and settles the composition's
 * size, rate and length before any module is involved; the RenderSession constructor then loads
 * the module, fills the host's composition with layers and points the effect's parameters at them.
 * LoadedSources carries the results between the stages, and its footage must already be placed at
 * the final size, because the layers take their dimensions from that placement. Parameters are set
 * for the sources first and from the user's settings last, so the settings win.
 */
#include "cli/render_session.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "cli/audio_file.h"
#include "cli/cli_error.h"
#include "cli/program_directory.h"
#include "cli/param_setting.h"

namespace phosmira::cli {
namespace {

// Parameter indices the sources set.
constexpr PF_ParamIndex kTestSignal = 1;
// A layer parameter's value is a layer id: the constructor passes on what addLayer returns, and 0
// means no layer.
constexpr PF_ParamIndex kPictureLayer = 2;
constexpr PF_ParamIndex kAudioLayer = 5;
constexpr PF_ParamIndex kPathLayer = 7;
constexpr PF_ParamIndex kAudioTestSignal = 37;

void setParam(testhost::ReferenceHost& host, PF_ParamIndex index, double value) {
  host.setParam(index, testhost::ParamValue::constant(value));
}

// The composition a drawing's viewport calls for: its sides rounded to whole pixels.
FrameSize drawingSize(const std::string& file, double width, double height) {
  // The floor of 1 applies after rounding, so a 0.3 by 640.5 drawing becomes 1 by 641 and no side
  // can be 0.
  const double w = std::max(1.0, std::round(width));
  const double h = std::max(1.0, std::round(height));
  // The limit is tested while the sides are still doubles, since converting a value too large for
  // the integer type would be undefined.
  if (w > kMaxFrameSide || h > kMaxFrameSide) {
    throw CliError(file + ": the drawing is too large for a composition of its size (at most " +
                   std::to_string(kMaxFrameSide) + " pixels a side; use --size)");
  }
  return FrameSize{static_cast<A_long>(w), static_cast<A_long>(h)};
}

}  // namespace

bool hasSource(const SourceOptions& s) {
  return s.testSignal || s.audioTestSignal || !s.picture.empty() || !s.audio.empty() || !s.paths.empty() ||
         !s.input.empty();
}

std::string locateModule(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path module =
      path.empty() ? programDirectory() / ".." / "lib" / "Phosmira.so" : fs::path(path);
  // With an error code, a path that cannot be examined counts as not found and ends in the
  // CliError below instead of a filesystem exception.
  std::error_code ec;
  if (!fs::is_regular_file(module, ec)) {
    throw CliError("effect module " + module.lexically_normal().string() + " not found" +
                   (path.empty() ? " (use --module PATH)" : ""));
  }
  // Folds the ".." of the default path away: /opt/x/bin/../lib/Phosmira.so is returned as
  // /opt/x/lib/Phosmira.so.
  return module.lexically_normal().string();
}

std::unique_ptr<testhost::ReferenceHost> loadModule(const std::string& modulePath,
                                                    testhost::CommandResult* globalSetup, testhost::HostApp hostApp) {
  std::unique_ptr<testhost::ReferenceHost> host;
  try {
    host = std::make_unique<testhost::ReferenceHost>(modulePath);
  } catch (const std::runtime_error& e) {
    throw CliError(e.what());
  }
  // Must precede global setup, which is sent in the name of this application.
  host->setHostApp(hostApp);
  const testhost::CommandResult setup = host->globalSetup();
  // Handed over before the error check, so the caller has the result even when this function
  // throws.
  if (globalSetup) *globalSetup = setup;
  if (setup.err != PF_Err_NONE) {
    throw CliError("the effect's global setup failed with error " + std::to_string(setup.err), kExitRenderFailed);
  }
  if (hostApp == testhost::HostApp::PremierePro && !testhost::ReferenceHost::editorLoads(setup)) {
    throw CliError("Premiere Pro would not load the effect: its global setup declares audio", kExitRenderFailed);
  }
  const testhost::CommandResult params = host->paramsSetup();
  if (params.err != PF_Err_NONE) {
    throw CliError("the effect's parameter setup failed with error " + std::to_string(params.err), kExitRenderFailed);
  }
  return host;
}

LoadedSources loadSources(const SessionOptions& options) {
  const SourceOptions& sources = options.sources;
  LoadedSources loaded;
  if (!sources.input.empty()) loaded.input = std::make_shared<PictureFootage>(sources.input);
  if (!sources.picture.empty()) loaded.picture = std::make_shared<PictureFootage>(sources.picture);
  if (!sources.audio.empty()) {
    loaded.audio = std::make_shared<const testhost::AudioFootage>(readAudioFile(sources.audio));
  }
  std::shared_ptr<PathsDrawing> paths;
  if (!sources.paths.empty()) {
    paths = std::make_shared<PathsDrawing>(loadPathsDrawing(sources.paths));
    loaded.notes.insert(loaded.notes.end(), paths->notes.begin(), paths->notes.end());
  }
  // A host's new composition takes the size and rate of the footage it is made from.
  const PictureFootage* main = loaded.picture ? loaded.picture.get() : loaded.input.get();
  // An explicit size also bypasses drawingSize, and with it the side limit checked there. With no
  // size, picture or drawing, the default in LoadedSources stays.
  if (options.size) {
    loaded.size = *options.size;
  } else if (main) {
    loaded.size = FrameSize{main->width(), main->height()};
  } else if (paths) {
    loaded.size = drawingSize(sources.paths, paths->width, paths->height);
  }
  // Footage without a rate of its own reports none above 0 and is passed over, so a still picture
  // lets a video input decide.
  if (options.fps) {
    loaded.fps = *options.fps;
  } else if (loaded.picture && loaded.picture->fps() > 0.0) {
    loaded.fps = loaded.picture->fps();
  } else if (loaded.input && loaded.input->fps() > 0.0) {
    loaded.fps = loaded.input->fps();
  }
  timingForRate(loaded.fps);  // checks the rate
  if (loaded.audio) {
    const testhost::AudioFootage& a = *loaded.audio;
    // Samples of all channels are stored in one array, so the count is divided by the channels
    // first: 96000 samples in 2 channels at 48000 Hz last 1 second.
    loaded.seconds = static_cast<double>(a.samples.size() / static_cast<std::size_t>(a.channels)) / a.sampleRate;
  } else if (main && main->moving()) {
    // Footage without a rate plays one image per composition frame: 90 images at 30 fps last 3
    // seconds. setFootage applies the same rule, so the length and the frame lookup agree.
    const double rate = main->fps() > 0.0 ? main->fps() : loaded.fps;
    loaded.seconds = static_cast<double>(main->frameCount()) / rate;
  }
  if (loaded.picture) loaded.picture->place(loaded.size.width, loaded.size.height, true);
  if (loaded.input) loaded.input->place(loaded.size.width, loaded.size.height);
  // The drawing is centred while it can still be modified; LoadedSources then holds it as const.
  if (paths) {
    centreDrawing(*paths, loaded.size.width, loaded.size.height);
    loaded.paths = std::move(paths);
  }
  return loaded;
}

namespace {

// The footage as a layer's pixels: its first frame, and for moving footage every frame by time.
void setFootage(testhost::Layer& layer, const std::shared_ptr<PictureFootage>& footage, double compFps) {
  layer.picture = footage->frame(0);
  layer.source.width = footage->placedWidth();
  layer.source.height = footage->placedHeight();
  if (footage->moving()) {
    const double rate = footage->fps() > 0.0 ? footage->fps() : compFps;
    // The callback owns a share of the footage, so it stays valid after the LoadedSources it came
    // from is gone.
    layer.footage = [footage, rate](double seconds) { return footage->frameAt(seconds, rate); };
  }
}

}  // namespace

RenderSession::RenderSession(const SessionOptions& options, const LoadedSources& loaded)
    : modulePath_(locateModule(options.modulePath)), timing_(timingForRate(loaded.fps)), picture_(loaded.picture) {
  const SourceOptions& sources = options.sources;
  host_ = loadModule(modulePath_, nullptr, options.hostApp);
  testhost::Composition& comp = host_->composition();
  comp.width = loaded.size.width;
  comp.height = loaded.size.height;
  comp.timeScale = timing_.timeScale;
  comp.timeStep = timing_.timeStep;
  // A source can only lengthen the composition; one shorter than the host's own duration leaves
  // that as it is.
  comp.duration = std::max(comp.duration, loaded.seconds.value_or(0.0));
  // This pointer is last used before the first addLayer call below, so nothing here depends on
  // whether adding a layer moves the others.
  testhost::Layer* effectLayer = comp.findLayer(comp.effectLayerId);
  effectLayer->name = sources.input.empty() ? "Black solid" : sources.input;
  effectLayer->source.type = loaded.input ? AEGP_ItemType_FOOTAGE : AEGP_ItemType_SOLID_defunct;
  effectLayer->source.width = comp.width;
  effectLayer->source.height = comp.height;
  // Replaces the composition size just set with the size the footage was placed at.
  if (loaded.input) setFootage(*effectLayer, loaded.input, loaded.fps);

  if (sources.testSignal) setParam(*host_, kTestSignal, 1.0);
  // The effect traces its own layer by default. Without --input that layer is the black solid,
  // which holds nothing to trace: the picture signal is off, so no frame checks out and samples
  // a composition-sized black world (the frames are the same; a --set of the layer still wins).
  if (!loaded.input) setParam(*host_, kPictureLayer, 0.0);
  // Overrides the 0 set above, or the effect's default of tracing its own layer when there is an
  // input.
  if (loaded.picture) {
    testhost::Layer layer;
    layer.name = sources.picture;
    setFootage(layer, loaded.picture, loaded.fps);
    setParam(*host_, kPictureLayer, comp.addLayer(std::move(layer)));
  }
  if (const auto& audio = loaded.audio) {
    testhost::Layer layer;
    layer.name = sources.audio;
    // Assigned rather than added, so sound is the only switch on for this layer.
    layer.flags = AEGP_LayerFlag_AUDIO_ACTIVE;
    layer.audio = audio;
    // A sound layer shows nothing; its item reports the file's sound.
    layer.solidColor = PF_PixelFloat{0.0f, 0.0f, 0.0f, 0.0f};
    layer.source.flags = AEGP_ItemFlag_HAS_AUDIO;
    // The 4 is the bytes per sample, matching the float encoding.
    layer.source.sound = AEGP_SoundDataFormat{audio->sampleRate, AEGP_SoundEncoding_FLOAT, 4, audio->channels};
    setParam(*host_, kAudioLayer, comp.addLayer(std::move(layer)));
  }
  if (sources.audioTestSignal) setParam(*host_, kAudioTestSignal, 1.0);
  if (loaded.paths) setParam(*host_, kPathLayer, comp.addLayer(loaded.paths->layer));

  const LayerChoices layers{comp.effectLayerId};
  // Texts are resolved against the loaded module's parameters and applied one by one, so the later
  // of two settings for one parameter wins.
  for (const std::string& text : options.settings) {
    const ParamSetting s = resolveSetting(text, host_->params(), layers);
    setParam(*host_, s.index, s.value);
  }
}

// runRender asks after each rendered frame and turns a non-empty text into a CliError that stops
// the run.
std::string RenderSession::footageFailure() const { return picture_ ? picture_->failure() : std::string(); }

bool RenderSession::checkboxOn(const std::string& name, double seconds) const {
  const std::vector<PF_ParamDef>& params = host_->params();
  // Starts at 1 because index 0 is the effect's own input layer.
  for (std::size_t i = 1; i < params.size(); ++i) {
    // The type is tested too, so another kind of parameter with the same name is passed over. The
    // name must match exactly, and the first match decides.
    if (params[i].param_type == PF_Param_CHECKBOX && name == params[i].name) {
      return host_->paramAt(static_cast<PF_ParamIndex>(i), seconds).u.bd.value != 0;
    }
  }
  return false;
}

}  // namespace phosmira::cli
