// The anti-idle thread's loop, run on the test's own thread with a virtual clock and
// scripted random draws: cursor nudges with their clamps to the screen, key bursts through
// the real controller, the pause line, and the failure rule of the random draws.
#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <map>
#include <stdexcept>

#include "automation/AntiAfkThreadLoop.h"
#include "game_window/KeyboardMouseController.h"
#include "platform/log.h"
#include "platform/sim/desktop.h"
#include "tests/automation/support/AutomationTestSupport.h"

namespace zelvo {
namespace {

// Draws by range: queued values for a (min, max) pair, else the minimum.
class ScriptedRandom : public IRandomSource {
 public:
  void Queue(std::int64_t min, std::int64_t max, std::vector<std::int64_t> values) {
    auto& q = ints_[{min, max}];
    q.insert(q.end(), values.begin(), values.end());
  }
  std::int64_t NextInt(std::int64_t min, std::int64_t max) override {
    EXPECT_LE(min, max);
    draws.emplace_back(min, max);
    auto& q = ints_[{min, max}];
    if (q.empty()) return min;
    const std::int64_t v = q.front();
    q.pop_front();
    return v;
  }
  double NextDouble() override {
    if (doubles.empty()) return 0.5;
    const double v = doubles.front();
    doubles.pop_front();
    return v;
  }
  std::deque<double> doubles;
  std::vector<std::pair<std::int64_t, std::int64_t>> draws;

 private:
  std::map<std::pair<std::int64_t, std::int64_t>, std::deque<std::int64_t>> ints_;
};

TEST(RandomIntTest, TheDrawRule) {
  ScriptedRandom random;
  random.Queue(3, 6, {5});
  EXPECT_EQ(RandomInt(random, 3, 6), 5);
  EXPECT_EQ(RandomInt(random, 4, 4), 4);
  EXPECT_EQ(RandomInt(random, 7, 6), 7);  // minimum one above the maximum: the minimum
  EXPECT_EQ(random.draws.size(), 2u);     // ... without a draw
  EXPECT_THROW(RandomInt(random, 8, 6), std::invalid_argument);
  EXPECT_THROW(RandomInt(random, 5, -5), std::invalid_argument);  // a negative pixel limit
  SystemRandom system;
  for (int i = 0; i < 200; ++i) {
    const std::int64_t v = RandomInt(system, -2, 2);
    EXPECT_GE(v, -2);
    EXPECT_LE(v, 2);
  }
  EXPECT_EQ(RandomInt(system, std::numeric_limits<int>::max(), std::numeric_limits<int>::max()),
            std::numeric_limits<int>::max());
}

class AntiAfkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetSimulation();
    sim::WindowOptions w = sim::WindowOptions::Borderless(1280, 720);
    w.Title = "game";
    window_ = sim::NewWindow(w);
    controller_ = std::make_unique<KeyboardMouseController>(window_, 1280, 720);
    controller_->BackgroundMode = false;
    settings_.MouseMoveMinInterval = 1;
    settings_.MouseMoveMaxInterval = 1;
    settings_.EnableRandomKeys = false;
  }
  void TearDown() override {
    controller_.reset();
    test::ResetSimulation();
  }

  // Runs one loop whose state reads (at the top of a turn, and again before a burst) come
  // from `states` in order, the last one repeating; `beforeTurn` runs at each read. The loop
  // ends after the turn in which the read numbered `reads` was made.
  void Run(std::vector<GameState> states, int lastRead, std::function<void(int)> beforeTurn = {}) {
    std::atomic<bool> stop{false};
    int reads = 0;
    AntiAfkParts parts;
    parts.Settings = &settings_;
    parts.Controller = withController_ ? controller_.get() : nullptr;
    parts.Random = &random_;
    parts.PauseLogged = &pauseLogged_;
    parts.CurrentState = [&] {
      const GameState s = states[std::min<size_t>(static_cast<size_t>(reads), states.size() - 1)];
      if (beforeTurn) beforeTurn(reads);
      ++reads;
      if (reads >= lastRead) stop = true;
      return s;
    };
    RunAntiAfkThreadLoop(parts, stop);
  }

  std::vector<WPARAM> KeyDowns() const {
    std::vector<WPARAM> out;
    for (const auto& m : sim::Messages(window_)) {
      if (m.Message == WM_KEYDOWN) out.push_back(m.WParam);
    }
    return out;
  }

  VirtualClock clock_;
  ScopedClock scoped_{clock_};
  HWND window_ = nullptr;
  std::unique_ptr<KeyboardMouseController> controller_;
  AntiDetectionConfig settings_;
  ScriptedRandom random_;
  bool pauseLogged_ = false;
  bool withController_ = true;
};

TEST_F(AntiAfkTest, NudgesStayOnTheScreen) {
  ASSERT_TRUE(sim::MoveUserCursor(0, 0));
  random_.Queue(-5, 5, {-3, -2});
  Run({GameState::InBattle}, 1);
  EXPECT_EQ(sim::CursorPos().x, 0);
  EXPECT_EQ(sim::CursorPos().y, 0);

  ASSERT_TRUE(sim::MoveUserCursor(1919, 1079));
  random_.Queue(-5, 5, {3, 2});
  Run({GameState::InBattle}, 1);
  EXPECT_EQ(sim::CursorPos().x, 1919);
  EXPECT_EQ(sim::CursorPos().y, 1079);

  ASSERT_TRUE(sim::MoveUserCursor(500, 400));
  random_.Queue(-5, 5, {-3, 2});
  Run({GameState::InBattle}, 1);
  EXPECT_EQ(sim::CursorPos().x, 497);
  EXPECT_EQ(sim::CursorPos().y, 402);
}

TEST_F(AntiAfkTest, ZeroPixelLimitNudgesOnePixelSideways) {
  settings_.MouseMoveMaxPixels = 0;
  ASSERT_TRUE(sim::MoveUserCursor(500, 400));
  random_.Queue(0, 1, {0, 1});
  Run({GameState::InBattle}, 2);
  // -1 on the first nudge, +1 on the second.
  EXPECT_EQ(sim::CursorPos().x, 500);
  EXPECT_EQ(sim::CursorPos().y, 400);
  Run({GameState::InBattle}, 1);
  EXPECT_EQ(sim::CursorPos().x, 499);  // unscripted: the draw's minimum, 0, is a left step
}

TEST_F(AntiAfkTest, AMovingUserResetsTheIdleCount) {
  settings_.MouseMoveMinInterval = 2;
  settings_.MouseMoveMaxInterval = 2;
  ASSERT_TRUE(sim::MoveUserCursor(500, 400));
  // The user moves the mouse before every other turn: never two idle seconds in a row.
  Run({GameState::InBattle}, 6, [](int turn) {
    if (turn % 2 == 1) sim::MoveUserCursor(500 + turn, 400);
  });
  EXPECT_EQ(sim::CursorPos().x, 505);
  EXPECT_EQ(sim::CursorPos().y, 400);
}

TEST_F(AntiAfkTest, KeyBurstsThroughTheController) {
  settings_.EnableRandomKeys = true;
  settings_.RandomKeyMinInterval = 2;
  settings_.RandomKeyMaxInterval = 2;
  settings_.MouseMoveMinInterval = 100;
  settings_.MouseMoveMaxInterval = 100;
  random_.Queue(1, 3, {2});
  random_.Queue(0, 4, {0, 4});
  LogCapture log;
  Run({GameState::InBattle}, 6);
  // Bursts in the 2nd and 4th seconds of battle; the second draws unscripted "Z".
  EXPECT_EQ(test::CountLines(log, "[防AFK] 发送随机按键: Z, 5"), 1);
  EXPECT_EQ(test::CountLines(log, "[防AFK] 发送随机按键: Z"), 1);
  EXPECT_EQ(KeyDowns(), (std::vector<WPARAM>{0x5A, 0x35, 0x5A}));
  EXPECT_EQ(log.Lines().front(), "[防AFK线程] 启动 - 鼠标移动 + 随机按键 (启用: True)");
  EXPECT_EQ(log.Lines().back(), "[防AFK线程] 停止");
}

TEST_F(AntiAfkTest, EachKeyOfABurstLastsItsDrawnTimeAndIsFollowedByA100To500MsPause) {
  settings_.EnableRandomKeys = true;
  settings_.RandomKeyMinInterval = 1;
  settings_.RandomKeyMaxInterval = 1;
  settings_.MouseMoveMinInterval = 100;
  settings_.MouseMoveMaxInterval = 100;
  sim::SetForeground(window_);  // no focus switch around the keys
  random_.Queue(1, 3, {3});
  random_.Queue(0, 4, {1, 2, 3});
  random_.Queue(100, 500, {500, 100, 333});
  // Key times of 0.05 s (a tap and its pause), just under 0.15 s (a hold) and 0.1 s (a tap).
  random_.doubles = {0.0, 0.999, 0.5};
  clock_.ClearSleeps();
  Run({GameState::InBattle}, 1);
  const auto ms = [](double u) { return static_cast<std::int64_t>((u * 0.1 + 0.05) * 1000.0); };
  EXPECT_EQ(clock_.Sleeps(), (std::vector<std::int64_t>{ms(0.0), 500, ms(0.999), 20, 100, ms(0.5), 333, 1000}));
  std::vector<UINT> messages;
  for (const auto& m : sim::Messages(window_)) messages.push_back(m.Message);
  EXPECT_EQ(messages, (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_KEYDOWN, WM_KEYUP, WM_KEYDOWN, WM_CHAR,
                                         WM_KEYUP}));
  int pauseDraws = 0;
  for (const auto& d : random_.draws) pauseDraws += (d == std::pair<std::int64_t, std::int64_t>(100, 500)) ? 1 : 0;
  EXPECT_EQ(pauseDraws, 3);
}

TEST_F(AntiAfkTest, NudgesAreClampedToTheScreenNotToTheGameWindow) {
  // A screen of its own size; the requested cursor point itself is clamped (the system would
  // clamp it too, so the call's arguments tell).
  sim::SetScreenSize(1366, 768);
  struct Case {
    POINT From;
    std::int64_t Dx, Dy;
    const char* Call;
  };
  const Case cases[] = {
      {{0, 0}, -3, -2, "SetCursorPos 0 0"},
      {{1365, 767}, 3, 2, "SetCursorPos 1365 767"},
      {{1279, 719}, 4, 5, "SetCursorPos 1283 724"},  // beyond the game window's client size
      {{1364, 5}, 5, -5, "SetCursorPos 1365 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Call);
    ASSERT_TRUE(sim::MoveUserCursor(c.From.x, c.From.y));
    random_.Queue(-5, 5, {c.Dx, c.Dy});
    sim::ClearCallLog();
    Run({GameState::InBattle}, 1);
    std::vector<std::string> calls;
    for (const std::string& l : sim::CallLog()) {
      if (l.rfind("SetCursorPos ", 0) == 0) calls.push_back(l);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{c.Call}));
  }
}

TEST_F(AntiAfkTest, RandomKeysOffMeansNoKeys) {
  settings_.RandomKeyMinInterval = 1;
  settings_.RandomKeyMaxInterval = 1;
  ASSERT_TRUE(sim::MoveUserCursor(500, 400));
  LogCapture log;
  Run({GameState::InBattle}, 3);
  EXPECT_TRUE(KeyDowns().empty());
  EXPECT_EQ(test::FindLine(log, "发送随机按键"), -1);
  EXPECT_EQ(log.Lines().front(), "[防AFK线程] 启动 - 鼠标移动 + 随机按键 (启用: False)");
  EXPECT_NE(sim::CursorPos().x, 500);  // nudges go on
}

TEST_F(AntiAfkTest, LeavingBattleWhenABurstIsDueSendsNothing) {
  settings_.EnableRandomKeys = true;
  settings_.RandomKeyMinInterval = 1;
  settings_.RandomKeyMaxInterval = 2;
  settings_.MouseMoveMinInterval = 100;
  settings_.MouseMoveMaxInterval = 100;
  random_.Queue(1, 2, {1, 2});
  clock_.ClearSleeps();
  LogCapture log;
  // The top-of-turn read says InBattle, the re-check before the burst does not.
  Run({GameState::InBattle, GameState::ClosingUI}, 2);
  EXPECT_TRUE(KeyDowns().empty());
  EXPECT_EQ(test::FindLine(log, "发送随机按键"), -1);
  // The key threshold was drawn at the start and again at the restart; that turn ended
  // without its one-second sleep.
  int keyDraws = 0;
  for (const auto& d : random_.draws) keyDraws += (d == std::pair<std::int64_t, std::int64_t>(1, 2)) ? 1 : 0;
  EXPECT_EQ(keyDraws, 2);
  EXPECT_TRUE(clock_.Sleeps().empty());
}

TEST_F(AntiAfkTest, OnePauseLinePerStayOutsideBattleAndCountsResume) {
  settings_.EnableRandomKeys = true;
  settings_.RandomKeyMinInterval = 3;
  settings_.RandomKeyMaxInterval = 3;
  settings_.MouseMoveMinInterval = 100;
  settings_.MouseMoveMaxInterval = 100;
  LogCapture log;
  using S = GameState;
  // Two seconds of battle, three outside, one back in battle: the third battle second is due.
  Run({S::InBattle, S::InBattle, S::ClosingUI, S::MainMenu, S::ClosingUI, S::InBattle}, 6);
  EXPECT_EQ(test::CountLines(log, "[防AFK] 当前状态 ClosingUI，暂停 AFK 处理（仅战斗状态启用）"), 1);
  EXPECT_EQ(test::FindLine(log, "当前状态 MainMenu"), -1);
  EXPECT_EQ(test::CountLines(log, "[防AFK] 发送随机按键: Z"), 1);
}

TEST_F(AntiAfkTest, FailedDrawsAreLoggedAndTheThreadGoesOn) {
  settings_.EnableRandomKeys = true;
  settings_.RandomKeyMinInterval = 8;  // two above the maximum
  settings_.RandomKeyMaxInterval = 6;
  settings_.MouseMoveMinInterval = 5;
  settings_.MouseMoveMaxInterval = 3;
  ASSERT_TRUE(sim::MoveUserCursor(500, 400));
  LogCapture log;
  clock_.ClearSleeps();
  Run({GameState::InBattle}, 3);
  // At start (the key threshold) and in each idle second (the idle threshold).
  EXPECT_EQ(test::FindLine(log, "[防AFK线程] 错误: "), 1);
  int errors = 0;
  for (const std::string& l : log.Lines()) errors += l.rfind("[防AFK线程] 错误: ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(errors, 4);
  EXPECT_EQ(clock_.Sleeps(), (std::vector<int64_t>{1000, 1000, 1000}));
  EXPECT_EQ(log.Lines().back(), "[防AFK线程] 停止");
}

TEST_F(AntiAfkTest, NegativePixelLimitFailsTheNudge) {
  settings_.MouseMoveMaxPixels = -1;
  ASSERT_TRUE(sim::MoveUserCursor(500, 400));
  LogCapture log;
  Run({GameState::InBattle}, 2);
  EXPECT_EQ(test::CountLines(log, "[防AFK线程] 错误: 随机范围无效: 最小值 1 大于最大值 -1"), 2);
  EXPECT_EQ(sim::CursorPos().x, 500);
}

TEST_F(AntiAfkTest, WithoutControllerNudgesStillHappen) {
  withController_ = false;
  settings_.EnableRandomKeys = true;
  settings_.RandomKeyMinInterval = 1;
  settings_.RandomKeyMaxInterval = 1;
  ASSERT_TRUE(sim::MoveUserCursor(500, 400));
  Run({GameState::InBattle}, 2);
  EXPECT_TRUE(KeyDowns().empty());
  EXPECT_NE(sim::CursorPos().x, 500);
}

}  // namespace
}  // namespace zelvo
