#include "host/suite_access.h"

#include <cstring>

namespace phosmira {

SuiteAccess::SuiteAccess(const PF_InData* in_data) noexcept
    : basic_(in_data ? in_data->pica_basicP : nullptr) {}

SuiteAccess::~SuiteAccess() {
  // Newest first, the reverse of acquisition.
  while (count_ > 0) {
    const Held& h = held_[--count_];
    if (basic_->ReleaseSuite) basic_->ReleaseSuite(h.name, h.version);
  }
}

const void* SuiteAccess::acquire(const char* name, A_long version) {
  for (std::size_t i = 0; i < count_; ++i) {
    if (held_[i].version == version && std::strcmp(held_[i].name, name) == 0) return held_[i].suite;
  }
  if (!basic_ || !basic_->AcquireSuite || count_ == held_.size()) return nullptr;
  const void* suite = nullptr;
  const A_Err err = basic_->AcquireSuite(name, version, &suite);
  stopIfInterrupted(err);
  if (err != A_Err_NONE) return nullptr;
  if (!suite) {
    // Acquired but unusable: hand it back at once so the host's count stays balanced.
    if (basic_->ReleaseSuite) basic_->ReleaseSuite(name, version);
    return nullptr;
  }
  held_[count_++] = Held{name, version, suite};
  return suite;
}

}  // namespace phosmira
