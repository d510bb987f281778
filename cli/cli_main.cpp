/*
 * Turns the command line into option structures and runs one of four sub-commands: render, trace,
 * params or info. The parser writes straight into variables that runCli holds; values needing
 * conversion wait as text in CommonArgs until finishCommon moves them into the session and the
 * frame choice. Render and trace share their source and common options through addSources and
 * addCommon, each with its own structures. Failures become exceptions that runCli turns into one
 * line on err and an exit status, while help, version and listings go to out.
 */
#include "cli/cli_main.h"

#include <CLI/CLI.hpp>
#include <new>
#include <optional>

#include "cli/cli_error.h"
#include "cli/info_commands.h"
#include "cli/render_command.h"
#include "cli/trace_command.h"
#include "cli/video_output.h"
#include "host/release_identity.h"

namespace phosmira::cli {
namespace {

// Command-line texts of the options shared by render and trace, converted after parsing.
struct CommonArgs {
  // Optional, so that an option left out can be told from one given; the defaults then come from
  // elsewhere.
  std::optional<std::string> size;
  std::optional<std::string> fps;
  std::optional<double> time;
  std::optional<std::string> frames;
  std::optional<double> duration;
  // Not passed on by finishCommon: runCli copies it into the options of the chosen sub-command,
  // and gpu for render only.
  int downsample = 1;
  bool gpu = false;
};

// Binds the options to the fields of s by reference, so s must outlive the parse that fills them.
void addSources(CLI::App& cmd, SessionOptions& s) {
  cmd.add_flag("--test-signal", s.sources.testSignal, "Draw the built-in test figure");
  cmd.add_option("--picture", s.sources.picture,
                 "Picture for the \"Picture signal\" layer: any still OpenImageIO reads (PNG, JPEG, TIFF, EXR, "
                 "...), a numbered sequence (name_%04d.png) or a video file (needs ffmpeg)");
  cmd.add_option("--audio", s.sources.audio,
                 "Sound for the \"Audio signal\" layer: WAV, FLAC, MP3, ..., or through ffmpeg AAC, M4A, Opus or "
                 "a video's soundtrack");
  cmd.add_flag("--audio-test-signal", s.sources.audioTestSignal, "Use the built-in audio test signal");
  cmd.add_option("--paths", s.sources.paths, "SVG file whose paths become the \"Path signal\" layer");
  cmd.add_option("--input", s.sources.input, "Picture for the layer the effect is applied to (default: a black solid)");
}

// Registers what render and trace have in common. The frames, duration and gpu fields of c get no
// option here; render adds those itself, so for trace they keep their initial values.
void addCommon(CLI::App& cmd, SessionOptions& s, CommonArgs& c) {
  cmd.add_option("--size", c.size,
                 "Composition size WIDTHxHEIGHT (default: the picture's size, else the input's, else 1920x1080); "
                 "layers are centred in it at 100 %");
  cmd.add_option("--fps", c.fps,
                 "Frame rate (default: a video picture's own rate, else 30); 23.976, 29.97 and 59.94 are the exact "
                 "24000/1001, 30000/1001 and 60000/1001");
  cmd.add_option("--time", c.time,
                 "Time of the frame in seconds, rounded to the nearest frame (default 1; a sequence or video output "
                 "without a time option gets the whole sound or moving picture)");
  cmd.add_option("--downsample", c.downsample, "Render at 1/N resolution, as a host preview does");
  // Each --set takes just one value. Without this, the parser would let a list option go on
  // consuming the plain arguments that follow it.
  cmd.add_option("--set", s.settings, "NAME=VALUE or INDEX=VALUE; repeatable")->allow_extra_args(false);
  cmd.add_option("--module", s.modulePath, "Effect module (default: ../lib/Phosmira.so beside the program)");
}

// Must run after the parse and before the command. A size or rate that was not given leaves the
// session's own value in place, whereas time, frames and duration are copied even when empty, so
// the frame choice also learns that they are absent.
void finishCommon(SessionOptions& s, const CommonArgs& c, FrameChoice& frames) {
  if (c.size) s.size = parseSize(*c.size);
  if (c.fps) s.fps = parseFrameRate(*c.fps);
  frames.time = c.time;
  frames.frames = c.frames;
  frames.duration = c.duration;
}

// The option parser's "Could not convert: --time = x" as a line of ours.
std::string conversionMessage(const std::string& text) {
  const std::string prefix = "Could not convert: ";
  // For "Could not convert: --time = x" the prefix is 19 characters and eq is 25, so the name is
  // the 6 characters from 19 and the value starts at 28, giving: bad value "x" for --time
  // (expected a number). The first " = " is taken, so a value containing another one stays whole.
  // Text of another shape is returned unchanged.
  const std::size_t eq = text.find(" = ");
  if (text.rfind(prefix, 0) != 0 || eq == std::string::npos) return text;
  return "bad value \"" + text.substr(eq + 3) + "\" for " + text.substr(prefix.size(), eq - prefix.size()) +
         " (expected a number)";
}

}  // namespace

// Returns the process exit status rather than ending the process. The structures the options write
// to are locals declared before the parse, and they live until the chosen command has returned.
int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"Phosmira: renders the trace of a vector display's electron beam through the effect module."};
  app.name("phosmira");
  // Exactly one sub-command is needed, so a parse that succeeds leaves one of the four branches
  // below to run.
  app.require_subcommand(1);
  // The release's version, which the module's property list packs too; no sub-command needed.
  app.set_version_flag("--version", "phosmira " + versionText() + " (build " + std::to_string(kVersionBuild) + ")",
                       "Print the version and exit");

  RenderOptions render;
  CommonArgs renderArgs;
  CLI::App* renderCmd = app.add_subcommand("render", "Render one frame or a sequence to PNG or EXR files, or to a video");
  addSources(*renderCmd, render.session);
  addCommon(*renderCmd, render.session, renderArgs);
  renderCmd->add_option("--frames", renderArgs.frames, "Frame numbers FIRST-LAST, inclusive");
  renderCmd->add_option("--duration", renderArgs.duration, "Render the frames of this many seconds from 0");
  renderCmd->add_option("--depth", render.depth,
                        "Bits per channel the frames are rendered at: 8, 16 or 32 (default: 32 for .exr, "
                        "which is written as float whatever the depth; 8 otherwise)");
  renderCmd->add_option("--threads", render.threads, "Frames rendered at once (default: all cores)");
  renderCmd->add_flag("--gpu", renderArgs.gpu,
                      "Render through the GPU command in 32-bit float on the CUDA device the driver library offers "
                      "(a real driver, or the stand-in in build/gpudriver on LD_LIBRARY_PATH); on the CPU when "
                      "the module declines the device");
  renderCmd
      ->add_option("-o,--output", render.output,
                   "file.png or file.exr, name_%04d.png or name_%04d.exr for a sequence, or a video "
                   "(.mp4, .mov; needs ffmpeg) carrying the --audio sound")
      ->required();
  renderCmd->add_option("--codec", render.codec,
                        "Video codec: h264, h265 or prores (default: h264; prores 4444 with alpha for .mov with "
                        "\"Transparent\" on). h264 is encoded with x264's preset " + std::string(kH264Preset) +
                            " and no tune, the fastest at equal quality for lines on black");
  renderCmd->add_option("--crf", render.crf,
                        "Constant rate factor of h264 and h265 video, 0 (best) to 51 (default for h264: " +
                            std::to_string(kH264DefaultCrf) +
                            ", as close to the frames as x264's usual 23 at its slower default preset; h265: "
                            "the encoder's own)");
  renderCmd->add_option("--png-compression", render.pngCompression,
                        "zlib level of PNG output, 0 (fastest, largest) to 9 (slowest, smallest); default 1");
  // Set before the option is added, because capture_default_str copies the current value into the
  // help text.
  std::string hostName = "ae";
  renderCmd
      ->add_option("--host", hostName,
                   "The application the reference host plays: ae (After Effects: smart render, every source) "
                   "or premiere (Premiere Pro: PF_Cmd_RENDER into BGRA worlds; no audio or path sources, no GPU)")
      ->check(CLI::IsMember({"ae", "premiere"}))
      ->capture_default_str();
  bool quiet = false;
  renderCmd->add_flag("-q,--quiet", quiet, "No progress line (shown only when stderr is a terminal)");
  renderCmd->footer(
      "Damaged input is refused with one line and status 2 before a frame renders: a picture or sound file "
      "that ends before its header says (a JPEG, PNG, WAV, FLAC, ... cut short), and a sequence frame or video "
      "that cannot be decoded when its frame is reached. Notes (\"phosmira: note: ...\") say what a run did "
      "that may surprise: no source, one frame for a sequence or video, a --time between frames, odd video "
      "sizes padded, SVG text and images left out.");

  // Trace has its own pair of structures, so nothing parsed for one sub-command can reach the
  // other.
  TraceOptions trace;
  CommonArgs traceArgs;
  CLI::App* traceCmd = app.add_subcommand("trace", "Write one frame's assembled signal as JSON");
  addSources(*traceCmd, trace.session);
  addCommon(*traceCmd, trace.session, traceArgs);
  traceCmd->add_option("--analysis", trace.analysisDir, "Also write luminance.pfm, edge_strength.pfm and edge_mask.pgm here");
  traceCmd->add_option("-o,--output", trace.output, "trace.json")->required();

  std::string paramsModule;
  CLI::App* paramsCmd = app.add_subcommand("params", "List the effect's parameters");
  paramsCmd->add_option("--module", paramsModule, "Effect module");
  std::string infoModule;
  CLI::App* infoCmd = app.add_subcommand("info", "Show what the module declares");
  infoCmd->add_option("--module", infoModule, "Effect module");

  try {
    // The inner block deals only with the parser's exceptions. Those that are errors are thrown
    // again as CliError from its handlers, which the outer block catches, so a bad option and a
    // failing command are reported in the same form.
    try {
      app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
      // Asking for help is a success. The parser shows the help of the sub-command when one was
      // named before the flag.
      out << app.help();
      return kExitOk;
    } catch (const CLI::CallForAllHelp&) {
      out << app.help("", CLI::AppFormatMode::All);
      return kExitOk;
    } catch (const CLI::CallForVersion& e) {
      out << e.what() << "\n";
      return kExitOk;
    } catch (const CLI::ConversionError& e) {
      // Like the help and version classes above, ConversionError derives from ParseError, so its
      // handler has to come before the general one.
      throw CliError(conversionMessage(e.what()));
    } catch (const CLI::ParseError& e) {
      // Exit code 0 marks the parser's remaining non-error exits, which are answered with the help
      // text.
      if (e.get_exit_code() == 0) {
        out << app.help();
        return kExitOk;
      }
      // CliError's default status applies here, so a wrong command line ends with 2.
      throw CliError(e.what());
    }
    if (renderCmd->parsed()) {
      finishCommon(render.session, renderArgs, render.frames);
      render.downsample = renderArgs.downsample;
      render.gpu = renderArgs.gpu;
      // The IsMember check has already refused other names, so whatever is not "premiere" is "ae".
      render.session.hostApp = hostName == "premiere" ? testhost::HostApp::PremierePro : testhost::HostApp::AfterEffects;
      // The flag is inverted here: quiet means no progress line.
      render.showProgress = !quiet;
      runRender(render, err);
    } else if (traceCmd->parsed()) {
      finishCommon(trace.session, traceArgs, trace.frames);
      trace.downsample = traceArgs.downsample;
      // Trace and render get err only, for what they say beside their output files; params and
      // info get out, as their listing is the result.
      runTrace(trace, err);
    } else if (paramsCmd->parsed()) {
      runParams(paramsModule, out);
    } else if (infoCmd->parsed()) {
      runInfo(infoModule, out);
    }
  } catch (const CliError& e) {
    // Caught before std::exception, its base, which would lose the status the error carries.
    err << "phosmira: " << e.what() << "\n";
    return e.exitStatus();
  } catch (const std::bad_alloc&) {
    // A fixed text, so reporting the shortage builds no string.
    err << "phosmira: not enough memory\n";
    return kExitRenderFailed;
  } catch (const std::exception& e) {
    // Exceptions that are not CliError do not count as bad input and end with 1.
    err << "phosmira: " << e.what() << "\n";
    return kExitRenderFailed;
  }
  return kExitOk;
}

}  // namespace phosmira::cli
