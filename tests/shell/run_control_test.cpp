// Run control: the start and stop flows, the status texts, the run error dialog, the global
// hotkey through the simulated desktop's keyboard hook, and closing the window.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>

#include "ShellTestSupport.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/sim/desktop.h"

namespace zelvo::shell::test {
namespace {

class RunControlTest : public ShellTest {
 protected:
  static QString Status(MainWindow& w) { return w.findChild<QLabel*>(QStringLiteral("StatusText"))->text(); }
  static QString Info(MainWindow& w) { return w.findChild<QLabel*>(QStringLiteral("InfoText"))->text(); }
  static QPushButton* Button(MainWindow& w, const char* name) {
    return w.findChild<QPushButton*>(QString::fromLatin1(name));
  }
  static bool Idle(MainWindow& w) {
    return Status(w) == "已停止" && Info(w) == "程序已停止" && Button(w, "StartButton")->isEnabled() &&
           !Button(w, "StopButton")->isEnabled();
  }
  static bool Running(MainWindow& w) {
    return Status(w) == "运行中" && Info(w) == "程序已启动" && !Button(w, "StartButton")->isEnabled() &&
           Button(w, "StopButton")->isEnabled();
  }
  // A click on a button of the shown window (shown first if it is not).
  static void ClickButton(MainWindow& w, const char* name) {
    if (!w.isVisible()) {
      ASSERT_TRUE(ShowAndActivate(&w));
    }
    Click(Button(w, name));
  }
  static void Open(MainWindow& w) {
    w.show();
    ASSERT_TRUE(WaitUntil([&] { return w.HookInstalled(); }));
  }
  // A key pressed on the keyboard: down, then the posted toggle runs.
  static bool Press(int vk, bool system = false) {
    bool passed = sim::InjectKey(vk, true, system);
    Pump(30);
    return passed;
  }
  static void Release(int vk) {
    sim::InjectKey(vk, false);
    Pump(10);
  }
  static std::ptrdiff_t Count(const LogCapture& log, const std::string& line) {
    auto lines = log.Lines();
    return std::count(lines.begin(), lines.end(), line);
  }
  static std::ptrdiff_t IndexOf(const LogCapture& log, const std::string& line) {
    auto lines = log.Lines();
    auto it = std::find(lines.begin(), lines.end(), line);
    return it == lines.end() ? -1 : it - lines.begin();
  }

  FakeRuns runs_;
};

// The real machine with no game on the desktop: its start-up fails and the run ends.
TEST_F(RunControlTest, StartWithNoGameRunsThenReturnsToIdleWithoutADialog) {
  LogCapture log;
  MainWindow window;
  ClickButton(window, "StartButton");
  // The click pumps events, and a start-up without a game may already have ended by then.
  EXPECT_TRUE(Running(window) || log.Contains("错误: 找不到游戏进程\r\n"));
  ASSERT_TRUE(WaitUntil([&] { return Idle(window); }));
  EXPECT_TRUE(log.Contains("错误: 找不到游戏进程\r\n"));
  EXPECT_FALSE(log.Contains("运行错误"));
  EXPECT_TRUE(OpenDialogs(&window).empty());
  EXPECT_FALSE(window.RunExists());

  // And by the hotkey, a second run of a new machine.
  Open(window);
  log.Clear();
  EXPECT_TRUE(Press(VK_F10));
  ASSERT_TRUE(WaitUntil([&] { return log.Contains("错误: 找不到游戏进程"); }));
  ASSERT_TRUE(WaitUntil([&] { return Idle(window); }));
}

TEST_F(RunControlTest, HookIsInstalledWhenTheWindowOpensAndF10TogglesARun) {
  LogCapture log;
  sim::WindowOptions game = sim::WindowOptions::Borderless(640, 480);
  game.Title = "game";
  HWND gameWindow = sim::NewWindow(game);
  MainWindow window(runs_.Factory());
  EXPECT_FALSE(window.HookInstalled());
  Open(window);
  EXPECT_EQ(sim::HookCount(), 1u);
  EXPECT_TRUE(log.Contains("[全局热键] 正在启动 - F10: 启动/停止\r\n"));
  EXPECT_TRUE(log.Contains("[全局热键] ✓ 启用成功\r\n"));

  EXPECT_TRUE(Press(VK_F10));  // passed on, not swallowed
  ASSERT_EQ(runs_.Made.size(), 1u);
  EXPECT_TRUE(runs_.Made[0]->Started);
  EXPECT_TRUE(Running(window));
  Release(VK_F10);  // key-up does nothing
  EXPECT_TRUE(Running(window));

  EXPECT_TRUE(Press(VK_F10));
  // The run's end may show idle before the stop's own wait has ended and logged its line.
  ASSERT_TRUE(WaitUntil([&] { return Idle(window) && log.Contains("程序已停止\r\n"); }));
  EXPECT_EQ(runs_.Made.size(), 1u);
  EXPECT_EQ(runs_.Made[0]->StopCalls, 1);
  EXPECT_LT(IndexOf(log, "正在停止程序..."), IndexOf(log, "程序已停止"));

  // The focused application got both key presses as well.
  int downs = 0;
  for (const auto& m : sim::Messages(gameWindow)) {
    if (m.Message == WM_KEYDOWN && m.WParam == VK_F10) ++downs;
  }
  EXPECT_EQ(downs, 2);
}

TEST_F(RunControlTest, ConfiguredHotkeyNamesSelectTheKey) {
  struct Case {
    const char* json;  // the ForceExit value in the file
    int key;           // the key that toggles
    int other;         // a key that does not
  };
  const Case cases[] = {
      {"\"F5\"", VK_F5, VK_F10}, {"\"f5\"", VK_F5, VK_F10}, {"\"F12\"", VK_F12, VK_F10},
      {"\"A\"", VK_F10, 'A'},    {"null", VK_F10, VK_F5},   {"\"\"", VK_F10, VK_F1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    WriteFile(ConfigPath(), std::string("{\"Hotkeys\": {\"ForceExit\": ") + c.json + "}}");
    FakeRuns runs;
    MainWindow window(runs.Factory());
    Open(window);
    EXPECT_TRUE(Press(c.other));
    EXPECT_TRUE(runs.Made.empty());
    EXPECT_TRUE(Press(c.key));
    EXPECT_EQ(runs.Made.size(), 1u);
  }
}

TEST_F(RunControlTest, SavedHotkeyNameAppliesAtOnce) {
  MainWindow window(runs_.Factory());
  Open(window);
  window.findChild<QTabWidget*>(QStringLiteral("MainTabs"))->setCurrentIndex(1);
  Pump(20);
  Click(window.findChild<QLineEdit*>(QStringLiteral("ForceExitHotkeyTextBox")));
  PressKey(&window, Qt::Key_F5);
  ClickButton(window, "SaveConfigButton");
  ASSERT_TRUE(CloseDialog(&window));
  Press(VK_F10);
  EXPECT_TRUE(runs_.Made.empty());
  Press(VK_F5);
  EXPECT_EQ(runs_.Made.size(), 1u);
}

// Modifiers do not matter, a system key-down counts, and every auto-repeat toggles again.
TEST_F(RunControlTest, SystemKeyDownAndAutoRepeatToggle) {
  MainWindow window(runs_.Factory());
  Open(window);
  sim::InjectKey(VK_CONTROL, true);
  Press(VK_F10);  // Ctrl+F10
  EXPECT_TRUE(Running(window));
  Press(VK_F10, true);  // held down: the repeat toggles again
  ASSERT_TRUE(WaitUntil([&] { return Idle(window); }));
  sim::InjectKey(VK_CONTROL, false);
  Press(VK_F10, true);  // Alt+F10
  EXPECT_TRUE(Running(window));
  EXPECT_EQ(runs_.Made.size(), 2u);
}

TEST_F(RunControlTest, HookFailureIsLoggedAndTheButtonsStillWork) {
  sim::SetFault(sim::UserCall::SetWindowsHookEx, true);
  LogCapture log;
  MainWindow window(runs_.Factory());
  window.show();
  ASSERT_TRUE(WaitUntil([&] { return log.Contains("[全局热键] 警告: 启用失败 (错误代码: "); }));
  EXPECT_FALSE(window.HookInstalled());
  ClickButton(window, "StartButton");
  EXPECT_TRUE(Running(window));
  ClickButton(window, "StopButton");
  ASSERT_TRUE(WaitUntil([&] { return Idle(window); }));
}

TEST_F(RunControlTest, StopShowsStoppingThenIdleOnceTheRunHasCompleted) {
  LogCapture log;
  runs_.Next.EndOnStop = false;  // ends when the test says so
  MainWindow window(runs_.Factory());
  ClickButton(window, "StartButton");
  ASSERT_TRUE(Running(window));
  ClickButton(window, "StopButton");
  EXPECT_FALSE(Button(window, "StartButton")->isEnabled());
  EXPECT_FALSE(Button(window, "StopButton")->isEnabled());
  EXPECT_EQ(Status(window), "运行中");
  EXPECT_EQ(Info(window), "正在停止...");
  Pump(50);
  EXPECT_EQ(Info(window), "正在停止...");  // still waiting for the run
  EXPECT_EQ(runs_.Made[0]->StopCalls, 1);

  runs_.Made[0]->End();
  ASSERT_TRUE(WaitUntil([&] { return Idle(window) && log.Contains("程序已停止\r\n"); }));
  EXPECT_LT(IndexOf(log, "正在停止程序..."), IndexOf(log, "程序已停止"));
  EXPECT_EQ(Count(log, "程序已停止"), 1);
  EXPECT_FALSE(window.RunExists());
}

TEST_F(RunControlTest, StartWhileARunExistsOnlyShowsANotice) {
  MainWindow window(runs_.Factory());
  ClickButton(window, "StartButton");
  window.StartButton_Click();
  auto dialog = CloseDialog(&window);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->Title, "提示");
  EXPECT_EQ(dialog->Text, "程序已在运行中");
  EXPECT_EQ(dialog->Size, QSize(300, 150));
  EXPECT_EQ(runs_.Made.size(), 1u);
  EXPECT_TRUE(Running(window));
}

// A run that ends with an error: its line, the dialog, and the window stays running-looking
// until the dialog is closed. A stop begun meanwhile waits the full time, since that run's
// completion is never signalled.
TEST_F(RunControlTest, RunErrorShowsTheDialogAndAStopMeanwhileWaitsItsFullTime) {
  ScaledClock fast(500.0);
  ScopedClock useFast(fast);
  LogCapture log;
  runs_.Next.Error = "无法附加到游戏进程";
  MainWindow window(runs_.Factory());
  Open(window);
  ClickButton(window, "StartButton");
  ASSERT_TRUE(WaitUntil([&] { return !OpenDialogs(&window).empty(); }));
  EXPECT_TRUE(log.Contains("运行错误: 无法附加到游戏进程\r\n"));
  EXPECT_EQ(Status(window), "运行中");
  EXPECT_TRUE(window.RunExists());

  Press(VK_F10);  // the window still holds the run: this stops
  ASSERT_TRUE(WaitUntil([&] { return log.Contains("程序已停止\r\n"); }));
  EXPECT_TRUE(Idle(window));

  auto dialog = CloseDialog(&window);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->Title, "错误");
  EXPECT_EQ(dialog->Text, "运行错误: 无法附加到游戏进程");
  EXPECT_EQ(dialog->Size, QSize(400, 200));
  EXPECT_TRUE(dialog->WordWrap);
  EXPECT_TRUE(Idle(window));
  EXPECT_FALSE(window.RunExists());
}

TEST_F(RunControlTest, RunErrorAloneReturnsToIdleWhenTheDialogCloses) {
  runs_.Next.Error = "boom";
  MainWindow window(runs_.Factory());
  ClickButton(window, "StartButton");
  ASSERT_TRUE(WaitUntil([&] { return !OpenDialogs(&window).empty(); }));
  EXPECT_TRUE(Running(window));
  ASSERT_TRUE(CloseDialog(&window));
  EXPECT_TRUE(Idle(window));
}

// A run that outlives the stop's wait is forgotten by the window, which goes idle; a new
// start is refused until that run has really ended, so two runs never overlap.
TEST_F(RunControlTest, RunOutlivingTheStopWaitBlocksANewStartUntilItEnds) {
  ScaledClock fast(500.0);
  ScopedClock useFast(fast);
  runs_.Next.EndOnStop = false;
  MainWindow window(runs_.Factory());
  ClickButton(window, "StartButton");
  ClickButton(window, "StopButton");
  ASSERT_TRUE(WaitUntil([&] { return Idle(window); }));
  EXPECT_FALSE(runs_.Made[0]->Ended);
  EXPECT_FALSE(window.RunExists());

  ClickButton(window, "StartButton");
  auto dialog = CloseDialog(&window);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->Text, "程序已在运行中");
  EXPECT_EQ(runs_.Made.size(), 1u);

  runs_.Made[0]->End();
  Pump(50);
  EXPECT_TRUE(Idle(window));
  ClickButton(window, "StartButton");
  EXPECT_EQ(runs_.Made.size(), 2u);
  EXPECT_TRUE(Running(window));
}

// The stop's wait on the clock seam: 10 s for a run that does not complete, and over as
// soon as a run completes.
TEST_F(RunControlTest, StopWaitsTenSecondsAtMostForTheRunToComplete) {
  using std::chrono::milliseconds;
  ManualClock clock;
  ScopedClock useClock(clock);
  LogCapture log;
  runs_.Next.EndOnStop = false;
  MainWindow window(runs_.Factory());
  ASSERT_TRUE(ShowAndActivate(&window));
  Click(Button(window, "StartButton"));
  ASSERT_TRUE(Running(window));
  Click(Button(window, "StopButton"));
  ASSERT_TRUE(clock.WaitForPause(milliseconds(10000)));
  clock.Advance(milliseconds(9999));
  Pump(50);
  EXPECT_EQ(Info(window), "正在停止...");
  EXPECT_FALSE(Button(window, "StartButton")->isEnabled());
  clock.Advance(milliseconds(1));  // 10 s: the stop gives up waiting
  ASSERT_TRUE(WaitUntil([&] { return Idle(window) && log.Contains("程序已停止\r\n"); }));
  EXPECT_FALSE(runs_.Made[0]->Ended);
  runs_.Made[0]->End();
  ASSERT_TRUE(WaitUntil([&] { return runs_.Made[0]->Ended.load(); }));
  Pump(20);

  // A run that completes during the wait ends it at once, the clock standing still.
  log.Clear();
  Click(Button(window, "StartButton"));
  ASSERT_EQ(runs_.Made.size(), 2u);
  ASSERT_TRUE(Running(window));
  Click(Button(window, "StopButton"));
  ASSERT_TRUE(clock.WaitForPause(milliseconds(10000)));
  runs_.Made[1]->End();
  ASSERT_TRUE(WaitUntil([&] { return Idle(window) && log.Contains("程序已停止\r\n"); }));
}

TEST_F(RunControlTest, TwoStopFlowsBothEndWhenTheRunCompletes) {
  LogCapture log;
  runs_.Next.EndOnStop = false;
  MainWindow window(runs_.Factory());
  Open(window);
  ClickButton(window, "StartButton");
  ClickButton(window, "StopButton");
  Press(VK_F10);  // while the first stop waits
  EXPECT_EQ(Count(log, "正在停止程序..."), 2);
  EXPECT_EQ(Count(log, "程序已停止"), 0);
  runs_.Made[0]->End();
  ASSERT_TRUE(WaitUntil([&] { return Count(log, "程序已停止") == 2; }));
  EXPECT_TRUE(Idle(window));
}

TEST_F(RunControlTest, ClosingTheWindowUnhooksAndStopsTheRunWithoutWaiting) {
  LogCapture log;
  runs_.Next.EndOnStop = false;
  auto window = std::make_unique<MainWindow>(runs_.Factory());
  Open(*window);
  ClickButton(*window, "StartButton");
  window->close();
  EXPECT_TRUE(log.Contains("[全局热键] 已卸载\r\n"));
  EXPECT_EQ(sim::HookCount(), 0u);
  EXPECT_EQ(runs_.Made[0]->StopCalls, 1);
  EXPECT_FALSE(runs_.Made[0]->Ended);
  EXPECT_TRUE(sim::InjectKey(VK_F10, true));  // no hook any more
  window.reset();
  // The run ends after the window is gone: it reports to nobody.
  runs_.Made[0]->End();
  ASSERT_TRUE(WaitUntil([&] { return runs_.Made[0]->Ended.load(); }));
  Pump(20);
}

}  // namespace
}  // namespace zelvo::shell::test
