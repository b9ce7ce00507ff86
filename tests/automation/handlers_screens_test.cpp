// The screen handlers: main menu, popups, exploration details, revive and forced exit, with
// scripted recognition results and the real controller on the simulated desktop.
#include <gtest/gtest.h>

#include "automation/States/ClosingUIState.h"
#include "automation/States/ExploreDetailsState.h"
#include "automation/States/ForceExitingState.h"
#include "automation/States/MainMenuState.h"
#include "automation/States/RevivingState.h"
#include "tests/automation/handlers_fixture.h"

namespace zelvo {
namespace {

using handlers_test::CancelAtPause;
using handlers_test::GameFixture;
using handlers_test::HasTimePrefix;
using test::MakeResult;
using test::TextAt;

// Runs one screen handler at a time and compares two records with exact expectations: Events(),
// the ordered clicks, keys and pauses, and Lines(), the log. Main menu, popups and exploration
// details receive their recognition result as an argument, while revive and forced exit are given
// nullptr and find theirs in latest_. Pauses are where a test steps in: onPause_ can change the
// screen there, and cancelAt_ or a prepared token can cancel there. Both records grow until
// Fresh() empties them, so it separates the passes of a test.
class ScreenTest : public GameFixture {
 protected:
  // Empties the two records only; handler counters, remembered results, latest_ and onPause_ keep
  // their values.
  void Fresh() {
    ClearEvents();
    log_->Clear();
  }
};

// ---- main menu ----

TEST_F(ScreenTest, MainMenuClicksTheFirstEntryRegion) {
  struct Case {
    const char* Name;
    std::vector<TextAt> Texts;
    std::vector<std::string> Events;
    const char* Line;
  };
  // A text equal to 坠入深渊 is clicked 20 px under its centre (400 becomes 420); with a leading space
  // it is no longer equal and gets the centre itself. 确定 wins although 设置 comes first, because 设置
  // is no entry. Fractions are cut, not rounded: 700.9 gives 700.
  const Case cases[] = {
      {"the entry itself, 20 px lower", {{"坠入深渊", 640, 400}}, {"click 640,420", "wait 1000"},
       "[主菜单] 识别到的文本: 坠入深渊"},
      {"the entry with more text: its centre", {{" 坠入深渊", 640, 400}}, {"click 640,400", "wait 1000"},
       "[主菜单] 识别到的文本:  坠入深渊"},
      {"the first region wins, not the first text", {{"设置", 50, 50}, {"确定", 100, 100}, {"开始探索", 300, 300}},
       {"click 100,100", "wait 1000"}, "[主菜单] 识别到的文本: 设置, 确定, 开始探索"},
      {"continue", {{"继续探索", 500, 500}}, {"click 500,500", "wait 1000"}, "[主菜单] 识别到的文本: 继续探索"},
      {"go to", {{"前往下一层", 700.9f, 360.5f}}, {"click 700,360", "wait 1000"}, "[主菜单] 识别到的文本: 前往下一层"},
      {"nothing to click: no wait", {{"设置", 50, 50}, {"退出", 60, 60}}, {}, "[主菜单] 识别到的文本: 设置, 退出"},
      {"empty result", {}, {}, "[主菜单] 识别到的文本: "},
  };
  States::MainMenuState handler;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Fresh();
    handler.ExecuteAsync(context_, MakeResult(c.Texts), Token());
    EXPECT_EQ(Events(), c.Events);
    EXPECT_EQ(Lines(), (std::vector<std::string>{c.Line}));
  }
}

TEST_F(ScreenTest, MainMenuActsOncePerResult) {
  States::MainMenuState handler;
  // Kept in a variable because the passes must share one result: calling MakeResult again would
  // bring a second click.
  const OcrResultPtr result = MakeResult({TextAt{"开始探索", 300, 300}});
  handler.ExecuteAsync(context_, result, Token());
  Fresh();
  handler.ExecuteAsync(context_, result, Token());
  EXPECT_EQ(Events(), (std::vector<std::string>{"wait 1000"}));
  EXPECT_TRUE(Lines().empty());
  // The Id is remembered across handler objects (and runs).
  States::MainMenuState other;
  other.ExecuteAsync(context_, result, Token());
  EXPECT_EQ(Events(), (std::vector<std::string>{"wait 1000", "wait 1000"}));
  // No result or no controller: nothing at all.
  Fresh();
  handler.ExecuteAsync(context_, nullptr, Token());
  context_.Controller = nullptr;
  // This result is new, so the silence comes from the null controller and not from the repeat
  // check, which would still have waited.
  handler.ExecuteAsync(context_, MakeResult({"开始探索"}), Token());
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(Lines().empty());
}

// ---- popups ----

TEST_F(ScreenTest, ClosingUI) {
  struct Case {
    const char* Name;
    std::vector<TextAt> Texts;
    std::vector<std::string> Events;
    std::vector<std::string> Lines;
  };
  // In the first case the fourth match, 探索完成, is absent from the line and brings no 1500 ms wait;
  // in the second it is among those shown and does. A confirm button is clicked at its own centre
  // without a detection line.
  const Case cases[] = {
      {"four matches: the first three shown",
       {{"获得烛芯", 100, 100}, {"探索成功", 100, 200}, {"点击空白处关闭", 100, 300}, {"探索完成", 100, 400}},
       {"click 1270,10", "wait 500"},
       {"[关闭UI]", "  → 检测到: 获得烛芯, 探索成功, 点击空白处关闭", "  ✓ 已点击右上角"}},
      {"exploration complete waits first",
       {{"探索完成", 100, 100}, {"点击任意位置", 100, 200}},
       {"wait 1500", "click 1270,10", "wait 500"},
       {"[关闭UI]", "  → 检测到: 探索完成, 点击任意位置", "  ✓ 已点击右上角"}},
      {"a confirm button", {{"提示", 10, 10}, {"确定", 640, 500}}, {"click 640,500", "wait 500"}, {"[关闭UI]"}},
      {"nothing", {{"战斗", 10, 10}}, {"wait 200"}, {"[关闭UI]"}},
  };
  States::ClosingUIState handler;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Fresh();
    handler.ExecuteAsync(context_, MakeResult(c.Texts), Token());
    EXPECT_EQ(Events(), c.Events);
    EXPECT_EQ(Lines(), c.Lines);
  }
  // The same result again only waits.
  const OcrResultPtr result = MakeResult({"激活套装"});
  handler.ExecuteAsync(context_, result, Token());
  Fresh();
  handler.ExecuteAsync(context_, result, Token());
  // The repeat waits 500 ms, not the 200 ms of a screen without a match, and skips even the header
  // line.
  EXPECT_EQ(Events(), (std::vector<std::string>{"wait 500"}));
  EXPECT_TRUE(Lines().empty());
}

// ---- exploration details ----

std::vector<std::string> SpacePresses() {
  // Three taps held 100 ms each and a closing pause make ten events. They come before the long
  // hold or the swipe, and after a result button's click if there is one.
  std::vector<std::string> out;
  for (int i = 0; i < 3; ++i) {
    for (const char* e : {"hold SPACE", "wait 100", "up SPACE"}) out.push_back(e);
  }
  out.push_back("wait 100");
  return out;
}

// The attempt count lives in the handler, so one object goes through all four passes: two SPACE
// holds raise it to 1 and 2, the third pass swipes and sets it to 0, the fourth starts again at
// 1/3.
TEST_F(ScreenTest, ExploreDetailsEscalatesToTheSwipe) {
  States::ExploreDetailsState handler;
  const std::vector<std::string> spaceHold = {"hold SPACE", "wait 2500", "up SPACE"};
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);
    Fresh();
    handler.ExecuteAsync(context_, MakeResult({"探索详情"}), Token());
    std::vector<std::string> expected = SpacePresses();
    expected.insert(expected.end(), spaceHold.begin(), spaceHold.end());
    EXPECT_EQ(Events(), expected);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(HasTimePrefix(lines[0]));
    // The first 11 characters are the time prefix, which changes with the time and is left out of
    // the comparison.
    EXPECT_EQ(lines[0].substr(11), "[探索详情]");
    EXPECT_EQ(lines[1], "  → 未找到 [长按] 文字，使用空格键关闭 - 尝试 " + std::to_string(pass) + "/3");
    EXPECT_EQ(handler.LongPressAttempts(), pass);
  }

  Fresh();
  handler.ExecuteAsync(context_, MakeResult({"探索详情"}), Token());
  std::vector<std::string> expected = SpacePresses();
  std::vector<std::string> lines = {"  → 长按尝试3次未退出，执行滑动操作",
                                    "  → 快速点击操作：从窗口2/3位置(853, 670)向上点击到(853, 360)"};
  // Eleven clicks with both ends included: (670 - 360) / 10 gives steps of 31, so y runs 670, 639
  // and so on down to 360.
  for (int i = 0; i <= 10; ++i) {
    const int y = 670 - 31 * i;
    expected.push_back("click 853," + std::to_string(y));
    expected.push_back("wait 50");
    lines.push_back("    点击位置: (853, " + std::to_string(y) + ")");
  }
  expected.push_back("wait 500");
  EXPECT_EQ(Events(), expected);
  std::vector<std::string> got = Lines();
  got.erase(got.begin());  // the time-prefixed header
  EXPECT_EQ(got, lines);
  EXPECT_EQ(handler.LongPressAttempts(), 0);

  Fresh();
  handler.ExecuteAsync(context_, MakeResult({"探索详情"}), Token());
  EXPECT_TRUE(HasLine("  → 未找到 [长按] 文字，使用空格键关闭 - 尝试 1/3"));
  EXPECT_TRUE(NothingHeld());
}

TEST_F(ScreenTest, ExploreDetailsSwipeFollowsTheWindowSize) {
  sim::WindowOptions options = sim::WindowOptions::Borderless(1000, 701);
  options.Title = "other";
  options.Foreground = false;
  context_.WindowHandle = sim::NewWindow(options);
  States::ExploreDetailsState handler;
  for (int i = 0; i < 3; ++i) handler.ExecuteAsync(context_, MakeResult({"探索详情"}), Token());
  // With 1000 x 701, x is 2000 / 3 cut to 666, the start is 701 - 50 = 651 and the end 701 / 2 =
  // 350. The step is 301 / 10 cut to 30, so the last click lands at 651 - 300 = 351, one pixel
  // short of the announced end.
  EXPECT_TRUE(HasLine("  → 快速点击操作：从窗口2/3位置(666, 651)向上点击到(666, 350)"));
  EXPECT_TRUE(HasLine("    点击位置: (666, 351)"));
  EXPECT_EQ(Count("click 666,651"), 1);
  EXPECT_EQ(Count("click 666,351"), 1);
}

TEST_F(ScreenTest, ExploreDetailsLongPressAndResultButtons) {
  struct Case {
    const char* Name;
    std::vector<TextAt> Texts;
    const char* Line;  // the result button's line, or none
    const char* Click;
  };
  // The button is chosen by rank and not by the order of the texts: 遗物 beats 获得 and 烛芯 beats 余烬
  // though each is listed second. A part of the text is enough, as in 烛芯碎片, and the logged name
  // can differ: 结束奇遇 is logged as 游戏结束.
  const Case cases[] = {
      {"relic before gained", {{"获得", 100, 100}, {"遗物", 200, 200}}, "  → 点击 [遗物]", "click 200,200"},
      {"wick first", {{"余烬", 100, 100}, {"烛芯碎片", 200, 200}}, "  → 点击 [烛芯]", "click 200,200"},
      {"embers", {{"[余烬]", 300, 300}}, "  → 点击 [余烬]", "click 300,300"},
      {"end of the adventure", {{"结束奇遇", 400, 400}}, "  → 点击 [游戏结束]", "click 400,400"},
      {"turret strike", {{"炮台轰击", 500, 500}}, "  → 点击 [开始游戏]", "click 500,500"},
      {"gained", {{"获得", 600, 600}}, "  → 点击 [获得]", "click 600,600"},
      {"none", {{"探索详情", 600, 600}}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new handler per case keeps the count at 1/3; with a shared one the third case would swipe.
    States::ExploreDetailsState handler;
    Fresh();
    std::vector<TextAt> texts = c.Texts;
    texts.push_back(TextAt{"长按退出", 500, 650});
    handler.ExecuteAsync(context_, MakeResult(texts), Token());
    std::vector<std::string> expected;
    if (c.Click) {
      expected = {c.Click, "wait 500"};
      EXPECT_TRUE(HasLine(c.Line));
    }
    const std::vector<std::string> presses = SpacePresses();
    expected.insert(expected.end(), presses.begin(), presses.end());
    for (const char* e : {"ldown 500,650", "wait 2500", "lup 500,650"}) expected.push_back(e);
    EXPECT_EQ(Events(), expected);
    EXPECT_EQ(Lines().back(), "  → 点击并长按 [长按] 文字（2.5秒）- 尝试 1/3");
  }
}

TEST_F(ScreenTest, ExploreDetailsCancelledWhileHoldingReleases) {
  struct Case {
    const char* Name;
    std::vector<TextAt> Texts;
    std::int64_t PauseMs;
  };
  const Case cases[] = {
      {"the SPACE hold", {{"探索详情", 10, 10}}, 2500},
      {"the long press", {{"长按", 500, 650}}, 2500},
      {"a SPACE press", {{"探索详情", 10, 10}}, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    States::ExploreDetailsState handler;
    Fresh();
    EXPECT_THROW(handler.ExecuteAsync(context_, MakeResult(c.Texts), TokenCancelledAtPause(c.PauseMs)),
                 OperationCanceledException);
    onPause_ = nullptr;
    // Checked before Cleanup, so the release has to come from ExecuteAsync itself while the
    // exception leaves it.
    EXPECT_TRUE(NothingHeld());
    Fresh();
    handler.Cleanup(context_);
    // The count goes up before the 2500 ms hold, so a cancelled hold leaves 1 for Cleanup to
    // reset. The taps come earlier, with the count still at 0.
    if (c.PauseMs == 2500) {
      EXPECT_EQ(Lines(), (std::vector<std::string>{"  [清理] 重置长按尝试计数器 (1 → 0)"}));
    } else {
      EXPECT_TRUE(Lines().empty());  // cancelled before the count went up
    }
    EXPECT_EQ(handler.LongPressAttempts(), 0);
    EXPECT_TRUE(Events().empty());
  }
}

// ---- revive ----

TEST_F(ScreenTest, RevivingHoldsXUntilThePromptIsGone) {
  States::RevivingState handler;
  latest_ = MakeResult({"点击复苏"});
  // The prompt disappears during the first 200 ms poll, so one wait is recorded before X goes up.
  // ExecuteAsync got no result as argument and sees the change through latest_.
  onPause_ = [&](std::int64_t ms, bool cancellable) {
    if (cancellable && ms == 200) latest_ = MakeResult({"战斗"});
  };
  handler.ExecuteAsync(context_, nullptr, Token());
  EXPECT_EQ(Events(), (std::vector<std::string>{"hold X", "wait 200", "up X"}));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"[复苏中]", "  → 复苏完成"}));

  // Never gone: 3 s of polls, then the time-out line; X released all the same.
  onPause_ = nullptr;
  latest_ = MakeResult({"复苏"});
  Fresh();
  handler.ExecuteAsync(context_, nullptr, Token());
  EXPECT_EQ(Count("wait 200"), 15);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"[复苏中]", "  → 复苏超时"}));
  EXPECT_EQ(Input(), (std::vector<std::string>{"hold X", "up X"}));
  EXPECT_TRUE(NothingHeld());
}

TEST_F(ScreenTest, RevivingCancelledReleasesXAndCleanupAgain) {
  States::RevivingState handler;
  latest_ = MakeResult({"复苏"});
  cancelAt_ = CancelAtPause(200, 3);
  EXPECT_THROW(handler.ExecuteAsync(context_, nullptr, Token()), OperationCanceledException);
  EXPECT_EQ(Input(), (std::vector<std::string>{"hold X", "up X"}));
  EXPECT_TRUE(NothingHeld());
  Fresh();
  handler.Cleanup(context_);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"  [清理] 释放 X 键"}));
  // The release is sent again although X is already up; it does not depend on how far ExecuteAsync
  // got.
  EXPECT_EQ(Events(), (std::vector<std::string>{"up X"}));
  Fresh();
  context_.Controller = nullptr;
  handler.Cleanup(context_);
  handler.ExecuteAsync(context_, nullptr, Token());
  EXPECT_TRUE(Lines().empty());
}

// ---- forced exit ----

TEST_F(ScreenTest, ForceExitThroughThePauseMenu) {
  States::ForceExitingState handler;
  latest_ = MakeResult({TextAt{"暂离", 600, 400}});
  handler.ExecuteAsync(context_, nullptr, Token());
  EXPECT_EQ(Events(), (std::vector<std::string>{"tap ESCAPE", "wait 1000", "click 600,400", "wait 500", "wait 500",
                                                "wait 3000"}));
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(HasTimePrefix(lines[0]));
  EXPECT_EQ(lines[0].substr(11), "[强制退出深渊]");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
            (std::vector<std::string>{"  → 按 ESC 打开菜单", "  → 点击 [暂离]", "  ✓ 强制退出完成"}));

  // Without the button: 10 s of polls and no final waits.
  latest_ = MakeResult({"设置"});
  Fresh();
  handler.ExecuteAsync(context_, nullptr, Token());
  EXPECT_EQ(Count("wait 200"), 50);
  EXPECT_EQ(Input(), (std::vector<std::string>{"tap ESCAPE"}));
  EXPECT_FALSE(HasLine("  ✓ 强制退出完成"));
}

// A cancellation is caught like any failure: its line, and the pass ends normally.
TEST_F(ScreenTest, ForceExitCatchesItsCancellation) {
  struct Case {
    const char* Name;
    std::int64_t PauseMs;
    int Nth;
    const char* LineBefore;
  };
  // The line for 暂离 is logged before the search for it, so it precedes the failure even though the
  // screen here shows only 设置 and nothing is clicked.
  const Case cases[] = {
      {"after ESC", 1000, 1, "  → 按 ESC 打开菜单"},
      {"waiting for 暂离", 200, 3, "  → 点击 [暂离]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    States::ForceExitingState handler;
    latest_ = MakeResult({"设置"});
    Fresh();
    EXPECT_NO_THROW(handler.ExecuteAsync(context_, nullptr, TokenCancelledAtPause(c.PauseMs, c.Nth)));
    onPause_ = nullptr;
    const std::vector<std::string> lines = Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], c.LineBefore);
    EXPECT_EQ(lines.back(), std::string("  ✗ 强制退出失败: ") + OperationCanceledException().what());
    EXPECT_TRUE(NothingHeld());
    Fresh();
    handler.Cleanup(context_);
    EXPECT_TRUE(Lines().empty());
    EXPECT_TRUE(Events().empty());
  }
}

}  // namespace
}  // namespace zelvo
