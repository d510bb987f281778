#include "cli/render_session.h"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "cli/audio_file.h"
#include "cli/cli_error.h"
#include "cli/param_setting.h"
#include "cli/paths_source.h"
#include "cli/png_io.h"

namespace phosmira::cli {
namespace {

// Parameter indices the sources set.
constexpr PF_ParamIndex kTestSignal = 1;
constexpr PF_ParamIndex kPictureLayer = 2;
constexpr PF_ParamIndex kAudioLayer = 5;
constexpr PF_ParamIndex kPathLayer = 7;
constexpr PF_ParamIndex kAudioTestSignal = 37;

std::string programDirectory() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : self.parent_path().string();
}

void setParam(testhost::ReferenceHost& host, PF_ParamIndex index, double value) {
  host.setParam(index, testhost::ParamValue::constant(value));
}

std::shared_ptr<const testhost::PixelBuffer> picture(const std::string& path) {
  return std::make_shared<const testhost::PixelBuffer>(readPng(path));
}

}  // namespace

std::string locateModule(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path module =
      path.empty() ? fs::path(programDirectory()) / ".." / "lib" / "Phosmira.so" : fs::path(path);
  std::error_code ec;
  if (!fs::is_regular_file(module, ec)) {
    throw CliError("effect module " + module.lexically_normal().string() + " not found" +
                   (path.empty() ? " (use --module PATH)" : ""));
  }
  return module.lexically_normal().string();
}

std::unique_ptr<testhost::ReferenceHost> loadModule(const std::string& modulePath,
                                                    testhost::CommandResult* globalSetup) {
  std::unique_ptr<testhost::ReferenceHost> host;
  try {
    host = std::make_unique<testhost::ReferenceHost>(modulePath);
  } catch (const std::runtime_error& e) {
    throw CliError(e.what());
  }
  const testhost::CommandResult setup = host->globalSetup();
  if (globalSetup) *globalSetup = setup;
  if (setup.err != PF_Err_NONE) {
    throw CliError("the effect's global setup failed with error " + std::to_string(setup.err), kExitRenderFailed);
  }
  const testhost::CommandResult params = host->paramsSetup();
  if (params.err != PF_Err_NONE) {
    throw CliError("the effect's parameter setup failed with error " + std::to_string(params.err), kExitRenderFailed);
  }
  return host;
}

RenderSession::RenderSession(const SessionOptions& options)
    : modulePath_(locateModule(options.modulePath)), timing_(timingForRate(options.fps)) {
  // Inputs are read before the module is loaded, so a missing file is reported first.
  const SourceOptions& sources = options.sources;
  std::shared_ptr<const testhost::PixelBuffer> input;
  std::shared_ptr<const testhost::PixelBuffer> pictureLayer;
  std::shared_ptr<const testhost::AudioFootage> audio;
  if (!sources.input.empty()) input = picture(sources.input);
  if (!sources.picture.empty()) pictureLayer = picture(sources.picture);
  if (!sources.audio.empty()) {
    audio = std::make_shared<const testhost::AudioFootage>(readAudioFile(sources.audio));
  }

  host_ = loadModule(modulePath_);
  testhost::Composition& comp = host_->composition();
  comp.width = options.size.width;
  comp.height = options.size.height;
  comp.timeScale = timing_.timeScale;
  comp.timeStep = timing_.timeStep;
  testhost::Layer* effectLayer = comp.findLayer(comp.effectLayerId);
  effectLayer->name = sources.input.empty() ? "Black solid" : sources.input;
  effectLayer->picture = input;
  effectLayer->source.type = input ? AEGP_ItemType_FOOTAGE : AEGP_ItemType_SOLID_defunct;
  effectLayer->source.width = input ? input->width() : comp.width;
  effectLayer->source.height = input ? input->height() : comp.height;

  if (sources.testSignal) setParam(*host_, kTestSignal, 1.0);
  if (pictureLayer) {
    testhost::Layer layer;
    layer.name = sources.picture;
    layer.picture = pictureLayer;
    layer.source.width = pictureLayer->width();
    layer.source.height = pictureLayer->height();
    setParam(*host_, kPictureLayer, comp.addLayer(std::move(layer)));
  }
  if (audio) {
    testhost::Layer layer;
    layer.name = sources.audio;
    layer.flags = AEGP_LayerFlag_AUDIO_ACTIVE;
    layer.audio = audio;
    // A sound layer shows nothing; its item reports the file's sound.
    layer.solidColor = PF_PixelFloat{0.0f, 0.0f, 0.0f, 0.0f};
    layer.source.flags = AEGP_ItemFlag_HAS_AUDIO;
    layer.source.sound = AEGP_SoundDataFormat{audio->sampleRate, AEGP_SoundEncoding_FLOAT, 4, audio->channels};
    setParam(*host_, kAudioLayer, comp.addLayer(std::move(layer)));
  }
  if (sources.audioTestSignal) setParam(*host_, kAudioTestSignal, 1.0);
  if (!sources.paths.empty()) setParam(*host_, kPathLayer, addPathsLayer(comp, sources.paths));

  const LayerChoices layers{comp.effectLayerId};
  for (const std::string& text : options.settings) {
    const ParamSetting s = resolveSetting(text, host_->params(), layers);
    setParam(*host_, s.index, s.value);
  }
}

}  // namespace phosmira::cli
