// --set resolution against the parameters the module declares.
#include "cli/param_setting.h"

#include <gtest/gtest.h>

#include "cli/cli_error.h"
#include "testhost/reference_host.h"

namespace phosmira::cli {
namespace {

// Gives each test its own host with the module's real parameter list, so names, indices and ranges
// in the tables below are checked against what the module declares. A change to those declarations
// can therefore break these tables.
class ParamSettingTest : public ::testing::Test {
 protected:
  // Global setup runs before the parameters are asked for. A failed ASSERT in SetUp keeps the test
  // body from running, so no setting is resolved against an incomplete list.
  void SetUp() override {
    ASSERT_EQ(host.globalSetup().err, PF_Err_NONE);
    ASSERT_EQ(host.paramsSetup().err, PF_Err_NONE);
  }
  // The error line a setting is refused with, or "" when it is accepted.
  std::string refusal(const std::string& text) {
    // Only CliError is caught; another exception type escapes and fails the test. The exit status
    // is checked here, so it holds for every refusal in the table.
    try {
      resolveSetting(text, host.params(), LayerChoices{1});
    } catch (const CliError& e) {
      EXPECT_EQ(e.exitStatus(), kExitBadInput);
      return e.what();
    }
    // An accepted setting yields the empty string, which contains none of the expected causes, so
    // a setting wrongly accepted still fails the caller's search.
    return "";
  }
  testhost::ReferenceHost host{PHOSMIRA_MODULE_PATH};
};

TEST_F(ParamSettingTest, AcceptedSettings) {
  struct Case {
    const char* text;
    PF_ParamIndex index;
    double value;
  };
  // The left side is a name, matched without regard to case or to spaces around the equals sign,
  // or a parameter index. Values are stored as numbers whatever their kind: on and TRUE become 1,
  // off becomes 0, none becomes 0 and input becomes 1 here.
  for (const Case& c : {Case{"Brightness=5", 16, 5.0}, Case{"brightness = 2.5", 16, 2.5},
                        Case{"3=2", 3, 2.0}, Case{"6=32", 6, 32.0}, Case{"Test signal=on", 1, 1.0},
                        Case{"Test signal=TRUE", 1, 1.0}, Case{"1=0", 1, 0.0}, Case{"Transparent=off", 41, 0.0},
                        Case{"Signal resolution=4000", 10, 4000.0}, Case{"Signal Source=2", 38, 2.0},
                        Case{"Audio signal=none", 5, 0.0}, Case{"Picture signal=input", 2, 1.0},
                        Case{"Beam width=0.1", 15, 0.1}}) {
    SCOPED_TRACE(c.text);
    const ParamSetting s = resolveSetting(c.text, host.params(), LayerChoices{1});
    // Comparing the index as well as the value shows that the name reached the intended parameter,
    // since several parameters could hold the same value.
    EXPECT_EQ(s.index, c.index);
    EXPECT_DOUBLE_EQ(s.value, c.value);
  }
}

TEST_F(ParamSettingTest, RefusedSettingsNameTheCause) {
  struct Case {
    const char* text;
    const char* cause;
  };
  // Gain is shared by parameters 3, 6 and 8, so the name alone is ambiguous and the message lists
  // the indices to use instead. Near misses get a suggestion, by a swapped letter (Gian) or by a
  // word of a longer name (Glow), while Zoom resembles nothing and gets the pointer to the
  // listing. Indices 0 and 42 lie just outside the range 1 to 41, and 25 is just above the upper
  // limit of 24.
  for (const Case& c : {Case{"Gain=2", "indices 3, 6 and 8"},
                        Case{"Zoom=1", "unknown parameter \"Zoom\" (see phosmira params)"},
                        Case{"Glow=1", "unknown parameter \"Glow\" (did you mean \"Beam Glow Width\"? see"},
                        Case{"Brigthness=1", "unknown parameter \"Brigthness\" (did you mean \"Brightness\"? see"},
                        Case{"beam with=1", "did you mean \"Beam width\"?"},
                        Case{"Softness=1", "did you mean \"Beam Softness\"?"},
                        Case{"Gian=1", "did you mean \"Gain\"?"},
                        Case{"9=on", "\"Signal status: OK\" (index 9) shows the effect's status and cannot be set"},
                        Case{"42=1", "no parameter with index 42"},
                        Case{"0=1", "no parameter with index 0"},
                        Case{"Brightness=abc", "expected a number"},
                        Case{"Brightness=", "expected a number"},
                        Case{"Brightness=nan", "expected a number"},
                        Case{"Brightness=inf", "expected a number"},
                        Case{"Brightness=25", "outside 0 to 24"},
                        Case{"Signal resolution=2.5", "whole number"},
                        Case{"Signal resolution=1", "outside 2 to 32000"},
                        Case{"Test signal=maybe", "on/off"},
                        Case{"Signal Source=4", "from 1 to 3"},
                        Case{"Signal Source=x", "from 1 to 3"},
                        Case{"Picture signal=7", "none or input"},
                        Case{"Brightness", "NAME=VALUE"},
                        Case{"=3", "no parameter named"}}) {
    SCOPED_TRACE(c.text);
    const std::string line = refusal(c.text);
    // Only a fragment is searched for, so the wording around the cause may change. The line break
    // check keeps the message fit for the program's one-line errors.
    EXPECT_NE(line.find(c.cause), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace phosmira::cli
