/*
 * Loads a shared library, finds the effect's exported entry point in it and keeps both for the
 * lifetime of the object. Construction ends either with a callable entry point or with an
 * exception after the library handle has been given back.
 */
#include "testhost/effect_module.h"

#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace phosmira::testhost {

EffectModule::EffectModule(const std::string& path) : path_(path) {
#if defined(_WIN32)
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) throw std::runtime_error("cannot load effect module " + path);
  handle_ = module;
  // Through void (*)(), the generic function pointer type, which the compiler accepts as a cast
  // between unrelated function types.
  entry_ = reinterpret_cast<PF_EffectMainFunc>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, PF_EFFECT_ENTRY_POINT)));
#else
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    throw std::runtime_error("cannot load effect module " + path + ": " + (why ? why : "?"));
  }
  entry_ = reinterpret_cast<PF_EffectMainFunc>(dlsym(handle_, PF_EFFECT_ENTRY_POINT));
#endif
  if (!entry_) {
    // The destructor does not run for an object whose constructor throws, so the handle is
    // released by hand before the exception leaves.
    unload();
    throw std::runtime_error("effect module " + path + " exports no " + PF_EFFECT_ENTRY_POINT);
  }
}

EffectModule::~EffectModule() { unload(); }

void EffectModule::unload() {
  if (!handle_) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
  // Clearing the handle makes a second unload return early instead of releasing twice.
  handle_ = nullptr;
}

}  // namespace phosmira::testhost
