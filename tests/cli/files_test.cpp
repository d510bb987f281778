// Pictures, sounds and analysis rasters in and out: round trips, damaged files, and files that a
// failed write leaves as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "cli/analysis_files.h"
#include "cli/atomic_file.h"
#include "cli/audio_file.h"
#include "cli/cli_error.h"
#include "cli/png_io.h"
#include "cli_fixtures.h"

namespace phosmira::cli {
namespace {

using testhost::PixelBuffer;

// Every channel value of a small world, so that rounding anywhere shows.
PixelBuffer gradient(int depth, bool opaque) {
  PixelBuffer b(37, 5, depth);
  for (A_long y = 0; y < b.height(); ++y) {
    for (A_long x = 0; x < b.width(); ++x) {
      // The divisor is the last index, so v runs from exactly 0 at the first pixel to 1 at the
      // last: (36 + 37 * 4) / 184 = 1.
      const float v = static_cast<float>(x + 37 * y) / (37 * 5 - 1);
      // PF_PixelFloat takes alpha first, then red, green and blue. The translucent variant goes
      // from alpha 1 down to 0.5 and so never reaches zero.
      b.set(x, y, PF_PixelFloat{opaque ? 1.0f : 1.0f - v * 0.5f, v, 1.0f - v, v * v});
    }
  }
  return b;
}

TEST(PngFiles, EightAndSixteenBitRoundTrips) {
  ScratchDir dir;
  for (int depth : {8, 16}) {
    for (bool opaque : {true, false}) {
      SCOPED_TRACE(testing::Message() << depth << (opaque ? " opaque" : " with alpha"));
      const PixelBuffer world = gradient(depth, opaque);
      // All four combinations reuse one path, so each later write also has to replace an existing
      // picture.
      const std::string path = dir.file("p.png");
      writePng(path, world, depth);
      const PixelBuffer back = readPicture(path);
      EXPECT_EQ(back.depth(), depth);
      // Compared byte for byte with no tolerance, so a value off by a single step fails.
      EXPECT_EQ(back.bytes(), world.bytes());
    }
  }
  // Float worlds are clamped into 16-bit files.
  PixelBuffer hot(2, 1, 32);
  // Red 2 must come back as 1 and green -1 as 0, while blue is in range and only picks up 16-bit
  // rounding.
  hot.set(0, 0, PF_PixelFloat{1.0f, 2.0f, -1.0f, 0.5f});
  // NaN has no nearest value in range; the file must hold 0 for it.
  hot.set(1, 0, PF_PixelFloat{1.0f, NAN, 1.0f, 0.25f});
  writePng(dir.file("f.png"), hot, 16);
  const PixelBuffer back = readPicture(dir.file("f.png"));
  EXPECT_FLOAT_EQ(back.get(0, 0).red, 1.0f);
  EXPECT_FLOAT_EQ(back.get(0, 0).green, 0.0f);
  EXPECT_NEAR(back.get(0, 0).blue, 0.5f, 1e-4f);
  EXPECT_FLOAT_EQ(back.get(1, 0).red, 0.0f);
}

TEST(PngFiles, MissingAndDamagedFilesAreRefusedByName) {
  ScratchDir dir;
  const std::string good = dir.file("good.png");
  writeDrawing(good, 64, 32);
  const std::string bytes = readText(good);
  writeText(dir.file("truncated.png"), bytes.substr(0, bytes.size() / 2));
  std::string flipped = bytes;
  // XOR with a non-zero mask is certain to change the byte while the length stays the same, so
  // this case differs from the truncated one.
  flipped[bytes.size() / 2] = static_cast<char>(flipped[bytes.size() / 2] ^ 0x55);
  writeText(dir.file("corrupt.png"), flipped);
  writeText(dir.file("text.png"), "not a picture at all");
  writeText(dir.file("empty.png"), "");
  for (const char* name : {"missing.png", "truncated.png", "corrupt.png", "text.png", "empty.png"}) {
    SCOPED_TRACE(name);
    // Caught by hand instead of with EXPECT_THROW, because the message must name the file and the
    // exit status is checked too.
    try {
      readPicture(dir.file(name));
      ADD_FAILURE() << "accepted";
    } catch (const CliError& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
      EXPECT_EQ(e.exitStatus(), kExitBadInput);
    }
  }
}

TEST(PngFiles, AFailedWriteLeavesTheOldFileAndNoTemporaryFiles) {
  ScratchDir dir;
  const std::string path = dir.file("keep.png");
  writeText(path, "old contents");
  // The callback fails after writing some bytes, and its own CliError has to reach the caller.
  EXPECT_THROW(writeFileAtomically(path, [](std::FILE* f) {
                 std::fputs("half", f);
                 throw CliError("disk full");
               }),
               CliError);
  EXPECT_EQ(readText(path), "old contents");
  // names() lists every entry of the folder, so a leftover temporary file would show here. This
  // has to run before the next write adds the folder a.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"keep.png"});
  // Missing folders are created; a folder in the way is refused.
  writePng(dir.file("a/b/c.png"), gradient(8, true), 8);
  EXPECT_EQ(readPicture(dir.file("a/b/c.png")).width(), 37);
  // Relies on the write above having created a as a folder.
  EXPECT_THROW(writePng(dir.file("a"), gradient(8, true), 8), CliError);
}

TEST(AudioFiles, SamplesRatesAndDamage) {
  ScratchDir dir;
  const std::string wav = dir.file("tone.wav");
  writeWav(wav, 0.5, 22050, 0.5);
  const testhost::AudioFootage f = readAudioFile(wav);
  EXPECT_EQ(f.sampleRate, 22050.0);
  EXPECT_EQ(f.channels, 2);
  // 0.5 s * 22050 Hz = 11025 frames, each counted once for both channels.
  EXPECT_EQ(f.frames(), 11025);
  // Samples are interleaved, so index 200 is the first channel of frame 100. The tolerance leaves
  // room for the 16-bit step of about 3e-5.
  EXPECT_NEAR(f.samples[2 * 100], 0.5 * std::sin(2 * M_PI * 180 * 100 / 22050.0), 1e-4);

  const std::string bytes = readText(wav);
  // Twenty bytes cover just the 12-byte RIFF header and one 8-byte chunk header, with no samples.
  writeText(dir.file("header.wav"), bytes.substr(0, 20));
  writeText(dir.file("noise.wav"), std::string(4000, '\x7f'));
  writeText(dir.file("empty.wav"), "");
  for (const char* name : {"missing.wav", "header.wav", "noise.wav", "empty.wav"}) {
    SCOPED_TRACE(name);
    try {
      readAudioFile(dir.file(name));
      ADD_FAILURE() << "accepted";
    } catch (const CliError& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
}

TEST(AnalysisFiles, PfmRowsRunBottomUpAndMasksAreStretched) {
  ScratchDir dir;
  // Passed top row first: 1 2 3 above 4 5 6.
  writePfm(dir.file("l.pfm"), {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}, 3, 2);
  const std::string pfm = readText(dir.file("l.pfm"));
  // The negative scale marks little-endian floats in PFM.
  const std::string header = "Pf\n3 2\n-1.0\n";
  ASSERT_EQ(pfm.size(), header.size() + 6 * 4);
  EXPECT_EQ(pfm.substr(0, header.size()), header);
  float first;
  std::memcpy(&first, pfm.data() + header.size(), 4);
  EXPECT_EQ(first, 4.0f);  // the bottom row comes first

  writePgm(dir.file("m.pgm"), {0, 1, 1, 0}, 2, 2);
  // The length is explicit because the pixels contain zero bytes: 11 header bytes + 4 pixels = 15.
  // Without it the string would end at the first zero. Mask value 1 is written as 255.
  EXPECT_EQ(readText(dir.file("m.pgm")), std::string("P5\n2 2\n255\n\x00\xff\xff\x00", 15));
  // One value cannot fill 2 x 2 pixels, so the size mismatch is refused.
  EXPECT_THROW(writePfm(dir.file("bad.pfm"), {1.0f}, 2, 2), CliError);
}

}  // namespace
}  // namespace phosmira::cli
