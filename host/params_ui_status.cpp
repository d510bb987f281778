#include "host/commands.h"

namespace phosmira {

// Placeholder until the signal status line lands: answers success and changes no parameter UI.
PF_Err updateParamsUi(PF_InData*, PF_OutData*, PF_ParamDef*[]) { return PF_Err_NONE; }

}  // namespace phosmira
