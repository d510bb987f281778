// phosmira render: frames through EffectMain written as PNG files.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "cli/render_session.h"

namespace phosmira::cli {

struct RenderOptions {
  SessionOptions session;
  FrameChoice frames;
  int depth = 8;       // 8, 16 or 32 bits per channel
  int downsample = 1;  // render at 1/N resolution
  int threads = 0;     // frames rendered at once; 0: one per core
  std::string output;  // file.png, or name_%04d.png for several frames
  bool showProgress = true;
  // Render through PF_Cmd_SMART_RENDER_GPU: the frame is drawn in 32-bit float device worlds and
  // written at the depth's PNG bits.
  bool gpu = false;
};

// Renders the frames and writes them. Throws CliError for bad options, input or output; a frame
// the effect fails on throws CliError with kExitRenderFailed.
void runRender(const RenderOptions& options, std::ostream& err);

// Checks the output name against the frames before anything is rendered: a known image format
// (PNG; EXR and video are refused for now), and a frame number pattern when there are several
// frames. Throws CliError.
void checkOutputName(const std::string& output, std::size_t frameCount);

// Bytes one frame of the given output size needs while it renders, host and effect together
// (output and layer worlds, luminance and accumulation rasters at full size).
uint64_t frameMemoryEstimate(A_long fullWidth, A_long fullHeight, int depth);

}  // namespace phosmira::cli
