/*
 * Exercises printToHost with a formatter that, like vsprintf, cannot know how large its buffer is.
 * The text therefore has to be formatted and cut to size before the formatter sees it, and the
 * tests record the format it is handed to prove that. They also cover a null record, null
 * callbacks and a null formatter, where the result is -1 and the buffer must keep its bytes.
 */
#include "host/host_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace phosmira {
namespace {

// A formatter that writes without a bound, as the host's does, and records what it was asked.
std::string gFormat;
std::string gWritten;
A_long unboundedSprintf(A_char* buffer, const A_char* format, ...) {
  gFormat = format;
  va_list args;
  va_start(args, format);
  const int n = std::vsprintf(buffer, format, args);
  va_end(args);
  gWritten = buffer;
  return n;
}

PF_UtilCallbacks utilsWith(A_long (*sprintfFn)(A_char*, const A_char*, ...)) {
  PF_UtilCallbacks utils;
  std::memset(&utils, 0, sizeof utils);
  utils.ansi.sprintf = sprintfFn;
  return utils;
}

TEST(PrintToHost, TheHostFormatterOnlyEverWritesWhatFitsTheBuffer) {
  PF_UtilCallbacks utils = utilsWith(unboundedSprintf);
  PF_InData in{};
  in.utils = &utils;
  struct {
    char buffer[8];
    char guard[8];
  } target;
  std::memset(&target, 'x', sizeof target);
  // Seven characters of "a long text and 12345" fit the 8-byte buffer beside the terminator. The
  // guard follows the buffer in the struct, so a longer write would change its x bytes.
  printToHost(&in, target.buffer, "%s and %d", "a long text", 12345);
  EXPECT_EQ(gFormat, "%s");  // no conversion of the host's can run past the text
  EXPECT_STREQ(target.buffer, "a long ");
  EXPECT_EQ(std::string(target.guard, sizeof target.guard), std::string(8, 'x'));

  printToHost(&in, target.buffer, "v%u.%u", 1u, 0u);
  EXPECT_STREQ(target.buffer, "v1.0");
}

TEST(PrintToHost, WithoutAFormatterTheBufferIsLeftAlone) {
  char buffer[4] = {'k', 'e', 'e', 'p'};
  EXPECT_EQ(printToHost(nullptr, buffer, "%s", "x"), -1);
  PF_InData in{};
  EXPECT_EQ(printToHost(&in, buffer, "%s", "x"), -1);
  PF_UtilCallbacks utils = utilsWith(nullptr);
  in.utils = &utils;
  EXPECT_EQ(printToHost(&in, buffer, "%s", "x"), -1);
  EXPECT_EQ(std::string(buffer, 4), "keep");
}

}  // namespace
}  // namespace phosmira
