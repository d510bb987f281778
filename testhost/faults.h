// Failures the reference host produces on request, so that every failure path of the effect can
// be driven from a test. Set them between commands.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>

#include "platform/pf_basic.h"
#include "platform/pr_pixel_formats.h"

namespace phosmira::testhost {

struct CallFailure {
  A_Err error = A_Err_GENERIC;
  int succeedFirst = 0;  // calls that still succeed before the failures start
};

// How the host delivers checked-out audio when it does not deliver what was asked for; fields
// left at their defaults are as requested. The data always matches the layout reported.
struct AudioDelivery {
  A_long channels = 0;        // delivered channel count (1..256)
  A_long bytesPerSample = 0;  // delivered sample size (up to 8; sizes other than 1, 2, 4 as zeros)
  A_long format = -1;         // delivered sample format
  A_long frames = -1;         // reported frame count, at most what was rendered
  bool nullData = false;      // get_audio_data succeeds without a sample pointer
  bool windowWithError = false;  // a failing checkout_layer_audio still hands out its window
};

// Fails one host call by its place in the order of calls: the k-th call the effect makes of any
// callback or suite function, AcquireSuite and ReleaseSuite included, counted from the last
// ReferenceHost::resetHostCalls() (1 = the first). A call that gives something back (a check-in,
// a disposal, a suite release) still takes the object back before it reports the error, so the
// effect must not give it back again.
struct CountedCallFailure {
  int call = 0;  // 0: no call fails
  A_Err error = A_Err_GENERIC;
};

// A failing checkout_layer_pixels: its error and whether the host still hands out a world.
struct PixelsFailure {
  A_Err error = A_Err_GENERIC;
  bool withWorld = false;
};

struct Faults {
  // Suite names AcquireSuite refuses, whatever the version.
  std::set<std::string> missingSuites;
  // Callbacks and suite functions, by their name ("add_param", "AEGP_GetNewStreamValue"), that
  // return an error.
  std::map<std::string, CallFailure> failingCalls;

  // Pre-render layer checkouts of (parameter index, checkout id) fail with the error.
  std::map<std::pair<A_long, A_long>, A_Err> failingLayerCheckouts;
  // Render pixel checkouts under these checkout ids fail (error 0 with no world: succeed
  // without pixels).
  std::map<A_long, PixelsFailure> failingLayerPixels;
  bool noOutputWorld = false;      // checkout_output succeeds without a world
  bool dropPreRenderData = false;  // renders receive no pre-render data
  // Editing application: PF_Cmd_RENDER worlds handed in this format (4 or 16 bytes a pixel)
  // whatever the effect registered, as a host with a format the effect does not render would.
  PrPixelFormat unregisteredPixelFormat = 0;
  AudioDelivery audioDelivery;
  CountedCallFailure countedCall;
  // The abort callback answers PF_Interrupt_CANCEL from this poll on (1 = the first poll of each
  // command counted from the last ReferenceHost::resetHostCalls()); 0: it never does.
  int abortFromPoll = 0;

  void failLayerCheckout(A_long index, A_long checkoutId, A_Err error = A_Err_GENERIC) {
    failingLayerCheckouts[{index, checkoutId}] = error;
  }
  void missSuite(const std::string& name) { missingSuites.insert(name); }
  void failCall(const std::string& name, A_Err error = A_Err_GENERIC, int succeedFirst = 0) {
    failingCalls[name] = CallFailure{error, succeedFirst};
  }
  void failCallNumber(int call, A_Err error = A_Err_GENERIC) { countedCall = {call, error}; }
  void clear() {
    *this = Faults{};
  }
};

}  // namespace phosmira::testhost
