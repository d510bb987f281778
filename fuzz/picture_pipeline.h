// What the effect does with a picture before the beam: sampling its luminance straight to the
// analysis raster, then the edge map, tracers and signal assembly of a picture-only frame. Shared
// by the fuzz targets of picture files and raw pixel worlds.
#pragma once

#include <cstdint>

#include "assembly/signal_assembly.h"
#include "sources/picture_sampling.h"
#include "tests/common/default_settings.h"

namespace phosmira::fuzz {

inline AssembledSignal tracePicture(const PF_EffectWorld* world, int32_t frameWidth, int32_t frameHeight) {
  FrameSettings s = testing::defaultFrameSettings(frameWidth, frameHeight);
  s.pictureLayerValid = true;
  s.pictureCheckoutId = 2;
  s.signalSource = 1;
  // A small analysis raster and short traces keep each input fast; the stages behave alike at
  // any size.
  s.analysisMaxSize = 128;
  s.signalResolution = 256;
  s.stepsPerLoop = 512;
  return assembleSignal(sampleAnalysisLuminance(world, true, frameWidth, frameHeight, s), s, frameWidth, frameHeight);
}

}  // namespace phosmira::fuzz
