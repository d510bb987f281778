// A loaded effect module and its entry point.
#pragma once

#include <string>

#include "platform/pf_effect.h"

namespace phosmira::testhost {

class EffectModule {
 public:
  // Loads the module and resolves its entry point; throws std::runtime_error when either fails.
  explicit EffectModule(const std::string& path);
  ~EffectModule();
  EffectModule(const EffectModule&) = delete;
  EffectModule& operator=(const EffectModule&) = delete;

  PF_EffectMainFunc entry() const { return entry_; }
  const std::string& path() const { return path_; }

 private:
  void unload();

  std::string path_;
  void* handle_ = nullptr;
  PF_EffectMainFunc entry_ = nullptr;
};

}  // namespace phosmira::testhost
