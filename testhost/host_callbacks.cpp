// The interaction and utility callbacks and the basic suite of the reference host.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "testhost/host_state.h"

namespace phosmira::testhost::detail {
namespace {

PF_Err checkoutParam(PF_EffectRef effect_ref, PF_ParamIndex index, A_long what_time, A_long,
                     A_u_long time_scale, PF_ParamDef* param) {
  CallContext* c = contextOf(effect_ref);
  if (!c) return PF_Err_BAD_CALLBACK_PARAM;
  HostState& h = *c->host;
  if (const A_Err err = h.enter("checkout_param")) return err;
  if (!param || time_scale == 0) return PF_Err_BAD_CALLBACK_PARAM;
  if (index < 0 || static_cast<std::size_t>(index) >= h.declared.size()) return PF_Err_INVALID_INDEX;
  *param = h.recordAt(index, static_cast<double>(what_time) / time_scale);
  std::lock_guard lock(h.mutex);
  ++h.paramsCheckedOut;
  return PF_Err_NONE;
}

PF_Err checkinParam(PF_EffectRef effect_ref, PF_ParamDef* param) {
  CallContext* c = contextOf(effect_ref);
  if (!c) return PF_Err_BAD_CALLBACK_PARAM;
  HostState& h = *c->host;
  if (const A_Err err = h.enter("checkin_param")) return err;
  if (!param) return PF_Err_BAD_CALLBACK_PARAM;
  std::lock_guard lock(h.mutex);
  if (h.paramsCheckedOut == 0) return PF_Err_BAD_CALLBACK_PARAM;
  --h.paramsCheckedOut;
  return PF_Err_NONE;
}

PF_Err addParam(PF_EffectRef effect_ref, PF_ParamIndex index, const PF_ParamDef* def) {
  CallContext* c = contextOf(effect_ref);
  if (!c) return PF_Err_BAD_CALLBACK_PARAM;
  HostState& h = *c->host;
  if (const A_Err err = h.enter("add_param")) return err;
  if (c->cmd != PF_Cmd_PARAMS_SETUP || !def) return PF_Err_BAD_CALLBACK_PARAM;
  if (index != -1 && static_cast<std::size_t>(index) != h.declared.size()) {
    return PF_Err_INVALID_INDEX;
  }
  if (def->param_type < PF_Param_LAYER || def->param_type > PF_Param_FLOAT_SLIDER) {
    return PF_Err_UNRECOGNIZED_PARAM_TYPE;
  }
  PF_ParamDef copy = *def;
  copy.name[PF_MAX_EFFECT_PARAM_NAME_LEN] = '\0';
  // The host keeps its own copies of the texts a record points to.
  if (copy.param_type == PF_Param_CHECKBOX) {
    h.texts.emplace_back(copy.u.checkbox.label ? copy.u.checkbox.label : "");
    copy.u.checkbox.label = h.texts.back().c_str();
  } else if (copy.param_type == PF_Param_POPUP) {
    h.texts.emplace_back(copy.u.popup.choices ? copy.u.popup.choices : "");
    copy.u.popup.choices = h.texts.back().c_str();
  } else if (copy.param_type == PF_Param_LAYER) {
    copy.u.layer.world = nullptr;
  }
  h.declared.push_back(copy);
  return PF_Err_NONE;
}

A_long ansiSnprintf(A_char* buffer, A_u_long buffer_size, const A_char* format, ...) {
  if (!buffer || buffer_size == 0 || !format) return 0;
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, buffer_size, format, args);
  va_end(args);
  if (n < 0) {
    buffer[0] = '\0';
    return 0;
  }
  return static_cast<A_long>(static_cast<A_u_long>(n) < buffer_size ? n : buffer_size - 1);
}

std::string suiteKey(const A_char* name, A_long version) {
  return std::string(name) + "#" + std::to_string(version);
}

A_Err acquireSuite(const A_char* name, A_long version, const void** suite) {
  HostState* h = currentHost();
  if (!h) return A_Err_GENERIC;
  if (!name || !suite) return A_Err_PARAMETER;
  const void* table = findSuite(name, version);
  if (!table || h->faults.missingSuites.count(name)) return A_Err_MISSING_SUITE;
  std::lock_guard lock(h->mutex);
  ++h->heldSuites[suiteKey(name, version)];
  ++h->suitesAcquired;
  *suite = table;
  return A_Err_NONE;
}

A_Err releaseSuite(const A_char* name, A_long version) {
  HostState* h = currentHost();
  if (!h) return A_Err_GENERIC;
  if (!name) return A_Err_PARAMETER;
  std::lock_guard lock(h->mutex);
  int& held = h->heldSuites[suiteKey(name, version)];
  if (held == 0) {
    ++h->badReleases;
    return A_Err_PARAMETER;
  }
  --held;
  ++h->suitesReleased;
  return A_Err_NONE;
}

}  // namespace

const PF_InteractCallbacks& interactCallbacks() {
  static const PF_InteractCallbacks callbacks{checkoutParam,      checkinParam,
                                              addParam,           checkoutLayerAudio,
                                              checkinLayerAudio,  getAudioData};
  return callbacks;
}

const PF_UtilCallbacks& utilCallbacks() {
  static const PF_UtilCallbacks utils{ansiSnprintf};
  return utils;
}

const PF_BasicSuite& basicSuite() {
  static const PF_BasicSuite basic{acquireSuite, releaseSuite};
  return basic;
}

}  // namespace phosmira::testhost::detail
