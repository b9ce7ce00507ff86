// The process list on Windows against the stand-in game: by name, main module, main window.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/process_list.h"
#include "tests/stand_in_game/StandInGame.h"

namespace zelvo {
namespace {

namespace s = standin;

TEST(ProcessListTest, FindsTheGameByNameWithItsMainWindowAndModule) {
  s::StandInGame game;
  // Whichever spelling is asked for, the entry carries the process's own spelling of its name.
  for (const char* name : {"EM-Win64-Shipping", "em-win64-shipping", "EM-WIN64-SHIPPING"}) {
    SCOPED_TRACE(name);
    const std::vector<ProcessInfo> found = GetProcessesByName(name);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Id, game.ProcessId());
    EXPECT_EQ(found[0].Name, "EM-Win64-Shipping");
    EXPECT_EQ(found[0].MainWindow, game.Window());
  }
  EXPECT_TRUE(GetProcessesByName("EM-Win64").empty());
  EXPECT_TRUE(GetProcessesByName("EM-Win64-Shipping.exe").empty());

  const std::optional<ModuleInfo> module = GetMainModule(game.ProcessId());
  ASSERT_TRUE(module.has_value());
  EXPECT_EQ(module->Base, game.Shared().ModuleBase);
  EXPECT_GT(module->Size, 0x40000u);
  EXPECT_EQ(GetMainWindowHandle(game.ProcessId()), game.Window());
}

TEST(ProcessListTest, TwoGamesAreBothListedAndAnEndedOneIsGone) {
  // Held by pointer so that this game can be ended in the middle of the test while the second one
  // lives on.
  auto first = std::make_unique<s::StandInGame>();
  s::StandInGame second;
  std::vector<ProcessInfo> found = GetProcessesByName("EM-Win64-Shipping");
  ASSERT_EQ(found.size(), 2u);
  std::vector<std::uint32_t> ids{found[0].Id, found[1].Id};
  // Both id lists are sorted because this test does not rely on the order in which the system
  // lists processes.
  std::sort(ids.begin(), ids.end());
  std::vector<std::uint32_t> want{first->ProcessId(), second.ProcessId()};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(ids, want);

  // The id is saved first, since the object that knows it is gone after the reset. Lookups by the
  // id of an ended process must give an empty result instead of old data.
  const std::uint32_t ended = first->ProcessId();
  first.reset();
  found = GetProcessesByName("EM-Win64-Shipping");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Id, second.ProcessId());
  EXPECT_FALSE(GetMainModule(ended).has_value());
  EXPECT_EQ(GetMainWindowHandle(ended), nullptr);
}

TEST(ProcessListTest, AProcessWithoutWindowHasNoMainWindow) {
  const std::vector<ProcessInfo> self = GetProcessesByName("platform_windows_tests");
  // The test program finds itself by name, so a second copy running at the same time would make
  // this count fail.
  ASSERT_EQ(self.size(), 1u);
  EXPECT_EQ(self[0].Id, GetCurrentProcessId());
  EXPECT_EQ(self[0].MainWindow, nullptr);
}

}  // namespace
}  // namespace zelvo
