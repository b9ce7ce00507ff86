// StateContext: transition requests and their lines, the cancellable pause, the two screen
// waits polling the latest result, clicks on region centres through the real controller.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "automation/StateContext.h"
#include "game_window/KeyboardMouseController.h"
#include "platform/log.h"
#include "platform/sim/desktop.h"
#include "tests/automation/support/AutomationTestSupport.h"

namespace zelvo {
namespace {

using test::MakeResult;
using test::TextAt;

// Needs no window or clock: a bare StateContext with a recording callback is enough, because a
// request does no more here than write a line and hand the state to RequestTransition.
TEST(StateContextRequestTest, LinesAndHandOver) {
  StateContext context;
  std::vector<GameState> requested;
  {
    // The inner scope ends this capture before the second one starts, so the warning is checked
    // alone and stays out of the list compared further down.
    LogCapture log;
    context.RequestStateTransition(GameState::Reviving, "角色死亡");
    // With no callback set, the warning replaces the usual request line, and the call returns
    // normally instead of throwing.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"[状态请求] 警告: 无法转换状态，状态转换回调未设置"}));
  }
  context.RequestTransition = [&](GameState s) { requested.push_back(s); };
  LogCapture log;
  context.RequestStateTransition(GameState::Reviving, "角色死亡");
  context.RequestStateTransition(GameState::InBattle, "");
  context.RequestStateTransition(GameState::SelectingRelic);
  context.RequestForceExit("普通怪物被卡住6次");
  context.RequestReturnToMainMenu(std::nullopt);
  // An empty reason and an omitted one both drop the "，原因" part. The force-exit and main-menu
  // helpers put their own prefix before the reason, so a nullopt reason still leaves "返回主菜单: "
  // with its trailing space.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "[状态请求] 请求转换到 Reviving，原因: 角色死亡",
                             "[状态请求] 请求转换到 InBattle",
                             "[状态请求] 请求转换到 SelectingRelic",
                             "[状态请求] 请求转换到 ForceExiting，原因: 强制退出: 普通怪物被卡住6次",
                             "[状态请求] 请求转换到 MainMenu，原因: 返回主菜单: ",
                         }));
  EXPECT_EQ(requested, (std::vector<GameState>{GameState::Reviving, GameState::InBattle, GameState::SelectingRelic,
                                               GameState::ForceExiting, GameState::MainMenu}));
}

// Drives the waits from scripted OCR results on a virtual clock, so time-outs cost no real time
// and the pauses can be compared exactly. Clicks go through a real controller into a simulated
// window and are read back from its messages.
class StateContextWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game_ = std::make_unique<test::SimGame>(test::SimGameOptions{true, true, false});
    // The fixture owns the controller, and the context gets a raw pointer to it only in the tests
    // that click. The others run with the context's Controller left as constructed.
    controller_ = std::make_unique<KeyboardMouseController>(game_->Window(), 1280, 720);
    controller_->BackgroundMode = false;
    context_.WindowHandle = game_->Window();
    // A read takes the front of script_ and also keeps it in latest_, so the last scripted result
    // goes on being returned once the script is empty. With {null, A} the reads give null, A, A
    // and so on. reads_ counts the polls, which lets a test prove that a wait returned without
    // looking.
    context_.GetLatestOcr = [this] {
      ++reads_;
      if (script_.empty()) return latest_;
      latest_ = script_.front();
      script_.erase(script_.begin());
      return latest_;
    };
  }
  void TearDown() override {
    // The controller was built on the game's window, so it goes first.
    controller_.reset();
    game_.reset();
  }

  // Mouse-button messages that reached the game window, as (message, x, y).
  std::vector<std::tuple<UINT, int, int>> Clicks() const {
    std::vector<std::tuple<UINT, int, int>> out;
    for (const auto& m : sim::Messages(game_->Window())) {
      if (m.Message == WM_LBUTTONDOWN || m.Message == WM_LBUTTONUP) {
        // The position is packed into LParam with x in the low 16 bits and y in the next 16: a
        // click at (639, 360) arrives as 360 * 65536 + 639.
        out.emplace_back(m.Message, static_cast<int>(m.LParam & 0xFFFF), static_cast<int>((m.LParam >> 16) & 0xFFFF));
      }
    }
    return out;
  }

  // Must stay declared before scoped_, which refers to it, so that it is constructed earlier and
  // destroyed later.
  VirtualClock clock_;
  ScopedClock scoped_{clock_};
  std::unique_ptr<test::SimGame> game_;
  std::unique_ptr<KeyboardMouseController> controller_;
  StateContext context_;
  OcrResultPtr latest_;
  std::vector<OcrResultPtr> script_;  // results the getter hands out one per read, then the last one stays
  int reads_ = 0;
};

TEST_F(StateContextWaitTest, DelayPausesOnTheClockAndThrowsWhenCancelled) {
  context_.DelayAsync(250, CancellationToken::None());
  context_.DelayAsync(-5, CancellationToken::None());
  // A negative delay is clamped to 0 and still reaches the clock as a sleep.
  EXPECT_EQ(clock_.Sleeps(), (std::vector<int64_t>{250, 0}));
  CancellationTokenSource cts;
  cts.Cancel();
  EXPECT_THROW(context_.DelayAsync(100, cts.Token()), OperationCanceledException);
}

TEST_F(StateContextWaitTest, WaitForTextDisappear) {
  // A time-out of 0 or less fails at once without reading.
  EXPECT_FALSE(context_.WaitForTextDisappearAsync("复苏", 0, CancellationToken::None()));
  EXPECT_FALSE(context_.WaitForTextDisappearAsync("复苏", -1, CancellationToken::None()));
  EXPECT_EQ(reads_, 0);
  // A cancelled token fails without polling.
  CancellationTokenSource cancelled;
  cancelled.Cancel();
  EXPECT_FALSE(context_.WaitForTextDisappearAsync("复苏", 3000, cancelled.Token()));
  EXPECT_EQ(reads_, 0);
  // No result yet counts as gone.
  EXPECT_TRUE(context_.WaitForTextDisappearAsync("复苏", 3000, CancellationToken::None()));
  // latest_ is still null here, and that single read is enough to succeed.
  EXPECT_EQ(reads_, 1);

  // Shown twice, then gone: two 200 ms polls.
  clock_.ClearSleeps();
  // The match is by substring: both "点击复苏" and "复苏中" contain "复苏" and keep the wait going. The
  // third read ends it without a further pause, hence two sleeps for three reads.
  script_ = {MakeResult({"点击复苏"}), MakeResult({"复苏中"}), MakeResult({"战斗"})};
  EXPECT_TRUE(context_.WaitForTextDisappearAsync("复苏", 3000, CancellationToken::None()));
  EXPECT_EQ(clock_.Sleeps(), (std::vector<int64_t>{200, 200}));

  // Never gone: false after the time-out.
  clock_.ClearSleeps();
  latest_ = MakeResult({"复苏"});
  EXPECT_FALSE(context_.WaitForTextDisappearAsync("复苏", 1000, CancellationToken::None()));
  // 1000 ms at 200 ms a poll gives five pauses.
  EXPECT_EQ(clock_.Sleeps().size(), 5u);
}

TEST_F(StateContextWaitTest, WaitAndClickTakesTextPriorityOverScreenOrder) {
  context_.Controller = controller_.get();
  // "放弃" comes first on screen but second in the requested order, so a search led by screen order
  // would click (100, 100). The fractional centre also shows the truncation: 639.9 becomes 639 and
  // 360.5 becomes 360.
  latest_ = MakeResult(std::vector<TextAt>{{"放弃", 100, 100}, {"确定", 639.9f, 360.5f}});
  EXPECT_TRUE(context_.WaitAndClickAsync({"确定", "放弃"}, 2000, CancellationToken::None()));
  EXPECT_EQ(Clicks(), (std::vector<std::tuple<UINT, int, int>>{{WM_LBUTTONDOWN, 639, 360}, {WM_LBUTTONUP, 639, 360}}));
  EXPECT_EQ(clock_.Sleeps().back(), 500);  // the pause after a click
}

TEST_F(StateContextWaitTest, WaitAndClickTakesTheRegionThatIsTheTextBeforeOneThatContainsIt) {
  context_.Controller = controller_.get();
  struct Case {
    const char* Name;
    std::vector<TextAt> Screen;
    int X;
  };
  // X is the centre of the region expected to be clicked. The two regions of a case never share an
  // x, so the x of the button-down message tells which one was chosen.
  const Case cases[] = {
      {"title before the button", {{"选择烛芯", 640, 80}, {"选择", 700, 600}}, 700},
      {"two that contain it: the first", {{"选择烛芯", 640, 80}, {"请选择", 700, 600}}, 640},
      {"two equal to it: the first", {{"选择", 300, 600}, {"选择", 700, 600}}, 300},
      {"a button with a space is not equal", {{"选择烛芯", 640, 80}, {"选择 ", 700, 600}}, 640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The window keeps its messages between cases, so without clearing them the count of two would
    // fail from the second case on.
    sim::ClearMessages(game_->Window());
    latest_ = MakeResult(c.Screen);
    EXPECT_TRUE(context_.WaitAndClickAsync(std::string("选择"), 2000, CancellationToken::None()));
    const auto clicks = Clicks();
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(std::get<1>(clicks[0]), c.X);
  }
  // Text priority still comes first: an exact "放弃" does not outrank a containing "确定".
  sim::ClearMessages(game_->Window());
  latest_ = MakeResult(std::vector<TextAt>{{"放弃", 100, 100}, {"确定领取", 500, 100}});
  EXPECT_TRUE(context_.WaitAndClickAsync({"确定", "放弃"}, 2000, CancellationToken::None()));
  ASSERT_FALSE(Clicks().empty());
  EXPECT_EQ(std::get<1>(Clicks()[0]), 500);
}

TEST_F(StateContextWaitTest, WaitAndClickPollsUntilTheTextShows) {
  context_.Controller = controller_.get();
  // Covers a null result, one without the text, and one that contains it inside a longer text. The
  // first two must not end the wait.
  script_ = {nullptr, MakeResult({"其他"}), MakeResult(std::vector<TextAt>{{"请点击暂离按钮", 50.7f, 80.2f}})};
  EXPECT_TRUE(context_.WaitAndClickAsync(std::string("暂离"), 10000, CancellationToken::None()));
  EXPECT_EQ(Clicks(), (std::vector<std::tuple<UINT, int, int>>{{WM_LBUTTONDOWN, 50, 80}, {WM_LBUTTONUP, 50, 80}}));
  EXPECT_EQ(reads_, 3);
}

TEST_F(StateContextWaitTest, WaitAndClickFailures) {
  context_.Controller = controller_.get();
  latest_ = MakeResult({"确 定", "OK"});
  // Characters apart or in another case do not match.
  EXPECT_FALSE(context_.WaitAndClickAsync({"确定", "ok"}, 1000, CancellationToken::None()));
  // Five reads fill the 1000 ms time-out at 200 ms a poll.
  EXPECT_EQ(reads_, 5);
  // No time at all, or a cancelled token: no read.
  reads_ = 0;
  // "OK" is on screen at this point, so the failure comes from the zero time-out and not from a
  // missing text.
  EXPECT_FALSE(context_.WaitAndClickAsync("OK", 0, CancellationToken::None()));
  CancellationTokenSource cancelled;
  cancelled.Cancel();
  EXPECT_FALSE(context_.WaitAndClickAsync("OK", 1000, cancelled.Token()));
  EXPECT_EQ(reads_, 0);
  // Without a controller a shown text is passed over.
  context_.Controller = nullptr;
  EXPECT_FALSE(context_.WaitAndClickAsync("OK", 1000, CancellationToken::None()));
  EXPECT_TRUE(Clicks().empty());
}

TEST_F(StateContextWaitTest, ACancellationDuringAPollPauseThrows) {
  CancellationTokenSource cts;
  // The token is still live when the wait begins and is cancelled inside the first read. As the
  // text is still showing, the wait goes on to its pause, which throws. A token cancelled before
  // the call makes the same wait return false instead.
  context_.GetLatestOcr = [&] {
    cts.Cancel();
    return MakeResult({"复苏"});
  };
  EXPECT_THROW(context_.WaitForTextDisappearAsync("复苏", 3000, cts.Token()), OperationCanceledException);
}

// Conversion truncates toward zero, so -0.9 gives 0 where rounding down would give -1. NaN and
// values beyond the int range need explicit handling, since a plain cast of them is undefined in
// C++: NaN maps to 0 and the others to the nearest limit.
TEST(StateContextCoordinateTest, ClickCoordinates) {
  EXPECT_EQ(StateContext::ToClickCoordinate(639.9f), 639);
  EXPECT_EQ(StateContext::ToClickCoordinate(-0.9f), 0);
  EXPECT_EQ(StateContext::ToClickCoordinate(-10.5f), -10);
  EXPECT_EQ(StateContext::ToClickCoordinate(std::nanf("")), 0);
  EXPECT_EQ(StateContext::ToClickCoordinate(1e20f), std::numeric_limits<int>::max());
  EXPECT_EQ(StateContext::ToClickCoordinate(-1e20f), std::numeric_limits<int>::min());
}

}  // namespace
}  // namespace zelvo
