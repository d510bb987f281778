#include "host/commands.h"

namespace phosmira {

// Placeholder until the CUDA frame render lands: answers success and draws nothing.
PF_Err smartRenderGpu(PF_InData*, PF_OutData*, PF_SmartRenderExtra*) { return PF_Err_NONE; }

}  // namespace phosmira
