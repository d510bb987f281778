// --set NAME=VALUE and --set INDEX=VALUE: which declared parameter a setting names and the value
// it stores, checked against the parameter's declaration.
#pragma once

#include <string>
#include <vector>

#include "platform/host_api.h"

namespace phosmira::cli {

struct ParamSetting {
  PF_ParamIndex index = 0;
  double value = 0.0;  // as the host stores it: a number, 0/1, a choice from 1, or a layer id
};

// What a layer parameter's value may name besides "none".
struct LayerChoices {
  AEGP_LayerIDVal input = 0;  // the layer the effect is applied to ("input")
};

// Resolves one setting against the declared parameters (entry 0 is the input layer). NAME is a
// parameter name, matched exactly or else ignoring case; a name several parameters carry is
// refused with their indices. VALUE: float sliders take a finite number within the valid range,
// integer sliders a whole number within it, checkboxes on/off, true/false or 1/0, popups a
// choice number, layers "none" or "input". Throws CliError naming the cause.
ParamSetting resolveSetting(const std::string& text, const std::vector<PF_ParamDef>& params,
                            const LayerChoices& layers = {});

// Type name as the params listing shows it ("float slider", "checkbox", ...).
std::string paramTypeName(PF_ParamType type);

}  // namespace phosmira::cli
