// The interaction and utility callbacks and the basic suite of the reference host.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "testhost/frame_state.h"
#include "testhost/host_state.h"
#include "testhost/host_tables.h"

namespace phosmira::testhost::detail {
namespace {

// During PF_Cmd_RENDER a layer parameter's record carries the chosen layer's pixels (none: a world
// without data), kept until the command ends.
PF_Err layerParamWorld(HostState& h, RenderCommandCall& call, PF_ParamIndex index, double seconds, PF_ParamDef& def) {
  // The default layer choice lives inside u.ld together with the world fields, so it is saved
  // before the record is cleared and restored after each later overwrite of u.ld.
  const A_long dephault = def.u.ld.dephault;
  def.u.ld = PF_LayerDef{};
  def.u.ld.dephault = dephault;
  const Layer* layer = h.layerOfParam(index, seconds);
  // A parameter that names no layer, or a layer without pixels, is a success: the caller gets a
  // zeroed world whose data is null.
  if (!layer || !layerHasPixels(*layer)) return PF_Err_NONE;
  try {
    auto world = std::make_unique<PixelBuffer>(rowsReversed(
        inPixelFormat(layerPixelsAt(*layer, layerSize(*layer, h.comp), seconds, call.request, call.layerDepth),
                      call.layerFormat),
        call.layerRowsUp));
    // The world points into the PixelBuffer, not into the unique_ptr, so moving the pointer into
    // call.layerWorlds below leaves the address in def valid until the command's worlds are
    // dropped.
    def.u.ld = worldFacing(*world, call.layerRowsUp);
    def.u.ld.dephault = dephault;
    std::lock_guard lock(h.mutex);
    h.worldFormats[def.u.ld.data] = call.layerFormat;
    call.layerWorlds.push_back(std::move(world));
  } catch (const std::bad_alloc&) {
    // Exceptions become error codes here because the caller is effect code behind a plain function
    // table. The caller's record is still untouched then, since checkoutParam passes a local copy
    // as def. This handler must precede the general one, as bad_alloc is itself a std::exception.
    return PF_Err_OUT_OF_MEMORY;
  } catch (const std::exception&) {
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  return PF_Err_NONE;
}

// Builds the parameter's record in a local copy and hands it over only once nothing can fail any
// more. A failed checkout therefore leaves *param alone, is not counted, and needs no check-in.
PF_Err checkoutParam(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time, A_long,
                     A_u_long time_scale, PF_ParamDef* param) {
  CallContext* c = contextOf(effect_ref);
  if (!c) return PF_Err_BAD_CALLBACK_PARAM;
  HostState& h = *c->host;
  if (const A_Err err = h.enter("checkout_param")) return err;
  if (!param || time_scale == 0) return PF_Err_BAD_CALLBACK_PARAM;
  if (index < 0 || static_cast<std::size_t>(index) >= h.declared.size()) return PF_Err_INVALID_INDEX;
  // Times are ticks over a scale: what_time 45 with time_scale 30 gives 1.5 seconds of layer time.
  const double seconds = static_cast<double>(what_time) / time_scale;
  PF_ParamDef def = h.recordAt(index, seconds);
  // Layer pixels are attached only while a PF_Cmd_RENDER is in progress; in other commands a layer
  // parameter returns the bare record from recordAt.
  if (c->renderCommand && def.param_type == PF_Param_LAYER) {
    if (const PF_Err err = layerParamWorld(h, *c->renderCommand, index, seconds, def)) return err;
  }
  *param = def;
  // The lock is taken this late because layerParamWorld locks the same non-recursive mutex;
  // holding it across that call would deadlock.
  std::lock_guard lock(h.mutex);
  ++h.paramsCheckedOut;
  return PF_Err_NONE;
}

PF_Err checkinParam(PF_ProgPtr effect_ref, PF_ParamDef* param) {
  CallContext* c = contextOf(effect_ref);
  if (!c) return PF_Err_BAD_CALLBACK_PARAM;
  HostState& h = *c->host;
  A_Err deferred = A_Err_NONE;
  if (const A_Err err = h.enterGiveBack("checkin_param", deferred)) return err;
  if (!param) return PF_Err_BAD_CALLBACK_PARAM;
  std::lock_guard lock(h.mutex);
  // Check-ins are matched by count alone, not by record. One more check-in than checkouts is
  // refused, and the count never drops below zero.
  if (h.paramsCheckedOut == 0) return PF_Err_BAD_CALLBACK_PARAM;
  --h.paramsCheckedOut;
  return deferred;
}

// The user's interrupt, as Faults::abortFromPoll asks for it.
PF_Err abortPoll(PF_ProgPtr effect_ref) {
  CallContext* c = contextOf(effect_ref);
  if (!c) return PF_Err_BAD_CALLBACK_PARAM;
  HostState& h = *c->host;
  if (const A_Err err = h.enter("abort")) return err;
  std::lock_guard lock(h.mutex);
  // Polls count from 1. With abortFromPoll 3, polls 1 and 2 return no error, and the third and
  // every later one cancel; 0 turns the interrupt off.
  const int poll = ++h.abortPolls;
  return h.faults.abortFromPoll > 0 && poll >= h.faults.abortFromPoll ? PF_Interrupt_CANCEL : PF_Err_NONE;
}

// Appends one parameter to h.declared, whose order gives the indices that checkoutParam and the
// stream suite accept later. Only PF_Cmd_PARAMS_SETUP may call it.
PF_Err addParam(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDef* def) {
  CallContext* c = contextOf(effect_ref);
  if (!c) return PF_Err_BAD_CALLBACK_PARAM;
  HostState& h = *c->host;
  if (const A_Err err = h.enter("add_param")) return err;
  if (c->cmd != PF_Cmd_PARAMS_SETUP || !def) return PF_Err_BAD_CALLBACK_PARAM;
  // Parameters can only be appended: -1 means the next place, and an explicit index must equal it.
  // With the input layer alone declared, 1 and -1 are accepted. Other negative values turn into
  // huge unsigned numbers and are refused.
  if (index != -1 && static_cast<std::size_t>(index) != h.declared.size()) {
    return PF_Err_INVALID_INDEX;
  }
  switch (def->param_type) {
    case PF_Param_LAYER:
    case PF_Param_SLIDER:
    case PF_Param_CHECKBOX:
    case PF_Param_POPUP:
    case PF_Param_FLOAT_SLIDER:
      break;
    default:
      return PF_Err_UNRECOGNIZED_PARAM_TYPE;
  }
  PF_ParamDef copy = *def;
  // Ends the name inside the record whatever the effect left in the last place, so later readers
  // cannot run past it.
  copy.name[PF_MAX_EFFECT_PARAM_NAME_LEN] = '\0';
  // The host keeps its own copies of the texts a record points to.
  if (copy.param_type == PF_Param_CHECKBOX) {
    // texts is a deque because appending to it never moves existing strings. In a vector, growth
    // could move them and leave earlier records with dangling c_str() pointers. A null text is
    // stored as an empty one.
    h.texts.emplace_back(copy.u.bd.u.nameptr ? copy.u.bd.u.nameptr : "");
    copy.u.bd.u.nameptr = h.texts.back().c_str();
  } else if (copy.param_type == PF_Param_POPUP) {
    h.texts.emplace_back(copy.u.pd.u.namesptr ? copy.u.pd.u.namesptr : "");
    copy.u.pd.u.namesptr = h.texts.back().c_str();
  }
  h.declared.push_back(copy);
  return PF_Err_NONE;
}

// The host's formatter writes without a bound, as the host's does. Into the return_msg of a
// command in progress on this thread, a text that would not fit is counted as an overflow (and
// cut, so that the reference host itself stays sound); other buffers are written as asked.
A_long ansiSprintf(A_char* buffer, const A_char* format, ...) {
  if (!buffer || !format) return 0;
  va_list args;
  va_start(args, format);
  va_list measure;
  // Measuring consumes the argument list, so it works on a copy and args stays usable for the real
  // write below.
  va_copy(measure, args);
  const int n = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  int written = 0;
  // The sprintf slot receives no effect_ref, so the buffer itself is compared with the return_msg
  // of each open context on this thread, innermost first. This also finds the message of an
  // interrupted outer command.
  CallContext* c = currentContext();
  while (c && c->out.return_msg != buffer) c = c->previous;
  if (c && n >= 0) {
    // n leaves out the terminating zero, so a length equal to the buffer size is already too long:
    // in a 256-byte buffer 255 characters fit and 256 overflow.
    if (static_cast<std::size_t>(n) >= sizeof c->out.return_msg) {
      std::lock_guard lock(c->host->mutex);
      ++c->host->textOverflows;
    }
    written = std::vsnprintf(buffer, sizeof c->out.return_msg, format, args);
  } else {
    written = std::vsprintf(buffer, format, args);
  }
  va_end(args);
  return written;
}

// Each version of a suite is counted separately: "PF World Suite" version 2 becomes "PF World
// Suite#2".
std::string suiteKey(const A_char* name, A_long version) {
  return std::string(name) + "#" + std::to_string(version);
}

A_Err acquireSuite(const A_char* name, A_long version, const void** suite) {
  HostState* h = currentHost();
  if (!h) return A_Err_GENERIC;
  if (const A_Err err = h->enter("AcquireSuite")) return err;
  if (!name || !suite) return A_Err_PARAMETER;
  const void* table = findSuiteOf(h->app, name, version);
  // missingSuites holds bare names, so a listed suite is refused in every version.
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
  A_Err deferred = A_Err_NONE;
  if (const A_Err err = h->enterGiveBack("ReleaseSuite", deferred)) return err;
  if (!name) return A_Err_PARAMETER;
  std::lock_guard lock(h->mutex);
  // operator[] creates a zero entry for a suite never acquired, so that case and one release too
  // many are both caught by the same test. Entries stay in the map at zero, so readers must look
  // at the count, not at whether the key exists.
  int& held = h->heldSuites[suiteKey(name, version)];
  if (held == 0) {
    ++h->badReleases;
    return A_Err_PARAMETER;
  }
  --held;
  ++h->suitesReleased;
  return deferred;
}

}  // namespace

// One table, built on first use, serves every host; the callbacks defined here find their host
// through effect_ref.
const PF_InteractCallbacks& interactCallbacks() {
  static const PF_InteractCallbacks callbacks = [] {
    auto cb = patterned<PF_InteractCallbacks>();
    cb.checkout_param = checkoutParam;
    cb.checkin_param = checkinParam;
    cb.add_param = addParam;
    cb.abort = abortPoll;
    cb.checkout_layer_audio = checkoutLayerAudio;
    cb.checkin_layer_audio = checkinLayerAudio;
    cb.get_audio_data = getAudioData;
    return cb;
  }();
  return callbacks;
}

PF_UtilCallbacks* utilCallbacks() {
  static PF_UtilCallbacks utils = [] {
    auto u = patterned<PF_UtilCallbacks>();
    u.ansi.sprintf = ansiSprintf;
    return u;
  }();
  return &utils;
}

SPBasicSuite* basicSuite() {
  static SuiteTable<SPBasicSuite> basic([] {
    auto s = patterned<SPBasicSuite>();
    s.AcquireSuite = acquireSuite;
    s.ReleaseSuite = releaseSuite;
    return s;
  }());
  // The cast only removes the const that table() adds; basic itself is not a const object.
  return static_cast<SPBasicSuite*>(const_cast<void*>(basic.table()));
}

}  // namespace phosmira::testhost::detail
