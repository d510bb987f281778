// The user's interrupt. A host callback that returns PF_Interrupt_CANCEL means the user stopped the
// frame: the command stops at once and returns it, instead of drawing on without what the call
// would have given (the host would cache such a frame). Thrown as the integer error, which
// EffectMain returns; everything held is given back by the holders' destructors on the way out.
#pragma once

#include "platform/host_api.h"

namespace phosmira {

// Stops the command when err is the user's interrupt.
inline void stopIfInterrupted(A_long err) {
  if (err == PF_Interrupt_CANCEL) throw PF_Err{PF_Interrupt_CANCEL};
}

// Asks the host whether the user interrupted the frame (its abort callback) and stops the command
// with the host's answer when it is not 0. Called between the long stages of a frame.
inline void pollAbort(const PF_InData* in_data) {
  if (!in_data || !in_data->inter.abort) return;
  if (const PF_Err err = in_data->inter.abort(in_data->effect_ref)) throw PF_Err{err};
}

}  // namespace phosmira
