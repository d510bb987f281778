// Music videos: the sound muxed into .mp4 and .mov in sync with the frames, alpha kept in ProRes
// 4444, the codec choice, whole sounds rendered by default, and the progress line.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cli/progress.h"
#include "cli_fixtures.h"

namespace phosmira::cli {
namespace {

std::string capture(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// ffprobe's streams of a file: codec_type -> the stream's fields.
std::map<std::string, nlohmann::json> streamsOf(const std::string& path) {
  const std::string json = capture("ffprobe -v error -count_frames -show_entries "
                                   "stream=codec_type,codec_name,profile,pix_fmt,duration,nb_read_frames,sample_rate "
                                   "-of json " + shellQuote(path));
  std::map<std::string, nlohmann::json> streams;
  const nlohmann::json doc = nlohmann::json::parse(json);
  for (const auto& s : doc["streams"]) streams[s["codec_type"].get<std::string>()] = s;
  return streams;
}

double number(const nlohmann::json& s, const char* key) { return std::stod(s[key].get<std::string>()); }

// Stereo silence with a full-scale burst from `burst` seconds on.
void writeBurstWav(const std::string& path, double seconds, double burst, int rate = 48000) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  std::vector<float> samples;
  for (int k = 0; k < static_cast<int>(seconds * rate); ++k) {
    const double t = static_cast<double>(k) / rate;
    const float v = t >= burst ? static_cast<float>(0.8 * std::sin(2 * M_PI * 440 * t)) : 0.0f;
    samples.push_back(v);
    samples.push_back(v);
  }
  sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size() / 2));
  sf_close(f);
}

// Seconds from the start of a file's sound to its first sample above half scale.
double firstLoudSecond(const std::string& path) {
  const std::string raw = capture("ffmpeg -v error -i " + shellQuote(path) + " -map 0:a:0 -ac 1 -ar 48000 -f f32le -");
  for (std::size_t i = 0; i + 4 <= raw.size(); i += 4) {
    float v;
    std::memcpy(&v, raw.data() + i, 4);
    if (std::fabs(v) > 0.5f) return static_cast<double>(i / 4) / 48000.0;
  }
  return -1.0;
}

TEST(MusicVideo, Mp4CarriesTheSoundOfTheRenderedRangeInSync) {
  ScratchDir dir;
  writeBurstWav(dir.file("song.wav"), 3.0, 0.9);
  // Frames 3 to 17 at 10 fps: 0.3 s to 1.8 s of the song.
  const ProgramRun r = runProgram(dir, {"render", "--audio", dir.file("song.wav"), "--size", "160x90", "--fps", "10",
                                        "--frames", "3-17", "-o", dir.file("clip.mp4")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"clip.mp4", "song.wav"}));  // no temporary files left
  auto streams = streamsOf(dir.file("clip.mp4"));
  ASSERT_EQ(streams.count("video"), 1u);
  ASSERT_EQ(streams.count("audio"), 1u);
  EXPECT_EQ(streams["video"]["nb_read_frames"], "15");
  EXPECT_NEAR(number(streams["video"], "duration"), 1.5, 1e-6);
  // AAC ends on whole blocks of 1024 samples.
  EXPECT_NEAR(number(streams["audio"], "duration"), 1.5, 1024.0 / 48000 + 1e-3);
  // The burst at 0.9 s of the song is 0.6 s into the video.
  EXPECT_NEAR(firstLoudSecond(dir.file("clip.mp4")), 0.6, 0.003);
}

TEST(MusicVideo, CodecsAndAlpha) {
  ScratchDir dir;
  struct Case {
    std::vector<std::string> extra;
    const char* name;
    const char* codec;
    const char* pixelFormatStart;
  };
  const Case cases[] = {
      // "Transparent" on in a .mov: ProRes 4444 with its alpha channel.
      {{"--set", "Transparent=on"}, "alpha.mov", "prores", "yuva444p"},
      {{}, "plain.mov", "h264", "yuv420p"},
      {{"--codec", "h265", "--crf", "30"}, "small.mp4", "hevc", "yuv420p"},
      {{"--codec", "prores"}, "edit.mov", "prores", "yuv422p10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"render", "--test-signal", "--size", "96x64", "--frames", "0-4", "-o", dir.file(c.name)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ProgramRun r = runProgram(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    auto streams = streamsOf(dir.file(c.name));
    EXPECT_EQ(streams["video"]["codec_name"], c.codec);
    EXPECT_EQ(streams["video"]["pix_fmt"].get<std::string>().rfind(c.pixelFormatStart, 0), 0u)
        << streams["video"]["pix_fmt"];
    EXPECT_EQ(streams["video"]["nb_read_frames"], "5");
  }
  EXPECT_EQ(streamsOf(dir.file("alpha.mov"))["video"]["profile"], "4444");
  // The alpha survives: the transparent background decodes as alpha 0, the trace as more.
  const std::string alpha = capture("ffmpeg -v error -i " + shellQuote(dir.file("alpha.mov")) +
                                    " -frames:v 1 -vf alphaextract -f rawvideo -pix_fmt gray -");
  ASSERT_EQ(alpha.size(), 96u * 64u);
  EXPECT_EQ(static_cast<unsigned char>(alpha[0]), 0);
  EXPECT_GT(static_cast<unsigned char>(*std::max_element(alpha.begin(), alpha.end(), [](char a, char b) {
              return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
            })),
            100);
}

TEST(MusicVideo, TheWholeSongRendersWithoutATimeOption) {
  ScratchDir dir;
  writeWav(dir.file("song.wav"), 1.05, 44100);
  ProgramRun r = runProgram(dir, {"render", "--audio", dir.file("song.wav"), "--size", "64x64", "--fps", "10", "-o",
                                  dir.file("seq/f_%02d.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");  // stderr is no terminal: no progress line
  // Frames 0 to 10 start within the song's 1.05 s.
  EXPECT_TRUE(std::filesystem::exists(dir.file("seq/f_10.png")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("seq/f_11.png")));
  // A single picture file still gets one frame, at 1 s.
  r = runProgram(dir, {"render", "--audio", dir.file("song.wav"), "--size", "64x64", "-o", dir.file("still.png")});
  ASSERT_EQ(r.status, 0) << r.err;
}

// The program on a pseudo-terminal: what the terminal showed.
std::string runOnTerminal(const std::vector<std::string>& args) {
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(PHOSMIRA_CLI_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(PHOSMIRA_CLI_PATH, argv.data());
    ::_exit(127);
  }
  std::string screen;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(master, buffer, sizeof buffer)) > 0) screen.append(buffer, static_cast<std::size_t>(n));
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return screen;
}

TEST(ProgressLine, ShowsFramesRateAndTimeLeftOnATerminalOnly) {
  EXPECT_EQ(progressLine(12, 300, 4.8), "rendered 12 of 300 frames (4 %), 2.5 frames/s, 1:55 left");
  EXPECT_EQ(progressLine(1, 10000, 1.0), "rendered 1 of 10000 frames (0 %), 1 frames/s, 2:46:39 left");
  EXPECT_EQ(progressLine(0, 5, 0.0), "rendered 0 of 5 frames (0 %)");
  EXPECT_EQ(progressLine(3, 6, 1.5, "encoded"), "encoded 3 of 6 frames (50 %), 2 frames/s, 0:02 left");

  ScratchDir dir;
  const std::vector<std::string> args{"render", "--test-signal", "--size", "64x64", "--frames", "0-3", "-o",
                                      dir.file("f_%04d.png")};
  const std::string shown = runOnTerminal(args);
  EXPECT_NE(shown.find("rendered 4 of 4 frames (100 %)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("frames/s"), std::string::npos) << shown;
  std::vector<std::string> quiet = args;
  quiet.push_back("--quiet");
  EXPECT_EQ(runOnTerminal(quiet), "");
  EXPECT_TRUE(std::filesystem::exists(dir.file("f_0003.png")));

  // A video's line counts the frames the encoder has taken.
  const std::string video = runOnTerminal({"render", "--test-signal", "--size", "64x64", "--frames", "0-3", "-o",
                                           dir.file("clip.mp4")});
  EXPECT_NE(video.find("encoded 4 of 4 frames (100 %)"), std::string::npos) << video;
}

}  // namespace
}  // namespace phosmira::cli
