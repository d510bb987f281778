/*
 * Checks that a settings record starts zeroed, can be copied by value without sharing state with
 * its source, and is released through its own delete function.
 */
#include "records/frame_settings.h"

#include <gtest/gtest.h>

namespace phosmira {
namespace {

TEST(FrameSettings, CreatedZeroedWithEmptyLists) {
  FrameSettings* s = createFrameSettings();
  // Ends the test here on null, before the checks below dereference the pointer.
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->signalResolution, 0);
  EXPECT_FALSE(s->testSignal);
  EXPECT_EQ(s->brightness, 0.0f);
  EXPECT_TRUE(s->audioSamplesX.empty());
  EXPECT_TRUE(s->audioSamplesY.empty());
  EXPECT_TRUE(s->shapeOutlines.empty());
  EXPECT_TRUE(s->shapeAnchors.empty());
  phosmiraDeleteFrameSettings(s);
  // Passing null must be harmless.
  phosmiraDeleteFrameSettings(nullptr);
}

TEST(FrameSettings, DeepCopyIsIndependentOfTheHostsRecord) {
  FrameSettings* host = createFrameSettings();
  host->pictureLayerValid = true;
  host->audioSamplesX = {0.1f, 0.2f};
  host->shapeOutlines = {{{1, 2}, {3, 4}}};
  FrameSettings copy = copyFrameSettings(*host);
  copy.pictureLayerValid = false;  // a render whose picture checkout failed
  copy.audioSamplesX[0] = 9.0f;
  // The nested points need their own storage too, or the host's 1.0 would become 7.0.
  copy.shapeOutlines[0][0].x = 7.0f;
  EXPECT_TRUE(host->pictureLayerValid);
  EXPECT_EQ(host->audioSamplesX[0], 0.1f);
  EXPECT_EQ(host->shapeOutlines[0][0].x, 1.0f);
  // Copied after the first copy was changed, so one render's failed checkout must not carry over.
  FrameSettings second = copyFrameSettings(*host);
  EXPECT_TRUE(second.pictureLayerValid);
  phosmiraDeleteFrameSettings(host);
}

}  // namespace
}  // namespace phosmira
