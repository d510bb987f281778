#include "cli/video_output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "cli/child_process.h"
#include "cli/cli_error.h"
#include "cli/frame_options.h"

namespace phosmira::cli {
namespace {

std::atomic<unsigned> gVideoCounter{0};

// Bytes the pipe to the encoder holds when the system allows (its usual limit for a user).
constexpr int kPipeBytes = 1 << 20;

// Bytes of the encoder's messages kept for the report of a failure.
constexpr std::size_t kKeptEncoderText = 8192;

// The first line of the encoder's messages, without the "[component @ 0x...] " prefix ffmpeg
// puts before some of them; empty when it wrote nothing.
std::string firstEncoderMessage(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (const std::size_t close = line.find("] "); !line.empty() && line[0] == '[' && close != std::string::npos) {
      std::string component = line.substr(1, close - 1);
      component = component.substr(0, component.find(" @"));
      line = component + ": " + line.substr(close + 2);
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) return line;
  }
  return {};
}

std::string formatRate(double fps) {
  std::ostringstream s;
  s.precision(10);
  s << fps;
  return s.str();
}

}  // namespace

VideoEncoding chooseVideoEncoding(const std::string& output, const std::string& codec, std::optional<int> crf,
                                  bool transparent) {
  const std::string ext = extensionOf(output);
  const bool mov = ext == ".mov";
  VideoEncoding encoding;
  if (codec.empty()) {
    encoding.codec = mov && transparent ? VideoCodec::ProRes : VideoCodec::H264;
  } else if (codec == "h264") {
    encoding.codec = VideoCodec::H264;
  } else if (codec == "h265") {
    encoding.codec = VideoCodec::H265;
  } else if (codec == "prores") {
    encoding.codec = VideoCodec::ProRes;
  } else {
    throw CliError("unknown codec \"" + codec + "\" (use h264, h265 or prores)");
  }
  if (encoding.codec == VideoCodec::ProRes && !mov) {
    throw CliError("cannot write " + output + ": ProRes video goes into a .mov file");
  }
  if (crf) {
    if (encoding.codec == VideoCodec::ProRes) throw CliError("--crf applies to h264 and h265, not to prores");
    if (*crf < 0 || *crf > 51) throw CliError("bad crf " + std::to_string(*crf) + " (use 0 to 51)");
  }
  encoding.crf = crf;
  encoding.alpha = encoding.codec == VideoCodec::ProRes && transparent;
  return encoding;
}

VideoSize storableSize(const VideoEncoding& encoding, int width, int height) {
  auto even = [](int v) { return v + (v & 1); };
  switch (encoding.codec) {
    case VideoCodec::H264:
    case VideoCodec::H265:
      return {even(width), even(height)};
    case VideoCodec::ProRes:
      return encoding.alpha ? VideoSize{width, height} : VideoSize{even(width), height};
  }
  return {width, height};
}

EncoderPixels encoderPixels(const VideoEncoding& encoding) {
  // 4:2:0 video is converted here; ProRes keeps full chroma or alpha, which the encoder converts.
  return encoding.codec == VideoCodec::ProRes ? EncoderPixels::Argb : EncoderPixels::Yuv420;
}

VideoSize sentSize(const VideoEncoding& encoding, int width, int height) {
  // YUV frames are sent at the stored size already; ARGB frames are padded by the encoder.
  return encoderPixels(encoding) == EncoderPixels::Yuv420 ? storableSize(encoding, width, height)
                                                          : VideoSize{width, height};
}

std::vector<std::string> encoderArguments(const std::string& program, int width, int height, double fps,
                                          const std::string& output, const VideoEncoding& encoding) {
  const EncoderPixels pixels = encoderPixels(encoding);
  const VideoSize stored = storableSize(encoding, width, height);
  const VideoSize sent = sentSize(encoding, width, height);
  std::vector<std::string> args{program, "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                "-f", "rawvideo", "-pix_fmt", encoderPixelFormat(pixels),
                                "-s", std::to_string(sent.width) + "x" + std::to_string(sent.height),
                                "-r", formatRate(fps), "-i", "pipe:0"};
  if (!encoding.audioFile.empty()) {
    args.insert(args.end(), {"-i", "file:" + encoding.audioFile, "-map", "0:v:0", "-map", "1:a:0"});
  }
  if (stored.width != sent.width || stored.height != sent.height) {
    args.insert(args.end(), {"-vf", "pad=" + std::to_string(stored.width) + ":" + std::to_string(stored.height) +
                                        ":0:0:color=black"});
  }
  // yuv420p is the pixel format players accept everywhere; ProRes keeps full chroma, and alpha
  // in its 4444 profile.
  switch (encoding.codec) {
    case VideoCodec::H264:
      args.insert(args.end(), {"-c:v", "libx264", "-preset", kH264Preset, "-pix_fmt", "yuv420p"});
      break;
    case VideoCodec::H265:
      args.insert(args.end(), {"-c:v", "libx265", "-x265-params", "log-level=error", "-tag:v", "hvc1",
                               "-pix_fmt", "yuv420p"});
      break;
    case VideoCodec::ProRes:
      if (encoding.alpha) {
        args.insert(args.end(), {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"});
      } else {
        args.insert(args.end(), {"-c:v", "prores_ks", "-profile:v", "3", "-pix_fmt", "yuv422p10le"});
      }
      break;
  }
  if (encoding.crf) {
    args.insert(args.end(), {"-crf", std::to_string(*encoding.crf)});
  } else if (encoding.codec == VideoCodec::H264) {
    args.insert(args.end(), {"-crf", std::to_string(kH264DefaultCrf)});
  }
  if (!encoding.audioFile.empty()) {
    // AAC in .mp4; uncompressed 24-bit PCM in .mov, which editors take without decoding.
    if (extensionOf(output) == ".mov") {
      args.insert(args.end(), {"-c:a", "pcm_s24le"});
    } else {
      args.insert(args.end(), {"-c:a", "aac", "-b:a", "320k"});
    }
  }
  args.push_back("file:" + output);
  return args;
}

VideoWriter::VideoWriter(const std::string& program, const std::string& path, int width, int height, double fps,
                         const VideoEncoding& encoding)
    : pixels_(encoderPixels(encoding)), path_(path), width_(width), height_(height) {
  stored_ = storableSize(encoding, width, height);
  sent_ = sentSize(encoding, width, height);
  buffer_.resize(encodedFrameBytes(pixels_, sent_.width, sent_.height));
  namespace fs = std::filesystem;
  const std::string executable = requireProgram(program, "cannot write " + path + ": video output");
  const fs::path target = fs::absolute(fs::path(path));
  std::error_code ec;
  if (!fs::exists(target.parent_path(), ec)) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) throw CliError("cannot create directory " + target.parent_path().string() + ": " + ec.message());
  }
  if (fs::is_directory(target, ec)) throw CliError("cannot write " + path + ": it is a directory");
  // The temporary name keeps the extension: it chooses the container.
  std::string name(".");
  name += target.stem().string();
  name += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(gVideoCounter.fetch_add(1));
  name += target.extension().string();
  temporary_ = (target.parent_path() / name).string();
  registered_ = std::make_unique<RegisteredTemporaryFile>(temporary_);

  // A write to an encoder that quit must fail with EPIPE instead of ending this process.
  ::signal(SIGPIPE, SIG_IGN);
  pid_ = spawnWithPipe(executable, encoderArguments(program, width, height, fps, temporary_, encoding),
                       PipeTo::ChildInput, pipe_, &errorPipe_);
  // A larger pipe lets a frame go over in fewer turns of the two processes (the system may
  // refuse; the default size works too).
  ::fcntl(pipe_, F_SETPIPE_SZ, kPipeBytes);
  errorReader_ = std::thread([this] {
    char buffer[4096];
    while (true) {
      const ssize_t n = ::read(errorPipe_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::lock_guard lock(errorMutex_);
      if (errorText_.size() < kKeptEncoderText) errorText_.append(buffer, static_cast<std::size_t>(n));
    }
  });
}

VideoWriter::~VideoWriter() {
  if (pid_ > 0) ::kill(pid_, SIGTERM);
  stop();
  if (!temporary_.empty()) std::remove(temporary_.c_str());
}

CliError VideoWriter::encoderFailure(const std::string& detail) const {
  std::string line;
  {
    std::lock_guard lock(errorMutex_);
    line = firstEncoderMessage(errorText_);
  }
  // The encoder names the file it writes, which is the temporary one; the user knows the target.
  if (!temporary_.empty()) {
    for (const std::string& name : {"file:" + temporary_, temporary_}) {
      for (std::size_t at = line.find(name); at != std::string::npos; at = line.find(name, at + path_.size())) {
        line.replace(at, name.size(), path_);
      }
    }
  }
  return CliError("cannot write " + path_ + ": the video encoder failed" + (line.empty() ? detail : " (" + line + ")"));
}

void VideoWriter::write(const testhost::PixelBuffer& frame) {
  if (frame.width() != width_ || frame.height() != height_) {
    throw CliError("cannot write " + path_ + ": frames of different sizes");
  }
  packFrame(frame, pixels_, sent_.width, sent_.height, buffer_.data());
  const std::vector<uint8_t>& bytes = buffer_;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(pipe_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      stop();
      throw encoderFailure(" (it stopped reading the frames)");
    }
    done += static_cast<std::size_t>(n);
  }
}

void VideoWriter::finish() {
  const int status = stop();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw encoderFailure(WIFEXITED(status) ? " (exit status " + std::to_string(WEXITSTATUS(status)) + ")"
                                           : std::string());
  }
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    throw CliError("cannot write " + path_ + ": " + std::strerror(errno));
  }
  temporary_.clear();
  registered_.reset();
}

int VideoWriter::stop() {
  // Closing the pipe is the end of input: the encoder finishes the file and exits.
  if (pipe_ >= 0) ::close(pipe_);
  pipe_ = -1;
  const int status = waitForExit(pid_);
  pid_ = -1;
  // Its messages end when it does.
  if (errorReader_.joinable()) errorReader_.join();
  if (errorPipe_ >= 0) ::close(errorPipe_);
  errorPipe_ = -1;
  return status;
}

}  // namespace phosmira::cli
