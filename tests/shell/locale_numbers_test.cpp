// Numbers of the settings editor in the user's regional format.

#include "shell/LocaleNumbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shell/MainWindow.h"

namespace zelvo::shell {
namespace {

const QLocale kC = QLocale::c();
const QLocale kGerman(QLocale::German, QLocale::Germany);

TEST(LocaleNumbersTest, FormatsShortestRoundTripTextInTheLocale) {
  struct Case {
    float value;
    QString c;
    QString german;
  };
  // The cases cover both notations: 0.00001 stays in plain digits, while the largest float needs
  // an exponent, which German writes with a capital E.
  const Case cases[] = {
      {30000.0f, "30000", "30000"},   {0.5f, "0.5", "0,5"},         {1350.0f, "1350", "1350"},
      {0.1f, "0.1", "0,1"},           {-2.25f, "-2.25", "-2,25"},   {300000.0f, "300000", "300000"},
      {1e-5f, "0.00001", "0,00001"},  {3.4028235e38f, "3.4028235e+38", "3,4028235E+38"},
      {16777216.0f, "16777216", "16777216"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatFloat(c.value, kC), c.c) << c.value;
    EXPECT_EQ(FormatFloat(c.value, kGerman), c.german) << c.value;
    // What is shown reads back to the same value.
    EXPECT_EQ(ParseFloat(FormatFloat(c.value, kGerman), kGerman), c.value) << c.value;
  }
  EXPECT_EQ(FormatInt(-300, kC), "-300");
  EXPECT_EQ(FormatInt(1234567, kGerman), "1234567");  // no group separators
  // Swedish writes the minus sign as U+2212 instead of the ASCII hyphen, and ParseInt has to
  // accept the same character back.
  EXPECT_EQ(FormatInt(-5, QLocale(QLocale::Swedish)), QString(QChar(0x2212)) + "5");
}

TEST(LocaleNumbersTest, ParsesIntegersStrictly) {
  EXPECT_EQ(ParseInt(" 300 ", kC), 300);
  EXPECT_EQ(ParseInt("\t-12\n", kC), -12);
  EXPECT_EQ(ParseInt("+7", kC), 7);
  EXPECT_EQ(ParseInt("2147483647", kC), 2147483647);
  // The lowest int has no positive counterpart, so a parser that read the digits as an int and
  // then negated them would refuse it.
  EXPECT_EQ(ParseInt("-2147483648", kC), std::numeric_limits<int>::min());
  EXPECT_EQ(ParseInt(QString(QChar(0x2212)) + "5", QLocale(QLocale::Swedish)), -5);
  // Integers take no group separator, exponent or hex prefix, and the sign must touch the digits.
  // "1,000" fails here although floats accept "1,350.5".
  for (const char* bad : {"", "   ", "3.5", "1,000", "1e3", "abc", "12a", "- 5", "0x10", "+"}) {
    EXPECT_THROW(ParseInt(QString::fromLatin1(bad), kC), NumberFormatError) << bad;
  }
  EXPECT_THROW(ParseInt("3,5", kGerman), NumberFormatError);
  try {
    // One above the largest int is well formed, so it must give the range message and not the
    // format message. FAIL is reached when nothing was thrown.
    ParseInt("2147483648", kC);
    FAIL();
  } catch (const NumberFormatError& e) {
    EXPECT_STREQ(e.what(), "Value was either too large or too small for an Int32.");
  }
  try {
    ParseInt("", kC);
    FAIL();
  } catch (const NumberFormatError& e) {
    EXPECT_STREQ(e.what(), "The input string '' was not in a correct format.");
  }
}

TEST(LocaleNumbersTest, ParsesFloatsWithSeparatorsExponentsAndInfinity) {
  EXPECT_EQ(ParseFloat(" 0.25 ", kC), 0.25f);
  EXPECT_EQ(ParseFloat("0,25", kGerman), 0.25f);
  // The dot groups and the comma is the decimal sign in German; the C locale swaps the two roles.
  EXPECT_EQ(ParseFloat("1.350,5", kGerman), 1350.5f);  // group separator allowed
  EXPECT_EQ(ParseFloat("1,350.5", kC), 1350.5f);
  EXPECT_EQ(ParseFloat("3e4", kC), 30000.0f);
  EXPECT_EQ(ParseFloat("-2.5E-1", kC), -0.25f);
  EXPECT_EQ(ParseFloat(".5", kC), 0.5f);
  EXPECT_EQ(ParseFloat("5.", kC), 5.0f);
  // Floats too large for the type become infinity with their sign kept, where ParseInt would
  // throw. Values too small, such as 1e-50, become zero.
  EXPECT_TRUE(std::isinf(ParseFloat("1e39", kC)));
  EXPECT_TRUE(std::isinf(ParseFloat("-1e99999999999", kC)));
  EXPECT_LT(ParseFloat("-1e39", kC), 0.0f);
  EXPECT_EQ(ParseFloat("1e-50", kC), 0.0f);
  EXPECT_TRUE(std::isinf(ParseFloat("∞", kC)));
  EXPECT_TRUE(std::isinf(ParseFloat("-Infinity", kC)));
  EXPECT_TRUE(std::isnan(ParseFloat("NaN", kC)));
  for (const char* bad : {"", " ", "abc", "1.2.3", "1e", "e5", "1 2", "0x10", ",5", "--1"}) {
    EXPECT_THROW(ParseFloat(QString::fromLatin1(bad), kC), NumberFormatError) << bad;
  }
}

TEST(HotkeyNameTest, MapsF1ToF12AndEverythingElseToF10) {
  struct Case {
    std::optional<std::string> name;
    int code;
  };
  // The codes run on from F1 at 0x70, so F5 is 0x70 + 4 = 0x74 and F12 is 0x7B. Case is ignored
  // but blanks are not trimmed, so " F5" falls back to F10, 0x79, like an absent name.
  const Case cases[] = {{"F1", 0x70}, {"F5", 0x74}, {"f5", 0x74}, {"F9", 0x78},      {"F10", 0x79},
                        {"F11", 0x7A}, {"f12", 0x7B}, {"A", 0x79},  {"", 0x79},        {"F13", 0x79},
                        {"F0", 0x79}, {" F5", 0x79}, {std::nullopt, 0x79}, {"Escape", 0x79}};
  for (const Case& c : cases) {
    EXPECT_EQ(MainWindow::GetVirtualKeyCode(c.name), c.code) << c.name.value_or("<absent>");
  }
}

}  // namespace
}  // namespace zelvo::shell
