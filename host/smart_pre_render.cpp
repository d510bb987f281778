#include "host/commands.h"

namespace phosmira {

// Placeholder until frame preparation lands: answers success and hands the host no frame data.
PF_Err smartPreRender(PF_InData*, PF_OutData*, PF_PreRenderExtra*) { return PF_Err_NONE; }

}  // namespace phosmira
