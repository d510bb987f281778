// The one place where exceptions end: every command body runs inside runGuarded, so no C++
// exception ever crosses EffectMain into the host.
#pragma once

#include <new>

#include "platform/pf_basic.h"

namespace phosmira {

// Runs a command body returning PF_Err. An integer error thrown inside (a missing host suite,
// see SuiteAccess) becomes the command's result; a thrown 0 would report failure as success and
// becomes PF_Err_INTERNAL_STRUCT_DAMAGED. Memory exhaustion becomes PF_Err_OUT_OF_MEMORY, and
// anything else PF_Err_INTERNAL_STRUCT_DAMAGED.
template <class Body>
PF_Err runGuarded(Body&& body) noexcept {
  try {
    return body();
  } catch (PF_Err err) {
    return err != PF_Err_NONE ? err : PF_Err_INTERNAL_STRUCT_DAMAGED;
  } catch (const std::bad_alloc&) {
    return PF_Err_OUT_OF_MEMORY;
  } catch (...) {
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
}

}  // namespace phosmira
