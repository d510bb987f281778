// Scratch folders, input files and runs of the phosmira program for the command-line tests.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_main.h"
#include "cli/picture_file.h"
#include "cli/png_io.h"
#include "testhost/procedural_pictures.h"

namespace phosmira::cli {

// A fresh folder under the test temp dir, removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::path(::testing::TempDir()) /
            ("phosmira_" + std::string(info ? info->name() : "test") + "_" +
             std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::filesystem::path path_;
};

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A line drawing of the given size and depth as a PNG.
inline void writeDrawing(const std::string& path, A_long width, A_long height, int bits = 8) {
  writePng(path, testhost::lineDrawingPicture(width, height, bits), bits);
}

// A 16-bit stereo WAV of seconds at rate: a 3:2 Lissajous figure at the given amplitude.
inline void writeWav(const std::string& path, double seconds, int rate = 44100, double amplitude = 0.5) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  std::vector<float> samples;
  const auto frames = static_cast<int>(seconds * rate);
  for (int k = 0; k < frames; ++k) {
    const double t = static_cast<double>(k) / rate;
    samples.push_back(static_cast<float>(amplitude * std::sin(2 * M_PI * 180 * t)));
    samples.push_back(static_cast<float>(amplitude * std::sin(2 * M_PI * 120 * t + 0.5)));
  }
  sf_writef_float(f, samples.data(), frames);
  sf_close(f);
}

// What a run printed and returned.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

// The program in-process, with its arguments (without the program name).
inline ProgramRun runInProcess(std::vector<std::string> args) {
  args.insert(args.begin(), "phosmira");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  ProgramRun run;
  run.status = runCli(static_cast<int>(argv.size()), argv.data(), out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

inline std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The built program, its output and error streams captured in files of dir.
inline ProgramRun runProgram(const ScratchDir& dir, const std::vector<std::string>& args) {
  std::string command = shellQuote(PHOSMIRA_CLI_PATH);
  for (const std::string& a : args) {
    command += ' ';
    command += shellQuote(a);
  }
  const std::string out = dir.file(".stdout");
  const std::string err = dir.file(".stderr");
  command.append(" >").append(shellQuote(out)).append(" 2>").append(shellQuote(err));
  ProgramRun run;
  const int raw = std::system(command.c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = readText(out);
  run.err = readText(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return run;
}

// The green light of a frame: its sum and its green-weighted centre.
struct GreenSpread {
  double total = 0.0;
  double x = 0.0;
  double y = 0.0;
};

inline GreenSpread spreadOf(const testhost::PixelBuffer& b) {
  GreenSpread s;
  for (A_long y = 0; y < b.height(); ++y) {
    for (A_long x = 0; x < b.width(); ++x) {
      const double g = b.get(x, y).green;
      s.total += g;
      s.x += g * x;
      s.y += g * y;
    }
  }
  if (s.total > 0.0) {
    s.x /= s.total;
    s.y /= s.total;
  }
  return s;
}

inline int lineCount(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

}  // namespace phosmira::cli
