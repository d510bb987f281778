/*
 * Feeds hand-made lookups to the property list check and counts the problems it reports, so no
 * module file is needed and the cases run on any system.
 */
#include "winhost/pipl_resource.h"

#include <gtest/gtest.h>

namespace phosmira::winhost {
namespace {

TEST(PiplProblems, OnlyOneResourceWithTheExpectedIdLanguageAndBytesPasses) {
  const std::vector<uint8_t> bytes{1, 0, 0, 0, 0, 0, 2, 0, 0, 0};
  std::vector<uint8_t> changed = bytes;
  changed[6] = 3;
  std::vector<uint8_t> longer = bytes;
  longer.insert(longer.end(), {0, 0});
  const PiplResource good{16000, 1033, bytes};
  struct Case {
    const char* name;
    PiplLookup lookup;
    std::size_t problems;
  };
  for (const Case& c : {
           // A second language gives two problems, the count and the language 1031. An unreadable
           // module also gives two, its error and the count of zero. The shorter and longer lists
           // agree over their common bytes, so only their size is reported.
           Case{"exact", {true, "", {good}}, 0},
           Case{"missing", {true, "", {}}, 1},
           Case{"second language", {true, "", {good, {16000, 1031, bytes}}}, 2},
           Case{"other id", {true, "", {{16001, 1033, bytes}}}, 1},
           Case{"other language", {true, "", {{16000, 0, bytes}}}, 1},
           Case{"changed byte", {true, "", {{16000, 1033, changed}}}, 1},
           Case{"shorter", {true, "", {{16000, 1033, {1, 0, 0}}}}, 1},
           Case{"longer with the same start", {true, "", {{16000, 1033, longer}}}, 1},
           Case{"unreadable module", {true, "cannot open", {}}, 2},
       }) {
    SCOPED_TRACE(c.name);
    const auto problems = piplProblems(c.lookup, 16000, 1033, bytes);
    EXPECT_EQ(problems.size(), c.problems);
  }
}

}  // namespace
}  // namespace phosmira::winhost
