// Failures the reference host produces on request, so that every failure path of the effect can
// be driven from a test. Set them between commands.
#pragma once

#include <map>
#include <set>
#include <string>

#include "platform/pf_basic.h"

namespace phosmira::testhost {

struct CallFailure {
  A_Err error = A_Err_GENERIC;
  int succeedFirst = 0;  // calls that still succeed before the failures start
};

struct Faults {
  // Suite names AcquireSuite refuses, whatever the version.
  std::set<std::string> missingSuites;
  // Callbacks and suite functions, by their name ("add_param", "AEGP_GetNewStreamValue"), that
  // return an error.
  std::map<std::string, CallFailure> failingCalls;

  void missSuite(const std::string& name) { missingSuites.insert(name); }
  void failCall(const std::string& name, A_Err error = A_Err_GENERIC, int succeedFirst = 0) {
    failingCalls[name] = CallFailure{error, succeedFirst};
  }
  void clear() {
    missingSuites.clear();
    failingCalls.clear();
  }
};

}  // namespace phosmira::testhost
