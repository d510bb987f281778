/*
 * Checks packed frames from copy to comparison. A small generated frame is laid out as a padded
 * world, copied back, written, read and matched byte for byte, and broken files must be refused
 * with an error. The comparison tests take float frames, alter chosen channels and pass the
 * measured difference on to the tolerance check. Nearly every expected number follows from the
 * generated pattern, so a change to it shifts the expectations too.
 */
#include "winhost/frame_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>

namespace phosmira::winhost {
namespace {

std::string tempPath(const std::string& name) {
  return ::testing::TempDir() + "phosmira_frame_" + name;
}

// A 3 x 2 frame of the given depth whose channels are all different.
FrameImage sample(int bits) {
  FrameImage f;
  f.width = 3;
  f.height = 2;
  f.bitsPerChannel = bits;
  const std::size_t n = f.channelCount();
  for (std::size_t i = 0; i < n; ++i) {
    if (bits == 8) {
      // The last of the 24 values is 10 * 23 = 230, which still fits a byte, so no two channels
      // wrap to the same value.
      f.data.push_back(static_cast<uint8_t>(10 * i));
    } else if (bits == 16) {
      const uint16_t v = static_cast<uint16_t>(1000 * i);
      // Low byte first, as the file format wants: 1000 is 0x03E8 and is stored as E8 03.
      f.data.insert(f.data.end(), {uint8_t(v), uint8_t(v >> 8)});
    } else {
      // Runs from -1.0 to 4.75, so values below 0 and above 1 are covered; steps of 0.25 are exact
      // in binary, which lets tests compare with equality.
      const float v = 0.25f * static_cast<float>(i) - 1.0f;
      uint8_t b[4];
      std::memcpy(b, &v, 4);
      f.data.insert(f.data.end(), b, b + 4);
    }
  }
  return f;
}

// Takes a channel index, not a byte offset, and suits 32-bit frames only, since it steps 4 bytes
// per channel.
void setFloat(FrameImage& f, std::size_t i, float v) { std::memcpy(f.data.data() + 4 * i, &v, 4); }

TEST(FrameFile, PaddedWorldsRoundTripThroughTheFileInEveryDepth) {
  for (int bits : {8, 16, 32}) {
    SCOPED_TRACE(bits);
    const FrameImage expected = sample(bits);
    // The same pixels in a world whose rows carry 5 bytes of padding filled with garbage.
    const std::size_t row = expected.data.size() / 2;
    // A packed row is 12, 24 or 48 bytes by depth. If a copy picked up padding or used the wrong
    // stride, 0xEE bytes would land in the result and break the equality below.
    std::vector<uint8_t> padded(2 * (row + 5), 0xEE);
    for (int y = 0; y < 2; ++y) {
      std::memcpy(padded.data() + y * (row + 5), expected.data.data() + y * row, row);
    }
    PF_EffectWorld world{};
    world.data = padded.data();
    world.width = 3;
    world.height = 2;
    world.rowbytes = static_cast<A_long>(row + 5);
    const FrameImage fromWorld = frameFromWorld(world, bits);
    EXPECT_EQ(fromWorld.data, expected.data);

    std::string error;
    const std::string path = tempPath("roundtrip_" + std::to_string(bits));
    ASSERT_TRUE(writeFrameFile(path, fromWorld, error)) << error;
    const auto back = readFrameFile(path, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->width, 3);
    EXPECT_EQ(back->height, 2);
    EXPECT_EQ(back->bitsPerChannel, bits);
    EXPECT_EQ(back->data, expected.data);
    // Index 5 is the red channel of the second pixel: 10 * 5, 1000 * 5 and 0.25 * 5 - 1.
    EXPECT_EQ(back->channel(5), bits == 8 ? 50.0 : bits == 16 ? 5000.0 : 0.25);
  }
}

TEST(FrameFile, MalformedFilesAreRefused) {
  const std::string pixels(3 * 2 * 4, 'x');  // exactly a 3 x 2 frame at 8 bits
  struct Case {
    const char* name;
    std::string content;
  };
  // Cases with a wrong header carry a plausible body where they can, so that the header check has
  // to catch them; the truncated and trailing cases are one byte off, at 23 and 25 instead of 24.
  for (const Case& c : {Case{"other format", "P6 3 2 255\n" + pixels},
                        Case{"truncated", "PHOSMIRA-FRAME 3 2 8\n" + pixels.substr(1)},
                        Case{"trailing bytes", "PHOSMIRA-FRAME 3 2 8\n" + pixels + "y"},
                        Case{"depth", "PHOSMIRA-FRAME 3 2 12\n" + pixels},
                        Case{"zero width", "PHOSMIRA-FRAME 0 2 8\n"},
                        Case{"negative height", "PHOSMIRA-FRAME 3 -2 8\n" + pixels},
                        Case{"absurd size", "PHOSMIRA-FRAME 100000 100000 32\n" + pixels},
                        Case{"header only", "PHOSMIRA-FRAME 3"}}) {
    SCOPED_TRACE(c.name);
    const std::string path = tempPath("bad");
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before the read; opening it also empties what the previous case left under the same name.
    std::ofstream(path, std::ios::binary) << c.content;
    std::string error;
    EXPECT_FALSE(readFrameFile(path, error));
    EXPECT_FALSE(error.empty());
  }
  std::string error;
  EXPECT_FALSE(readFrameFile(tempPath("does_not_exist"), error));
}

TEST(FrameCompare, CountsValuesOverTheToleranceAndHonoursTheHardLimit) {
  const FrameImage a = sample(32);
  FrameImage b = a;
  setFloat(b, 1, a.channel(1) + 0.002f);   // within 0.01
  setFloat(b, 7, a.channel(7) + 0.05f);    // over 0.01
  setFloat(b, 20, a.channel(20) - 0.02f);  // over 0.01
  const FrameDifference d = compareFrames(a, b, 0.01);
  ASSERT_TRUE(d.sameShape);
  EXPECT_EQ(d.values, 24u);
  EXPECT_EQ(d.valuesOver, 2u);
  EXPECT_EQ(d.firstOver, 7u);
  // The altered value was rounded to float, so 0.05 is met only approximately.
  EXPECT_NEAR(d.maxDifference, 0.05, 1e-6);

  struct Case {
    FrameTolerance tolerance;
    bool within;
  };
  // Two of 24 values are over, so a fraction of 2/24 just passes and 1/24 fails. The third case
  // allows every value to be over, yet fails because 0.05 exceeds its hard limit of 0.04.
  for (const Case& c : {Case{{0.01, 2.0 / 24, 0.1}, true}, Case{{0.01, 1.0 / 24, 0.1}, false},
                        Case{{0.01, 1.0, 0.04}, false}}) {
    EXPECT_EQ(withinTolerance(d, c.tolerance), c.within)
        << c.tolerance.fraction << " " << c.tolerance.hardLimit;
  }
  const FrameDifference same = compareFrames(a, a, 0.0);
  EXPECT_EQ(same.valuesOver, 0u);
  EXPECT_TRUE(withinTolerance(same, {}));
}

TEST(FrameCompare, NonFiniteValuesAndShapeMismatchesDoNotPass) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  FrameImage a = sample(32);
  FrameImage b = a;
  setFloat(a, 3, nan);
  setFloat(b, 3, nan);
  setFloat(a, 4, inf);
  setFloat(b, 4, inf);
  EXPECT_TRUE(withinTolerance(compareFrames(a, b, 0.0), {}));  // same NaN and infinity agree

  setFloat(b, 3, 0.0f);
  // A fraction of 1.0 and a huge hard limit would let finite differences of this size through, so
  // the refusal has to come from the infinite difference given to a NaN facing a number.
  EXPECT_FALSE(withinTolerance(compareFrames(a, b, 0.5), {0.5, 1.0, 1e30}));
  setFloat(b, 3, nan);
  setFloat(b, 4, -inf);
  EXPECT_FALSE(withinTolerance(compareFrames(a, b, 0.5), {0.5, 1.0, 1e30}));

  // At 2 x 3 the frame still has 24 channels and the same bytes, so only the comparison of width
  // and height can tell the two apart.
  FrameImage wider = sample(32);
  wider.width = 2;
  wider.height = 3;
  EXPECT_FALSE(compareFrames(sample(32), wider, 0.0).sameShape);
  EXPECT_FALSE(withinTolerance(compareFrames(sample(32), sample(8), 1e9), {1e9, 1.0, 1e9}));
}

}  // namespace
}  // namespace phosmira::winhost
