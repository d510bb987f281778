// Which application hosts the effect. The editing application loads effects of this API too, but
// offers no AEGP suite (no layer lookup, masks or shape paths, no plug-in registration), no layer
// audio and no smart or GPU commands; it renders through PF_Cmd_RENDER.
#pragma once

#include "platform/host_api.h"

namespace phosmira {

inline constexpr A_long kPremiereApplId = PF_FourCC("PrMr");

inline bool hostIsPremiere(const PF_InData* in_data) {
  return in_data != nullptr && in_data->appl_id == kPremiereApplId;
}

// The one check before any use of the AEGP suites or of layer audio.
inline bool hostOffersLayerServices(const PF_InData* in_data) {
  return in_data != nullptr && !hostIsPremiere(in_data);
}

}  // namespace phosmira
