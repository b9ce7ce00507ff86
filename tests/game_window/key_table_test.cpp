// The controller's key-name table and message constants: no window involved, so this also
// builds for Windows.

#include <gtest/gtest.h>

#include <cstdint>

#include "game_window/KeyboardMouseController.h"

namespace zelvo {
namespace {

TEST(KeyTable, AllThirtySixNames) {
  struct Row {
    const char* Name;
    int Code;
  };
  const Row rows[] = {
      {"W", 0x57},      {"A", 0x41},      {"S", 0x53},     {"D", 0x44},     {"E", 0x45},    {"Q", 0x51},
      {"R", 0x52},      {"F", 0x46},      {"SPACE", 0x20}, {"SHIFT", 0x10}, {"CTRL", 0x11}, {"ALT", 0x12},
      {"LSHIFT", 0xA0}, {"RSHIFT", 0xA1}, {"LCTRL", 0xA2}, {"RCTRL", 0xA3}, {"LALT", 0xA4}, {"RALT", 0xA5},
      {"ESC", 0x1B},    {"ESCAPE", 0x1B}, {"ENTER", 0x0D}, {"TAB", 0x09},   {"LEFT", 0x25}, {"UP", 0x26},
      {"RIGHT", 0x27},  {"DOWN", 0x28},   {"0", 0x30},     {"1", 0x31},     {"2", 0x32},    {"3", 0x33},
      {"4", 0x34},      {"5", 0x35},      {"6", 0x36},     {"7", 0x37},     {"8", 0x38},    {"9", 0x39},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(KeyboardMouseController::GetKeyByStr(row.Name), row.Code) << row.Name;
    std::string lower = row.Name;
    for (char& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    EXPECT_EQ(KeyboardMouseController::GetKeyByStr(lower), row.Code) << lower;
  }
  // Two characters and not in the table.
  EXPECT_EQ(KeyboardMouseController::GetKeyByStr("F5"), 0);
  EXPECT_EQ(KeyboardMouseController::GetKeyByStr("LWIN"), 0);
}

TEST(KeyTable, KeyMessageLParams) {
  EXPECT_EQ(KeyboardMouseController::kKeyDownLParam, 0x001E0001);
  // The key-up value itself, not sign-extended to 0xFFFFFFFFC01E0001.
  EXPECT_EQ(static_cast<std::uint64_t>(KeyboardMouseController::kKeyUpLParam), 0xC01E0001ull);
}

}  // namespace
}  // namespace zelvo
