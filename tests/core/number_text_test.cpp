/*
 * Checks the conversions between doubles and decimal text. One pair of tests compares digit
 * strings and decimal exponents with known values, in the shortest form (digit count 0) and with a
 * fixed count; another feeds the shortest digits of pseudo-random doubles back through the parser
 * and expects the same double. The locale test changes the C locale and LOCPATH for the whole
 * process, so it puts both back before it checks its results.
 */
#include "core/number_text.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/random.h"
#include "core/value.h"

#include "value_test_util.h"

namespace {

TEST(NumberText, ShortestDigits) {
  struct {
    double d;
    const char* digits;
    // The value is 0.DIGITS times ten to the power decpt, so 123.456 gives "123456" with 3, and
    // 100 gives "1" with 3.
    int32_t decpt;
  } cases[] = {
      {0.1, "1", 0},          {1e21, "1", 22},
      {123.456, "123456", 3}, {0.3, "3", 0},
      {5e-324, "5", -323},    {1.7976931348623157e308, "17976931348623157", 309},
      {100, "1", 3},          {0.1 + 0.2, "30000000000000004", 0},
      {-2.5, "25", 1},        {0.0, "0", 1},
  };
  for (auto& c : cases) {
    char digits[32];
    int32_t decpt;
    bool negative;
    NumberText_Digits(c.d, 0, digits, &decpt, &negative);
    EXPECT_STREQ(digits, c.digits) << c.d;
    EXPECT_EQ(decpt, c.decpt) << c.d;
    EXPECT_EQ(negative, c.d < 0) << c.d;
  }
}

TEST(NumberText, FixedDigitCount) {
  struct {
    double d;
    // 9.99 at two digits rounds up to 10: the carry raises decpt from 1 to 2 and the trailing zero
    // is dropped, leaving "1".
    int32_t ndigits;
    const char* digits;
    int32_t decpt;
  } cases[] = {
      {2.0 / 3.0, 3, "667", 0},
      {0.1, 20, "10000000000000000555", 0},
      {9.99, 2, "1", 2},
      {1234.5, 4, "1234", 4},
  };
  for (auto& c : cases) {
    char digits[32];
    int32_t decpt;
    bool negative;
    NumberText_Digits(c.d, c.ndigits, digits, &decpt, &negative);
    EXPECT_STREQ(digits, c.digits) << c.d;
    EXPECT_EQ(decpt, c.decpt) << c.d;
  }
}

TEST(NumberText, ShortestDigitsReadBack) {
  WellRandomSeed(2024);
  for (int k = 0; k < 2000; k++) {
    uint64_t bits = (uint64_t)WellRandomNext() << 32 | WellRandomNext();
    double d;
    memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    char digits[32];
    int32_t decpt;
    bool negative;
    NumberText_Digits(d, 0, digits, &decpt, &negative);
    // The point goes before the first digit to match decpt: -2.5 becomes "-0.25e1".
    std::string text = std::string(negative ? "-" : "") + "0." + digits + "e" + std::to_string(decpt);
    ASSERT_EQ(NumberText_ParseReal(text.c_str()), d) << text;
  }
}

// A locale with a decimal comma: an installed one, else one compiled from the locale sources into a
// temporary folder that LOCPATH points at.
const char* DecimalCommaLocale(std::string* madeDir) {
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "pt_BR.UTF-8", "pt_PT.UTF-8"};
  // A successful setlocale leaves that locale in effect, so the caller has to switch back.
  for (const char* n : names)
    if (setlocale(LC_ALL, n)) return n;
  char dir[] = "/tmp/kq_locale_XXXXXX";
  if (!mkdtemp(dir)) return nullptr;
  *madeDir = dir;
  std::string cmd = "localedef -i de_DE -f UTF-8 " + *madeDir + "/de_DE.UTF-8 >/dev/null 2>&1";
  if (system(cmd.c_str()) != 0) return nullptr;
  setenv("LOCPATH", madeDir->c_str(), 1);
  return setlocale(LC_ALL, "de_DE.UTF-8") ? "de_DE.UTF-8" : nullptr;
}

// Value texts and parsing do not follow the user's locale (a decimal comma would break game data).
TEST(NumberText, IndependentOfTheProcessLocale) {
  std::string madeDir;
  const char* chosen = DecimalCommaLocale(&madeDir);
  if (!chosen) {
    // The folder name is set even when localedef fails, so the folder is removed on this path too.
    if (!madeDir.empty()) system(("rm -rf " + madeDir).c_str());
    GTEST_SKIP() << "no locale with a decimal comma could be installed or built";
  }
  char probe[16];
  snprintf(probe, sizeof probe, "%.1f", 0.5);
  Val half = Real(0.5);
  Val parsed = Str("1.25");
  std::string text = Text(&half);
  double back = ValueToReal(&parsed);
  char digits[32];
  int32_t decpt;
  bool negative;
  NumberText_Digits(0.1, 0, digits, &decpt, &negative);
  setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
  if (!madeDir.empty()) system(("rm -rf " + madeDir).c_str());
  EXPECT_STREQ(probe, "0,5") << "the locale in use has no decimal comma";
  EXPECT_EQ(text, "0.50");
  // A parser that followed the locale would stop at the point and return 1.
  EXPECT_EQ(back, 1.25);
  EXPECT_STREQ(digits, "1");
}

TEST(NumberText, ParseRealIsAtof) {
  struct {
    const char* text;
    double value;
  } cases[] = {
      {"1e3", 1000}, {"  -2.5xyz", -2.5}, {"", 0}, {"abc", 0}, {"0x10", 16}, {"+.5", 0.5}, {"inf", INFINITY},
  };
  for (auto& c : cases) EXPECT_EQ(NumberText_ParseReal(c.text), c.value) << c.text;
  // NaN compares unequal even to itself, so it cannot sit in the table.
  EXPECT_TRUE(std::isnan(NumberText_ParseReal("nan")));
}

}  // namespace
