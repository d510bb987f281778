/*
 * Runs the effect's pre-render for one frame, assembles the signal from its settings and writes it
 * as a JSON document. Options and sources are checked first, then the session's host prepares the
 * frame; its settings and optional picture pass through sampleLuminance into assembleSignal, and
 * traceJson serialises the outcome. The JSON is written before the optional analysis rasters, so a
 * frame without a picture still leaves its trace.
 */
#include "cli/trace_command.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <utility>

#include "assembly/signal_assembly.h"
#include "cli/analysis_files.h"
#include "cli/atomic_file.h"
#include "cli/cli_error.h"
#include "host/frame_depth.h"
#include "records/frame_settings.h"
#include "sources/picture_sampling.h"

namespace phosmira::cli {
namespace {

nlohmann::json pathsJson(const PolylineSet& set) {
  nlohmann::json paths = nlohmann::json::array();
  for (const Polyline& line : set) {
    nlohmann::json points = nlohmann::json::array();
    // Two numbers in braces become a JSON array, so each point is an [x, y] pair; an empty
    // polyline stays as [].
    for (const PathPoint& p : line) points.push_back({p.x, p.y});
    paths.push_back(std::move(points));
  }
  return paths;
}

}  // namespace

// The json object sorts its keys, so the text does not follow the order of assignment here, and
// dump() without an indent puts everything on one line.
std::string traceJson(const AssembledSignal& signal, int32_t width, int32_t height) {
  nlohmann::json doc;
  doc["width"] = width;
  doc["height"] = height;
  doc["analysisWidth"] = signal.analysisWidth;
  doc["analysisHeight"] = signal.analysisHeight;
  doc["pictureOnly"] = signal.pictureOnly;
  doc["sourcePaths"] = pathsJson(signal.sourcePaths);
  doc["tracePaths"] = pathsJson(signal.tracePaths);
  nlohmann::json segments = nlohmann::json::array();
  for (const ContourSegment& s : signal.segments) {
    // The values carry no names, so their order is part of the format.
    segments.push_back({s.x0, s.y0, s.x1, s.y1, s.length, s.pathIndex, s.drawIndex});
  }
  doc["segments"] = std::move(segments);
  return doc.dump() + "\n";
}

void runTrace(const TraceOptions& options, std::ostream& err) {
  if (options.output.empty()) throw CliError("no output file (use -o trace.json)");
  const LoadedSources sources = loadSources(options.session);
  const std::vector<FrameTime> frames = chooseFrames(options.frames, timingForRate(sources.fps));
  // An empty choice is refused as well as several frames, which makes frames[0] below valid.
  if (frames.size() != 1) throw CliError("trace writes one frame; choose it with --time");
  const FrameSize& size = sources.size;
  // The shorter side is the upper limit: at 1920 x 1080 a factor of 1080 passes and 1081 is
  // refused.
  if (options.downsample < 1 || options.downsample > std::min(size.width, size.height)) {
    throw CliError("bad downsample factor " + std::to_string(options.downsample));
  }

  RenderSession session(options.session, sources);
  std::vector<std::string> notes = sources.notes;
  if (!hasSource(options.session.sources)) notes.push_back(kNoSourceNote);
  if (const std::string note = timeRoundingNote(options.frames, timingForRate(sources.fps)); !note.empty()) {
    notes.push_back(note);
  }
  for (const std::string& note : notes) printNote(err, note);
  testhost::FrameRequest request;
  request.currentTime = frames[0].time;
  request.downsampleX = request.downsampleY = PF_RationalScale{1, static_cast<A_u_long>(options.downsample)};
  const std::unique_ptr<testhost::PreparedFrame> frame = session.host().preRender(request);
  // A moving picture that could not be decoded is reported as the render reports it, not traced
  // as an empty frame.
  if (const std::string failure = session.footageFailure(); !failure.empty()) throw CliError(failure);
  if (frame->err() != PF_Err_NONE || !frame->preRenderData()) {
    throw CliError("the effect's pre-render failed with error " + std::to_string(frame->err()), kExitRenderFailed);
  }
  // The record is the host's: the trace works on its own copy, as a render does.
  const FrameSettings settings = copyFrameSettings(*static_cast<const FrameSettings*>(frame->preRenderData()));
  // The pointer stays null when the settings use no picture, and the flag passed to
  // sampleLuminance follows it.
  const PF_EffectWorld* picture =
      pictureUsedBy(settings) ? frame->layerPixels(settings.pictureCheckoutId) : nullptr;
  LumaImage luma =
      sampleLuminance(picture, picture != nullptr, settings.fullWidth, settings.fullHeight, request.depth);
  const AssembledSignal signal = assembleSignal(std::move(luma), settings, settings.fullWidth, settings.fullHeight);

  const std::string json = traceJson(signal, settings.fullWidth, settings.fullHeight);
  writeFileAtomically(options.output, [&](std::FILE* file) {
    if (std::fwrite(json.data(), 1, json.size(), file) != json.size()) throw CliError("cannot write " + options.output);
  });

  if (options.analysisDir.empty()) return;
  const std::filesystem::path dir(options.analysisDir);
  const int32_t w = signal.analysisWidth;
  const int32_t h = signal.analysisHeight;
  // Widening comes before the multiplication because 50000 x 50000 is 2500000000, beyond int32_t.
  // A side of zero or less gives 0 cells, which ends the command below with a message but no
  // error.
  const std::size_t cells = w > 0 && h > 0 ? static_cast<std::size_t>(w) * static_cast<std::size_t>(h) : 0;
  if (cells == 0 || signal.luminance.size() != cells) {
    err << "phosmira: this frame traces no picture; no analysis files written\n";
    return;
  }
  writePfm((dir / "luminance.pfm").string(), signal.luminance, w, h);
  // Each edge raster is written only if it has one value per cell, so luminance.pfm may stand
  // alone.
  if (signal.edgeStrength.size() == cells) writePfm((dir / "edge_strength.pfm").string(), signal.edgeStrength, w, h);
  if (signal.edgeMask.size() == cells) writePgm((dir / "edge_mask.pgm").string(), signal.edgeMask, w, h);
}

}  // namespace phosmira::cli
