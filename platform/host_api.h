// Every declaration of the host effect API.
#pragma once

#include "platform/aegp_suites.h"
#include "platform/pf_audio.h"
#include "platform/pf_basic.h"
#include "platform/pf_effect.h"
#include "platform/pf_gpu.h"
#include "platform/pf_params.h"
#include "platform/pf_smart_render.h"
#include "platform/pf_suites.h"
#include "platform/pr_pixel_formats.h"
