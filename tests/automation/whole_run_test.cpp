// Whole runs, played: the real state machine with the system's own handlers against the
// simulated game, whose screens and memory change because of what the tool does. The
// recogniser reads the texts of the captured frame's screen. Each run checks the states it
// passed through, what is held when it is back on the main menu, and what its end left
// behind.
#include <gtest/gtest.h>

#include "platform/log.h"
#include "tests/automation/support/GameRun.h"

namespace zelvo {
namespace {

using test::GameRun;
using test::GameRunOptions;
using test::GameScreen;

constexpr std::chrono::seconds kLimit(90);

// Played through: the details screen was left by its long press and the run follows the
// main menu, where it is stopped before the main menu's handler acts again.
void ExpectTheStandardRun(GameRun& run) {
  ASSERT_EQ(run.PlayBackToMainMenuAfter(GameScreen::Details, kLimit), "");
  EXPECT_EQ(test::JoinStates(run.States()), test::kStandardRunStates) << run.Log().Text();
  EXPECT_EQ(test::JoinScreens(run.Game().ScreensShown()),
            "MainMenu → AbyssEntry → Candle → CandleReward → Buff → BuffConfirm → Relic → Field → Loading → Field → "
            "MechanismDialog → Field → Dead → Field → Complete → Details → MainMenu");
  EXPECT_EQ(run.Leftovers(), "");
  EXPECT_FALSE(run.Log().Contains("⚠ 状态超时"));
  EXPECT_FALSE(run.Log().Contains("主循环错误"));
  EXPECT_TRUE(run.Log().Contains("[OCR线程] 停止"));
  EXPECT_TRUE(run.Log().Contains("[防AFK线程] 停止"));
}

TEST(WholeRunTest, PlaysTwoFloorsFromTheMainMenuBackToTheMainMenu) {
  GameRun run(GameRunOptions{});
  run.Start();
  ExpectTheStandardRun(run);
}

// The game's window changes size once the run has begun (its controller was made at the
// first size): the screens are laid out for the new client area, and the popups close only
// on a click inside it.
TEST(WholeRunTest, PlaysTwoFloorsInAWindowResizedAfterTheMainMenu) {
  struct Case {
    const char* Name;
    int Width;
    int Height;
  };
  for (const Case& c : {Case{"smaller", 1024, 576}, Case{"larger, another shape", 1600, 1000}}) {
    SCOPED_TRACE(c.Name);
    GameRunOptions options;
    options.Game.Resize = test::ClientResize{GameScreen::AbyssEntry, c.Width, c.Height};
    GameRun run(options);
    run.Start();
    ExpectTheStandardRun(run);
  }
}

TEST(WholeRunTest, AScreenThatNeverChangesTimesOutIntoAForcedExitAndBackToTheMainMenu) {
  GameRunOptions options;
  options.Game.CandleIgnoresClicks = true;
  options.Config.Timeouts.StateTimeout = 20;
  GameRun run(options);
  run.Start();
  ASSERT_EQ(run.PlayBackToMainMenuAfter(GameScreen::PauseMenu, kLimit), "");
  EXPECT_EQ(test::JoinStates(run.States()), "MainMenu → SelectingCandle → ForceExiting → MainMenu")
      << run.Log().Text();
  EXPECT_EQ(test::JoinScreens(run.Game().ScreensShown()), "MainMenu → AbyssEntry → Candle → PauseMenu → MainMenu");
  EXPECT_TRUE(run.Log().Contains("⚠ 状态超时 (SelectingCandle)，强制退出深渊"));
  EXPECT_EQ(run.Leftovers(), "");
  EXPECT_FALSE(run.Log().Contains("主循环错误"));
}

}  // namespace
}  // namespace zelvo
