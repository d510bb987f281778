// The editing application's pixel formats and the suite through which an effect declares which
// of them it renders and reads the format of the worlds it is handed. The suite shares its name
// with the compositing host's own pixel format suite (version 2, another record); the version
// tells them apart.
#pragma once

#include "platform/pf_basic.h"

// Four-character codes, first character lowest. Channels are unpremultiplied (straight alpha).
using PrPixelFormat = A_long;
enum : PrPixelFormat {
  PrPixelFormat_BGRA_4444_8u = 1634887522,         // 4 bytes: B, G, R, A; white 255
  PrPixelFormat_BGRA_4444_16u = 1634887490,        // 8 bytes: B, G, R, A; white 32768
  PrPixelFormat_BGRA_4444_32f = 1634879298,        // 16 bytes: B, G, R, A floats; white 1.0
  PrPixelFormat_BGRA_4444_32f_Linear = 1281443650,  // as above, linear light
  PrPixelFormat_ARGB_4444_8u = 1650946657,         // the compositing host's 8-bit layout
  PrPixelFormat_VUYA_4444_8u = 1635349878,
  PrPixelFormat_VUYA_4444_32f = 1635341654,
  PrPixelFormat_Invalid = 1717854562,
};

struct PF_PixelFormatSuite1 {
  static constexpr const char* kSuiteName = "PF Pixel Format Suite";
  static constexpr A_long kSuiteVersion = 1;
  static constexpr int kSlotCount = 8;

  // Adds a format the effect renders, in order of preference (called at global setup).
  PF_Err (*AddSupportedPixelFormat)(PF_ProgPtr effect_ref, PrPixelFormat pixel_format);
  // Forgets every format added so far.
  PF_Err (*ClearSupportedPixelFormats)(PF_ProgPtr effect_ref);
  void* NewWorldOfPixelFormat;
  void* DisposeWorld;
  // The format of a world handed to the effect.
  PF_Err (*GetPixelFormat)(PF_EffectWorld* world, PrPixelFormat* pixel_format);
};

// The editing application's utility suite; only its last function is used.
struct PF_UtilitySuite4 {
  static constexpr const char* kSuiteName = "PF Utility Suite";
  static constexpr A_long kSuiteVersion = 4;
  static constexpr int kSlotCount = 13;

  void* GetFilterInstanceID;
  void* GetMediaTimecode;
  void* GetClipSpeed;
  void* GetClipDuration;
  void* GetClipStart;
  void* GetUnscaledClipDuration;
  void* GetUnscaledClipStart;
  void* GetTrackItemStart;
  void* GetMediaFieldType;
  void* GetMediaFrameRate;
  void* GetContainingTimelineID;
  void* GetClipName;
  // Asks for layers checked out as parameters in the render's pixel format instead of 8-bit ARGB
  // (called at global setup).
  PF_Err (*EffectWantsCheckedOutFramesToMatchRenderPixelFormat)(PF_ProgPtr effect_ref);
};
