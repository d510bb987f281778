// The module's one exported function: the host calls it with a command selector and its records.
#pragma once

#include "platform/host_api.h"

#if defined(_WIN32)
#define PHOSMIRA_EXPORT __declspec(dllexport)
#else
#define PHOSMIRA_EXPORT __attribute__((visibility("default")))
#endif

// params: entry 0 is the effect's input layer, entries 1 to 41 the declared parameters.
// output: the output world of the non-smart render commands, which this effect does not answer.
// extra: the command's extra record, or null. Never throws: every failure is a PF_Err.
extern "C" PHOSMIRA_EXPORT PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                             PF_ParamDef* params[], PF_LayerDef* output,
                                             void* extra);
