// Who the effect is: the names, version and capability flags that global setup reports and the
// plug-in property list carries. Both read them from here, so they cannot disagree.
#pragma once

#include "platform/pf_effect.h"

namespace phosmira {

inline constexpr const char* kEffectName = "Phosmira";
inline constexpr const char* kEffectCategory = "Morvane";
// The stable identity under which projects store the effect; never changes between versions.
inline constexpr const char* kEffectMatchName = "MRVN Phosmira";
inline constexpr const char* kEffectDescription =
    "Draws the glowing trace of a vector display's electron beam.";
inline constexpr const char* kEffectSupportUrl = "https://phosmira.example/support";

inline constexpr A_u_long kVersionMajor = 1;
inline constexpr A_u_long kVersionMinor = 0;
inline constexpr A_u_long kVersionBugFix = 0;
inline constexpr A_u_long kVersionStage = PF_Stage_DEVELOP;
inline constexpr A_u_long kVersionBuild = 80;
inline constexpr A_u_long kEffectVersion =
    PF_VERSION(kVersionMajor, kVersionMinor, kVersionBugFix, kVersionStage, kVersionBuild);

// The output can change without a parameter change (the frame time drives the beam) and reads
// other times and layers; it reads audio; it renders 8-, 16- and 32-bit worlds through smart
// render only, possibly on the GPU in 32-bit float; it depends on masks no parameter references
// (the path source reads a layer's masks); renders may run on several threads at once; it mixes
// what it reads through other suites (layer choices, path geometry) into the frame's cache key.
inline constexpr PF_OutFlags kGlobalOutFlags =
    PF_OutFlag_WIDE_TIME_INPUT | PF_OutFlag_NON_PARAM_VARY | PF_OutFlag_PIX_INDEPENDENT |
    PF_OutFlag_I_USE_AUDIO | PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_SEND_UPDATE_PARAMS_UI;
inline constexpr PF_OutFlags2 kGlobalOutFlags2 =
    PF_OutFlag2_REVEALS_ZERO_ALPHA | PF_OutFlag2_SUPPORTS_SMART_RENDER |
    PF_OutFlag2_FLOAT_COLOR_AWARE | PF_OutFlag2_AUTOMATIC_WIDE_TIME_INPUT |
    PF_OutFlag2_DEPENDS_ON_UNREFERENCED_MASKS | PF_OutFlag2_I_MIX_GUID_DEPENDENCIES |
    PF_OutFlag2_SUPPORTS_GPU_RENDER_F32 | PF_OutFlag2_SUPPORTS_THREADED_RENDERING;

// Versions the property list declares: its own layout version and the effect API version the
// module is written against.
inline constexpr A_u_short kPropertyListVersionMajor = 2;
inline constexpr A_u_short kPropertyListVersionMinor = 0;
inline constexpr A_u_short kEffectApiVersionMajor = 13;
inline constexpr A_u_short kEffectApiVersionMinor = 29;

}  // namespace phosmira
