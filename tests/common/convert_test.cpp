/*
 * Checks the comma-field, digit-filter and integer conversions against literal inputs, with no
 * state shared between tests. The two table-driven tests print the failing input, so a new edge
 * case needs only a new row.
 */
#include "common/convert.h"

#include <gtest/gtest.h>

#include <string>

namespace korvel {
namespace {

TEST(Convert, ExtractFieldCountsCommasAndTurnsUnderscoresToBlanks) {
  struct Case {
    std::string text;
    uint8_t n;
    const char* field;
  };
  const Case cases[] = {
      {"a,b,c", 0, "a"},
      {"a,b,c", 2, "c"},
      {"a,b,c", 3, ""},
      {"", 0, ""},
      {",", 0, ""},
      {",", 1, ""},
      {",", 2, ""},
      {",x", 1, "x"},
      {"a__b,_", 0, "a  b"},
      {"a__b,_", 1, " "},
      {",,,,,,,,,last", 9, "last"},
      {"x,y", 255, ""},
      {std::string(300, ',') + "z", 255, ""},
  };
  // The unary plus promotes the uint8_t to int, so the message shows a number, not a raw
  // character.
  for (const Case& c : cases) EXPECT_EQ(extractField(c.text, c.n), c.field) << c.text << " #" << +c.n;
  // Field 255 is the highest a uint8_t can ask for: 255 commas precede the z, while 300 leave that
  // field empty.
  EXPECT_EQ(extractField(std::string(255, ',') + "z", 255), "z");
}

TEST(Convert, DigitsOnlyKeepsDigitsInOrder) {
  EXPECT_EQ(digitsOnly("1-(23) 4x5"), "12345");
  EXPECT_EQ(digitsOnly("-Unpublished-"), "");
  EXPECT_EQ(digitsOnly(""), "");
  // 0xB0 is '0' with the high bit set. The 9 is escaped because "\xB09" would read as one
  // oversized escape.
  EXPECT_EQ(digitsOnly("\xB0\x39/:"), "9");  // neighbours of the digit range
}

TEST(Convert, IntToStrHasNoLeadingZerosOrBlanks) {
  EXPECT_EQ(intToStr(0), "0");
  EXPECT_EQ(intToStr(45), "45");
  EXPECT_EQ(intToStr(-5), "-5");
  EXPECT_EQ(intToStr(32767), "32767");
  EXPECT_EQ(intToStr(-32768), "-32768");
}

TEST(Convert, StrToIntSkipsLeadingBlanksAndGivesZeroForNonNumbers) {
  struct Case {
    const char* text;
    int16_t value;
  };
  // Values outside int16_t give 0, neither wrapped nor clamped: 32767 converts, 32768 does not.
  const Case cases[] = {
      {"045", 45},        {"  7", 7},       {"+12", 12},
      {"-05", -5},        {"- 5", 0},       {"", 0},
      {"   ", 0},         {"-", 0},         {"+", 0},
      {"12a", 0},         {"1 2", 0},       {"045 ", 0},
      {"\t5", 0},         {"32767", 32767}, {"32768", 0},
      {"-32768", -32768}, {"-32769", 0},    {"99999999999999999999", 0},
      {"0x10", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(strToInt(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
}  // namespace korvel
