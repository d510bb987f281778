#include "cli/render_command.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "cli/audio_clip.h"
#include "cli/child_process.h"
#include "cli/cli_error.h"
#include "cli/exr_io.h"
#include "cli/frame_queue.h"
#include "cli/interrupt.h"
#include "cli/png_io.h"
#include "cli/progress.h"
#include "cli/video_output.h"
#include "testhost/gpu_device.h"

namespace phosmira::cli {
namespace {

uint64_t physicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return UINT64_MAX;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

std::string errorText(PF_Err err) {
  switch (err) {
    case PF_Err_OUT_OF_MEMORY:
      return "out of memory";
    case PF_Err_INTERNAL_STRUCT_DAMAGED:
      return "internal structure damaged";
    case PF_Err_BAD_CALLBACK_PARAM:
      return "bad callback parameter";
    default:
      return "error " + std::to_string(err);
  }
}

// A file removed when the run ends, whether it succeeded or not (or by a second interrupt
// request).
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  void use(const std::string& path) {
    path_ = path;
    registered_ = std::make_unique<RegisteredTemporaryFile>(path);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::unique_ptr<RegisteredTemporaryFile> registered_;
};

// A hidden name beside path for a temporary file of this process, with the given extension.
std::string hiddenSibling(const std::string& path, const std::string& extension) {
  namespace fs = std::filesystem;
  const fs::path target = fs::absolute(fs::path(path));
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  std::string name(".");
  name += target.stem().string();
  name += ".sound-" + std::to_string(::getpid()) + extension;
  return (target.parent_path() / name).string();
}

}  // namespace

OutputFormat checkOutputName(const std::string& output, std::size_t frameCount) {
  if (output.empty()) throw CliError("no output file (use -o FILE.png)");
  const std::string ext = extensionOf(output);
  if (ext == ".mp4" || ext == ".mov") return OutputFormat::Video;
  if (ext != ".png" && ext != ".exr") {
    throw CliError("cannot write " + output + ": unknown output format (use .png, .exr, .mp4 or .mov)");
  }
  if (frameCount > 1 && !isFramePattern(output)) {
    throw CliError("cannot write " + std::to_string(frameCount) + " frames to " + output +
                   ": use a frame number pattern such as name_%04d" + ext);
  }
  return ext == ".exr" ? OutputFormat::Exr : OutputFormat::Png;
}

uint64_t frameMemoryEstimate(A_long fullWidth, A_long fullHeight, int depth) {
  const uint64_t pixels = static_cast<uint64_t>(fullWidth) * static_cast<uint64_t>(fullHeight);
  // Output and picture worlds at the output depth, a float luminance raster, and the beam's
  // float colour accumulation with its resolve buffer.
  const uint64_t worldBytes = static_cast<uint64_t>(testhost::bytesPerPixel(depth));
  return pixels * (2 * worldBytes + 4 + 2 * 16);
}

namespace {

// The format the editing application renders a frame of that depth in: the blue-first format of
// the depth the effect registered, else (none registered) 8-bit ARGB.
PrPixelFormat editorPixelFormat(const testhost::ReferenceHost& host, int depth) {
  const std::vector<PrPixelFormat> registered = host.registeredPixelFormats();
  if (registered.empty() && depth == 8) return PrPixelFormat_ARGB_4444_8u;
  for (const PrPixelFormat format : registered) {
    if (testhost::depthOfPixelFormat(format) == depth) return format;
  }
  throw CliError("Premiere Pro cannot render " + std::to_string(depth) + "-bit frames of this effect: it registered " +
                 (registered.empty() ? std::string("no pixel format") : "no " + std::to_string(depth) + "-bit format"));
}

// A frame as the editing application renders it, as the whole layer's ARGB image.
testhost::FrameResult editorFrame(testhost::ReferenceHost& host, const testhost::FrameRequest& request) {
  testhost::RenderOutcome outcome = host.renderWithoutSmartRender(request);
  testhost::FrameResult result;
  result.err = outcome.err;
  result.rendered = true;
  result.requestRect = PF_LRect{0, 0, outcome.output.width(), outcome.output.height()};
  result.outputRect = result.requestRect;
  outcome.output = testhost::argbPixels(outcome.output, outcome.pixelFormat);
  result.render = std::move(outcome);
  return result;
}

}  // namespace

void runRender(const RenderOptions& options, std::ostream& err) {
  const LoadedSources sources = loadSources(options.session);
  const Timing timing = timingForRate(sources.fps);
  // Without a time option a sound or moving picture is rendered whole, into outputs that hold
  // several frames; a single picture file still gets the frame at 1 s.
  const std::string ext = extensionOf(options.output);
  const bool manyFrames = ext == ".mp4" || ext == ".mov" || isFramePattern(options.output);
  const std::vector<FrameTime> frames =
      chooseFrames(options.frames, timing, manyFrames ? sources.seconds : std::nullopt);
  // Said once everything is checked, just before the frames render.
  std::vector<std::string> notes = sources.notes;
  if (!hasSource(options.session.sources)) notes.push_back(kNoSourceNote);
  if (manyFrames && !options.frames.time && !options.frames.frames && !options.frames.duration) {
    if (!sources.seconds) {
      notes.push_back(options.output + " gets one frame, at 1 s: no source moves (choose the frames with --frames or "
                      "--duration)");
    }
  }
  if (const std::string note = timeRoundingNote(options.frames, timing); !note.empty()) notes.push_back(note);
  const OutputFormat format = checkOutputName(options.output, frames.size());
  if (format != OutputFormat::Video && (!options.codec.empty() || options.crf)) {
    throw CliError("--codec and --crf apply to video output (.mp4, .mov)");
  }
  if (options.pngCompression && format != OutputFormat::Png) {
    throw CliError("--png-compression applies to PNG output");
  }
  const int pngCompression = options.pngCompression.value_or(kPngDefaultCompression);
  if (pngCompression < 0 || pngCompression > 9) {
    throw CliError("bad PNG compression " + std::to_string(pngCompression) + " (use 0 to 9)");
  }
  const int depth = options.depth.value_or(format == OutputFormat::Exr ? 32 : 8);
  if (!testhost::isValidDepth(depth)) throw CliError("bad depth " + std::to_string(depth) + " (use 8, 16 or 32)");
  const FrameSize& size = sources.size;
  if (options.downsample < 1 || options.downsample > std::min(size.width, size.height)) {
    throw CliError("bad downsample factor " + std::to_string(options.downsample) +
                   " (use 1 up to the frame's shorter side)");
  }
  if (options.threads < 0) throw CliError("bad thread count " + std::to_string(options.threads));
  if (options.gpu && options.session.hostApp == testhost::HostApp::PremierePro) {
    throw CliError("--gpu and --host premiere cannot be combined: Premiere Pro renders the effect on the CPU");
  }
  if (format == OutputFormat::Video) {
    chooseVideoEncoding(options.output, options.codec, options.crf, false);
    requireProgram(options.encoder, "cannot write " + options.output + ": video output");
  }

  const uint64_t perFrame = frameMemoryEstimate(size.width, size.height, options.gpu ? 32 : depth);
  const uint64_t memory = physicalMemory();
  if (perFrame > memory) {
    throw CliError("bad size \"" + std::to_string(size.width) + "x" + std::to_string(size.height) +
                   "\": a frame this large does not fit in memory");
  }

  RenderSession session(options.session, sources);
  testhost::ReferenceHost& host = session.host();

  for (const std::string& note : notes) printNote(err, note);

  // From here on temporary files exist: an interrupt request stops the render between frames and
  // the files are removed on the way out (the guard outlives them).
  const InterruptGuard interrupts;
  // The video's encoding and soundtrack: the audio source's sound from the first frame's time
  // for as long as the frames last, in a temporary WAV file beside the output.
  VideoEncoding encoding;
  TemporaryFile soundtrack;
  if (format == OutputFormat::Video) {
    const double start = static_cast<double>(frames.front().time) / timing.timeScale;
    encoding = chooseVideoEncoding(options.output, options.codec, options.crf, session.checkboxOn("Transparent", start));
    if (sources.audio) {
      const testhost::AudioFootage clip =
          trimAudio(*sources.audio, start, static_cast<double>(frames.size()) / timing.fps());
      if (!clip.samples.empty()) {
        soundtrack.use(hiddenSibling(options.output, ".wav"));
        writeWavFile(soundtrack.path(), clip);
        encoding.audioFile = soundtrack.path();
      }
    }
  }
  unsigned threads = options.threads > 0 ? static_cast<unsigned>(options.threads)
                                         : std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<uint64_t>(threads, std::max<uint64_t>(1, memory / 2 / perFrame)));
  threads = std::min<unsigned>(threads, static_cast<unsigned>(frames.size()));

  const bool editor = options.session.hostApp == testhost::HostApp::PremierePro;
  testhost::FrameRequest base;
  base.depth = depth;
  if (editor) base.pixelFormat = editorPixelFormat(host, depth);
  base.downsampleX = base.downsampleY = PF_RationalScale{1, static_cast<A_u_long>(options.downsample)};
  const int bits = depth == 8 ? 8 : 16;

  Progress progress(err, static_cast<int64_t>(frames.size()), options.showProgress && Progress::stderrIsTerminal(),
                    format == OutputFormat::Video ? "encoded" : "rendered");
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> finished{0};  // frames written or taken by the encoder
  std::atomic<bool> stop{false};
  std::mutex failureMutex;
  std::exception_ptr failure;

  // A video's frames are rendered ahead into a queue that the encoder empties in order on this
  // thread: every worker may have a frame in progress and two more may wait finished, so the
  // encoder finds the next frame ready while memory holds at most threads + 3 frames (the one
  // being sent included).
  FrameQueue queue(std::size_t{threads} + 2);
  const std::function<bool()> cancelled = [&] { return stop || InterruptGuard::requested(); };
  std::unique_ptr<VideoWriter> video;
  auto fail = [&] {
    std::lock_guard lock(failureMutex);
    if (!failure) failure = std::current_exception();
    stop = true;
    queue.stop();
  };

  auto worker = [&] {
    while (!cancelled()) {
      const std::size_t i = next.fetch_add(1);
      if (i >= frames.size()) return;
      if (format == OutputFormat::Video && !queue.waitForRoom(i, cancelled)) return;
      try {
        testhost::FrameRequest request = base;
        request.currentTime = frames[i].time;
        testhost::FrameResult result = editor ? editorFrame(host, request)
                                       : options.gpu ? testhost::renderFrameOnGpu(host, request)
                                                     : host.renderFrame(request);
        if (result.err != PF_Err_NONE) {
          throw CliError("frame " + std::to_string(frames[i].number) + ": the effect failed (" +
                             errorText(result.err) + ")",
                         kExitRenderFailed);
        }
        if (const std::string failure = session.footageFailure(); !failure.empty()) throw CliError(failure);
        if (!result.rendered || result.render.output.empty()) {
          throw CliError("frame " + std::to_string(frames[i].number) + ": the effect produced no pixels",
                         kExitRenderFailed);
        }
        // The frame is the effect layer's image: an effect whose result is smaller than the
        // layer (its picture layer is smaller) leaves the rest transparent, as in a host.
        testhost::PixelBuffer image = testhost::layerImage(std::move(result));
        if (format == OutputFormat::Video) {
          queue.put(i, std::move(image));
          continue;
        }
        if (format == OutputFormat::Png) {
          writePng(framePath(options.output, frames[i].number), image, bits, pngCompression);
        } else {
          writeExr(framePath(options.output, frames[i].number), image);
        }
        // A written frame's world goes back to the host for the next frame.
        host.recycleOutput(std::move(image));
        ++finished;
        progress.frameDone();
      } catch (...) {
        fail();
      }
    }
  };
  // The encoder's side: frames in order to the encoder, which is started with the first frame's
  // size; the progress line counts the frames it has taken.
  auto encode = [&] {
    try {
      for (std::size_t i = 0; i < frames.size(); ++i) {
        std::optional<testhost::PixelBuffer> frame = queue.take(cancelled);
        if (!frame) return;
        if (!video) {
          const int width = frame->width();
          const int height = frame->height();
          video = std::make_unique<VideoWriter>(options.encoder, options.output, width, height, timing.fps(), encoding);
          if (const VideoSize stored = video->storedSize(); stored.width != width || stored.height != height) {
            printNote(err, options.output + ": the " + std::to_string(width) + "x" + std::to_string(height) +
                               " frames are padded with black to " + std::to_string(stored.width) + "x" +
                               std::to_string(stored.height) + ", the even size the video codec needs");
          }
        }
        video->write(*frame);
        host.recycleOutput(std::move(*frame));
        ++finished;
        progress.frameDone();
      }
    } catch (...) {
      fail();
    }
  };
  std::vector<std::thread> pool;
  if (format == OutputFormat::Video) {
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
    encode();
  } else {
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
  }
  for (std::thread& t : pool) t.join();
  // An interrupt also makes the encoder (in the same process group) quit, so failures that follow
  // it are its consequences.
  if (InterruptGuard::requested()) {
    throw CliError("interrupted after " + std::to_string(finished.load()) + " of " + std::to_string(frames.size()) +
                       " frames" + (format == OutputFormat::Video ? "; the video was not written" : ""),
                   InterruptGuard::exitStatus());
  }
  if (failure) std::rethrow_exception(failure);
  if (video) video->finish();
}

}  // namespace phosmira::cli
