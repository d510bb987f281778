// phosmira render: frames through EffectMain written as PNG or EXR files, or as a video.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "cli/render_session.h"

namespace phosmira::cli {

struct RenderOptions {
  SessionOptions session;
  FrameChoice frames;
  // 8, 16 or 32 bits per channel; unset chooses by the output: 32 for EXR, else 8.
  std::optional<int> depth;
  int downsample = 1;  // render at 1/N resolution
  int threads = 0;     // frames rendered at once; 0: one per core
  // file.png or file.exr, name_%04d.png or name_%04d.exr for several frames, or a video
  // (.mp4, .mov).
  std::string output;
  // The video encoder program, looked up in $PATH.
  std::string encoder = "ffmpeg";
  // Video codec ("h264", "h265", "prores"; empty: H.264, or ProRes 4444 for a .mov with
  // "Transparent" on) and its constant rate factor.
  std::string codec;
  std::optional<int> crf;
  // zlib level of PNG output (0 to 9); unset: kPngDefaultCompression.
  std::optional<int> pngCompression;
  // A progress line on stderr when it is a terminal; --quiet turns it off.
  bool showProgress = true;
  // Render through PF_Cmd_SMART_RENDER_GPU: the frame is drawn in 32-bit float device worlds and
  // written at the depth's PNG bits.
  bool gpu = false;
};

// Renders the frames and writes them. Throws CliError for bad options, input or output; a frame
// the effect fails on throws CliError with kExitRenderFailed.
void runRender(const RenderOptions& options, std::ostream& err);

enum class OutputFormat { Png, Exr, Video };

// Checks the output name against the frames before anything is rendered: a known format (PNG,
// EXR, or an .mp4/.mov video), and for pictures a frame number pattern when there are several
// frames. Returns the format; throws CliError.
OutputFormat checkOutputName(const std::string& output, std::size_t frameCount);

// Bytes one frame of the given output size needs while it renders, host and effect together
// (output and layer worlds, luminance and accumulation rasters at full size).
uint64_t frameMemoryEstimate(A_long fullWidth, A_long fullHeight, int depth);

}  // namespace phosmira::cli
