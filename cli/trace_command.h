// phosmira trace: one frame's pre-render through EffectMain, then the luminance sampling and the
// signal assembly of that frame, written as JSON (and, on request, the analysis rasters).
#pragma once

#include <ostream>
#include <string>

#include "cli/render_session.h"
#include "records/signal_records.h"

namespace phosmira::cli {

struct TraceOptions {
  SessionOptions session;
  FrameChoice frames;       // exactly one frame
  int downsample = 1;
  std::string output;       // trace.json
  std::string analysisDir;  // luminance.pfm, edge_strength.pfm, edge_mask.pgm; empty: none
};

void runTrace(const TraceOptions& options, std::ostream& err);

// The JSON document: {"width", "height", "analysisWidth", "analysisHeight", "pictureOnly",
// "sourcePaths": [[[x, y], ...], ...], "tracePaths": [...],
// "segments": [[x0, y0, x1, y1, length, pathIndex, drawIndex], ...]}.
std::string traceJson(const AssembledSignal& signal, int32_t width, int32_t height);

}  // namespace phosmira::cli
