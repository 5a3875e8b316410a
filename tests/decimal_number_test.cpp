// Fields of the sweep's tables read as doubles: the same forms accepted and
// refused whichever standard library the build uses.
#include "simulation/sweep/decimal_number.h"

#include <cmath>

#include <gtest/gtest.h>

namespace ecosim::sweep {
namespace {

TEST(DecimalNumber, ReadsWholeDecimalFieldsAndRefusesEverythingElse) {
  struct Case {
    const char* text;
    bool read;
    double value;
  };
  // A value too large or too small for a double is refused, not rounded to infinity or zero: 1e999
  // and 1e-400 fail, while 1e-320, a subnormal, is still read.
  const Case cases[] = {
      {"0", true, 0},          {"97379872493.41", true, 97379872493.41}, {"-2.5e3", true, -2500},
      {"1e308", true, 1e308},  {"5", true, 5},                           {"", false, 0},
      {"+1", false, 0},        {" 1", false, 0},                         {"1 ", false, 0},
      {"0x10", false, 0},      {"1.5x", false, 0},                       {"1e999", false, 0},
      {"-", false, 0},         {"e5", false, 0},                         {"1,5", false, 0},
      {"1e-320", true, 1e-320}, {"1e-400", false, 0},                    {"-0", true, -0.0},
  };
  for (const Case& c : cases) {
    // No accepted row holds -1, so a refused field that wrote to its output, or an accepted one
    // that left it alone, shows up below.
    double value = -1;
    EXPECT_EQ(ParseDecimal(c.text, value), c.read) << '"' << c.text << '"';
    EXPECT_EQ(value, c.read ? c.value : -1) << '"' << c.text << "\" read, or left as it was";
  }
  double value = 0;
  ASSERT_TRUE(ParseDecimal("-inf", value));
  EXPECT_EQ(value, -INFINITY);
  // NaN equals nothing, itself included, so it cannot be a row compared with EXPECT_EQ above and
  // needs isnan.
  ASSERT_TRUE(ParseDecimal("nan", value));
  EXPECT_TRUE(std::isnan(value));
}

}  // namespace
}  // namespace ecosim::sweep
