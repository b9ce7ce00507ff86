// The whole run with recording handlers and scripted recognition results, against the
// simulated game (window, process and memory): start-up and its failures, the state loop's
// turns, interruptions by the OCR thread, handler requests, errors, the state time-out,
// stop and clean-up, and held input at the end of every run. Time is the real time sped up
// fifty times; the tests wait for log lines, never for durations.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

#include "automation/AutoAbyssStateMachine.h"
#include "game_window/KeyboardMouseController.h"
#include "platform/log.h"
#include "platform/sim/desktop.h"
#include "tests/automation/support/AutomationTestSupport.h"

namespace zelvo {
namespace {

using test::FindLine;
using test::HandlerScript;
using test::MakeResult;
using test::WaitUntil;
using S = GameState;

constexpr std::chrono::seconds kLimit(20);

class StateLoopTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (machine_) {
      machine_->Stop();
      cts_.Cancel();
      machine_.reset();
    }
    game_.reset();
    dir_.reset();
  }

  static AppConfig Config() {
    AppConfig c;
    c.Timeouts.StateTimeout = 100000;
    return c;
  }

  void StartTable(StateHandlerFactories handlers, std::optional<AppConfig> config = Config(),
             test::SimGameOptions game = {}) {
    dir_ = std::make_unique<test::ScopedWorkDir>(config);
    game_ = std::make_unique<test::SimGame>(game);
    StateMachineOptions options;
    options.Handlers = std::move(handlers);
    options.CreateRecognizer = script_->Factory(script_);
    machine_ = std::make_unique<AutoAbyssStateMachine>(std::move(options));
    run_ = machine_->RunAsync(cts_.Token(), [this](std::exception_ptr e) {
      endedError_ = e;
      ended_ = true;
    });
  }
  void Start(const std::map<GameState, HandlerScript>& handlers) { StartTable(test::RecordingHandlers(handlers)); }

  bool WaitLine(const std::string& needle) {
    return WaitUntil([&] { return log_.Contains(needle); }, kLimit);
  }
  bool RunEnded() { return run_.wait_for(kLimit) == std::future_status::ready; }
  void StopRun() {
    machine_->Stop();
    cts_.Cancel();
  }
  // Index of a line equal to `line`; -1 if none.
  int Line(const std::string& line) const {
    const auto lines = log_.Lines();
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] == line) return static_cast<int>(i);
    }
    return -1;
  }
  // The lines are all there, in this order.
  void ExpectInOrder(const std::vector<std::string>& lines) const {
    int at = -1;
    for (const std::string& l : lines) {
      int found = -1;
      const auto all = log_.Lines();
      for (size_t i = static_cast<size_t>(at + 1); i < all.size(); ++i) {
        if (all[i] == l) {
          found = static_cast<int>(i);
          break;
        }
      }
      EXPECT_GE(found, 0) << "missing after line " << at << ": " << l << "\n" << log_.Text();
      if (found < 0) return;
      at = found;
    }
  }
  int TransitionLines() const {
    int n = 0;
    for (const std::string& l : log_.Lines()) n += l.rfind("[状态转换] ", 0) == 0 ? 1 : 0;
    return n;
  }
  void NoteRunThread() {
    std::lock_guard<std::mutex> lock(mutex_);
    runThread_ = std::this_thread::get_id();
  }
  size_t RunThreadPauses() {
    std::lock_guard<std::mutex> lock(mutex_);
    return clock_.PausesOf(runThread_).size();
  }
  std::vector<test::Pause> RunThreadPausesBetween(size_t from, size_t to) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto all = clock_.PausesOf(runThread_);
    return std::vector<test::Pause>(all.begin() + static_cast<long>(from), all.begin() + static_cast<long>(to));
  }
  static std::vector<std::pair<int64_t, bool>> Shape(const std::vector<test::Pause>& pauses) {
    std::vector<std::pair<int64_t, bool>> out;
    for (const auto& p : pauses) out.emplace_back(p.Ms, p.Cancellable);
    return out;
  }

  // The run's token cancelled during a pass that then ends by cancellation, or during a pass
  // that completes, the wait after it meeting the cancellation; Stop is never called.
  void RunTokenAlone(bool duringPass) {
    Start({{S::MainMenu,
            {[&, duringPass](StateContext& ctx, const OcrResultPtr&, const CancellationToken& token, int) {
               cts_.Cancel();
               if (duringPass) {
                 ctx.RequestStateTransition(S::ExploreDetails, "测试");  // cancels this pass
                 test::WaitForCancel(ctx, token);
               }
             }}}});
    ASSERT_TRUE(RunEnded());
    EXPECT_NO_THROW(run_.get());
    // The machine lives on; its threads end all the same.
    EXPECT_TRUE(WaitLine("[OCR线程] 停止"));
    EXPECT_TRUE(WaitLine("[防AFK线程] 停止"));
    EXPECT_EQ(FindLine(log_, "[测试] pass MainMenu 2"), -1);
  }

  LogCapture log_;  // declared first: outlives every thread that logs
  test::RecordingClock clock_{50};
  ScopedClock scoped_{clock_};
  std::shared_ptr<test::RecognizerScript> script_ = std::make_shared<test::RecognizerScript>();
  std::unique_ptr<test::ScopedWorkDir> dir_;
  std::unique_ptr<test::SimGame> game_;
  CancellationTokenSource cts_;
  std::unique_ptr<AutoAbyssStateMachine> machine_;
  std::shared_future<void> run_;
  std::atomic<bool> ended_{false};
  std::exception_ptr endedError_;
  std::mutex mutex_;
  std::thread::id runThread_;
};

TEST_F(StateLoopTest, StartUpLinesThenLoopAndThreads) {
  Start({{S::MainMenu, {}}});
  ASSERT_TRUE(WaitLine("[测试] pass MainMenu 1"));
  ASSERT_TRUE(WaitLine("[防AFK] 当前状态 MainMenu，暂停 AFK 处理（仅战斗状态启用）"));
  ASSERT_TRUE(WaitLine("[OCR线程] 启动"));
  const auto lines = log_.Lines();
  ASSERT_GE(lines.size(), 8u);
  // The memory reader writes lines of its own while it attaches.
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 8),
            (std::vector<std::string>{"配置已加载:", "  - OCR 间隔: 500ms", "  - 状态超时: 100000秒",
                                      "  - 怪物检测距离: 300米", "", "找到游戏窗口 (PID=1000)", "✓ OCR 引擎初始化完成",
                                      "✓ 控制器初始化完成"}));
  const int apiLine = Line("✓ 战斗 API 初始化完成");
  ASSERT_GT(apiLine, 7);
  EXPECT_EQ(lines[static_cast<size_t>(apiLine) + 1], "✓ 状态上下文初始化完成");
  EXPECT_EQ(lines[static_cast<size_t>(apiLine) + 2], "");
  EXPECT_GT(Line("=== 主循环启动 ==="), apiLine + 2);
  EXPECT_GT(Line("[OCR线程] 启动"), apiLine + 2);
  EXPECT_GT(Line("[防AFK线程] 启动 - 鼠标移动 + 随机按键 (启用: True)"), apiLine + 2);
  EXPECT_TRUE(script_->Initialized);
  StopRun();
  ASSERT_TRUE(RunEnded());
  EXPECT_NO_THROW(run_.get());
  EXPECT_TRUE(WaitUntil([&] { return ended_.load(); }));
  EXPECT_FALSE(endedError_);
}

TEST_F(StateLoopTest, PendingRequestIsAppliedBeforeAnyPass) {
  Start({{S::MainMenu,
          {[&](StateContext& ctx, const OcrResultPtr&, const CancellationToken&, int) {
             NoteRunThread();
             ctx.RequestStateTransition(S::SelectingRelic, "测试");
             LogLine("[测试] mark " + std::to_string(RunThreadPauses()));
           }}},
         {S::SelectingRelic,
          {[&](StateContext& ctx, const OcrResultPtr&, const CancellationToken& token, int) {
             LogLine("[测试] mark " + std::to_string(RunThreadPauses()));
             test::WaitForCancel(ctx, token);
           }}}});
  ASSERT_TRUE(WaitLine("[测试] pass SelectingRelic 1"));
  // The second mark follows its pass line.
  ASSERT_TRUE(WaitUntil([&] {
    const std::string text = log_.Text();
    return text.find("[测试] mark ", text.find("[测试] pass SelectingRelic 1")) != std::string::npos;
  }));
  ExpectInOrder({"[测试] pass MainMenu 1", "[状态请求] 请求转换到 SelectingRelic，原因: 测试", "[测试] done MainMenu 1",
                 "[状态转换] MainMenu → SelectingRelic", "[测试] pass SelectingRelic 1"});
  EXPECT_EQ(FindLine(log_, "[测试] pass MainMenu 2"), -1);
  EXPECT_EQ(FindLine(log_, "[测试] cleanup"), -1);
  EXPECT_EQ(TransitionLines(), 1);
  // Between the two passes the run thread paused for the turn's 100 ms wait and two 50 ms
  // foreground pauses: the turn that applied the pending state ran no pass, no wait.
  const auto lines = log_.Lines();
  std::vector<size_t> marks;
  for (const auto& l : lines) {
    if (l.rfind("[测试] mark ", 0) == 0) marks.push_back(std::stoul(l.substr(std::string("[测试] mark ").size())));
  }
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(Shape(RunThreadPausesBetween(marks[0], marks[1])),
            (std::vector<std::pair<int64_t, bool>>{{100, true}, {50, false}, {50, false}}));
}

TEST_F(StateLoopTest, OcrDecisionInterruptsThePass) {
  Start({{S::MainMenu, {}}, {S::SelectingCandle, {}}});
  ASSERT_TRUE(WaitLine("[测试] pass MainMenu 1"));
  script_->Deliver(MakeResult({"选择烛芯", "烛芯A", "烛芯B"}));
  ASSERT_TRUE(WaitLine("[测试] pass SelectingCandle 1"));
  ExpectInOrder({"  [状态中断] OCR 检测到 MainMenu → SelectingCandle", "  [OCR文字] 选择烛芯, 烛芯A, 烛芯B...",
                 "[测试] cancelled MainMenu 1", "[测试] cleanup MainMenu", "[状态转换] MainMenu → SelectingCandle",
                 "[测试] pass SelectingCandle 1"});
  // The pending state is applied a second time by the next turn, silently.
  EXPECT_EQ(TransitionLines(), 1);
}

TEST_F(StateLoopTest, TheInterruptionLineShowsTheFirstFiveRegions) {
  Start({{S::MainMenu, {}}, {S::SelectingCandle, {}}});
  ASSERT_TRUE(WaitLine("[测试] pass MainMenu 1"));
  // A candle screen as the engine lists it: title, five names, the button.
  script_->Deliver(MakeResult({"选择烛芯", "噬影蝶", "浮海月", "烛芯C", "烛芯D", "烛芯E", "选择"}));
  ASSERT_TRUE(WaitLine("[测试] pass SelectingCandle 1"));
  EXPECT_GE(Line("  [OCR文字] 选择烛芯, 噬影蝶, 浮海月, 烛芯C, 烛芯D..."), 0) << log_.Text();
}

TEST_F(StateLoopTest, DeciderAfterAnInterruptionChoosingAnotherStateLeadsBackToThePendingOne) {
  StateHandlerFactories table = test::RecordingHandlers(
      {{S::MainMenu,
        {{},
         [&](StateContext&) {
           // The screen changes while the interrupted pass cleans up: the monster is gone and a
           // ready mechanism stands by the camera (past the reader's 200 ms cache).
           game_->ClearEntities();
           game_->AddMechanism(7, FVector{500, 0, 0});
           SleepMs(300);
         }}},
       {S::InBattle, {}}});
  StartTable(std::move(table));
  ASSERT_TRUE(WaitLine("[测试] pass MainMenu 1"));
  game_->Memory().SetCameraLocation(FVector{0, 0, 0});
  game_->AddMonster(3, FVector{1000, 0, 0});
  script_->Deliver(test::EmptyResult());
  ASSERT_TRUE(WaitLine("[测试] pass InBattle 1"));
  ExpectInOrder({"  [StateDecider] 检测到怪物，进入战斗", "  [状态中断] OCR 检测到 MainMenu → InBattle", "  [OCR文字] ...",
                 "[测试] cleanup MainMenu", "[状态转换] MainMenu → InBattle",
                 "[状态转换] InBattle → InteractingFireMechanism", "[状态转换] InteractingFireMechanism → InBattle",
                 "[测试] pass InBattle 1"});
  EXPECT_EQ(TransitionLines(), 3);
}

TEST_F(StateLoopTest, HandlerRequestIsIgnoredWhileADecisionIsPending) {
  Start({{S::MainMenu,
          {[](StateContext& ctx, const OcrResultPtr&, const CancellationToken& token, int pass) {
             if (pass == 1) {
               ctx.RequestStateTransition(S::InBattle, "测试");
               return;
             }
             test::WaitForCancel(ctx, token);
           }}},
         {S::InBattle,
          {[](StateContext& ctx, const OcrResultPtr&, const CancellationToken& token, int) {
             try {
               test::WaitForCancel(ctx, token);
             } catch (const OperationCanceledException&) {
               ctx.RequestStateTransition(S::Reviving, "角色死亡");
             }
           }}},
         {S::Reviving, {}}});
  ASSERT_TRUE(WaitLine("[测试] pass InBattle 1"));
  script_->Deliver(MakeResult({"坠入深渊"}));
  ASSERT_TRUE(WaitLine("[测试] pass MainMenu 2"));
  ExpectInOrder({"[状态转换] MainMenu → InBattle", "  [状态中断] OCR 检测到 InBattle → MainMenu",
                 "[状态请求] 请求转换到 Reviving，原因: 角色死亡", "[测试] done InBattle 1",
                 "[状态转换] InBattle → MainMenu", "[测试] pass MainMenu 2"});
  EXPECT_EQ(FindLine(log_, "→ Reviving"), -1);
  EXPECT_EQ(FindLine(log_, "[测试] cleanup InBattle"), -1);
}

TEST_F(StateLoopTest, APassThatThrowsIsLoggedPausedAndNotFollowedByTheDecider) {
  // "开始探索" outside the main menu calls for MainMenu, but only the decider after a pass
  // that did not fail may act on it.
  script_->Deliver(MakeResult({"开始探索"}));
  Start({{S::MainMenu,
          {[&](StateContext& ctx, const OcrResultPtr&, const CancellationToken& token, int pass) {
             if (pass > 1) return test::WaitForCancel(ctx, token);
             NoteRunThread();
             while (!ctx.GetLatestOcr()) ctx.DelayAsync(10, token);
             ctx.RequestStateTransition(S::SelectingRelic, "测试");
           }}},
         {S::SelectingRelic,
          {[&](StateContext& ctx, const OcrResultPtr&, const CancellationToken& token, int pass) {
             LogLine("[测试] mark " + std::to_string(RunThreadPauses()));
             if (pass == 1) throw std::runtime_error("测试错误");
             if (pass > 2) test::WaitForCancel(ctx, token);
           }}}});
  ASSERT_TRUE(WaitLine("[测试] pass MainMenu 2"));
  ExpectInOrder({"[状态转换] MainMenu → SelectingRelic", "[测试] failed SelectingRelic 1", "主循环错误: 测试错误",
                 "堆栈跟踪:", "", "[测试] pass SelectingRelic 2", "[测试] done SelectingRelic 2",
                 "[状态转换] SelectingRelic → MainMenu", "[测试] pass MainMenu 2"});
  EXPECT_EQ(FindLine(log_, "[测试] cleanup"), -1);
  std::vector<size_t> marks;
  for (const auto& l : log_.Lines()) {
    if (l.rfind("[测试] mark ", 0) == 0) marks.push_back(std::stoul(l.substr(std::string("[测试] mark ").size())));
  }
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(Shape(RunThreadPausesBetween(marks[0], marks[1])),
            (std::vector<std::pair<int64_t, bool>>{{1000, true}, {50, false}}));
}

TEST_F(StateLoopTest, StateTimeoutLeadsToForceExitingWhichNeverTimesOut) {
  AppConfig config = Config();
  config.Timeouts.StateTimeout = 2;
  script_->Steady = test::EmptyResult();
  StartTable(test::RecordingHandlers(
            {{S::MainMenu, {}},
             {S::ForceExiting,
              {[](StateContext& ctx, const OcrResultPtr&, const CancellationToken& token, int pass) {
                 if (pass > 1) return test::WaitForCancel(ctx, token);
                 for (int i = 0; i < 50; ++i) ctx.DelayAsync(100, token);  // 5 s, over twice the time-out
               }}}}),
        config);
  ASSERT_TRUE(WaitLine("[测试] pass ForceExiting 2"));
  EXPECT_GE(FindLine(log_, "⚠ 状态超时 (MainMenu)，强制退出深渊"), 0);
  // The state's time counts from the machine's construction, so a slow start-up may time
  // out before the first MainMenu pass.
  ExpectInOrder({"[状态转换] MainMenu → ForceExiting", "[测试] done ForceExiting 1",
                 "[测试] pass ForceExiting 2"});
  EXPECT_EQ(FindLine(log_, "状态超时 (ForceExiting)"), -1);
  EXPECT_EQ(TransitionLines(), 1);
  EXPECT_EQ(machine_->CurrentState(), S::ForceExiting);
}

TEST_F(StateLoopTest, TheTimeOutCountsMonotonicTimeOnly) {
  // A wall clock that leaps an hour at every reading changes nothing.
  class LeapingClock : public test::RecordingClock {
   public:
    LeapingClock() : RecordingClock(50) {}
    std::chrono::system_clock::time_point WallNow() override {
      return std::chrono::system_clock::now() + std::chrono::hours(++leapHours_);
    }

   private:
    std::atomic<int> leapHours_{0};
  } leaping;
  ScopedClock scoped(leaping);
  struct JoinFirst {  // the machine's threads end before this clock does
    std::unique_ptr<AutoAbyssStateMachine>& machine;
    ~JoinFirst() { machine.reset(); }
  } joinFirst{machine_};
  AppConfig config = Config();
  config.Timeouts.StateTimeout = 600;
  script_->Steady = test::EmptyResult();
  StartTable(test::RecordingHandlers({{S::MainMenu,
                                  {[](StateContext& ctx, const OcrResultPtr&, const CancellationToken& token, int) {
                                    for (int i = 0; i < 5; ++i) ctx.DelayAsync(100, token);
                                  }}}}),
        config);
  ASSERT_TRUE(WaitLine("[测试] done MainMenu 3"));
  EXPECT_EQ(FindLine(log_, "⚠ 状态超时"), -1);
  EXPECT_EQ(machine_->CurrentState(), S::MainMenu);
  StopRun();
  ASSERT_TRUE(RunEnded());
}

TEST_F(StateLoopTest, StopDuringAPassEndsTheRunWithoutCleanup) {
  Start({{S::MainMenu, {}}});
  ASSERT_TRUE(WaitLine("[测试] pass MainMenu 1"));
  StopRun();
  ASSERT_TRUE(RunEnded());
  EXPECT_NO_THROW(run_.get());
  ASSERT_TRUE(WaitLine("[OCR线程] 停止"));
  ASSERT_TRUE(WaitLine("[防AFK线程] 停止"));
  ExpectInOrder({"[测试] pass MainMenu 1", "[状态机] 正在停止...", "[测试] cancelled MainMenu 1"});
  EXPECT_EQ(FindLine(log_, "=== 清理资源 ==="), -1);
}

TEST_F(StateLoopTest, CleanupNeverReleasesTheEngineUnderARunningRecognition) {
  std::atomic<bool> block{false}, blocked{false}, open{false}, fail{false};
  script_->Steady = test::EmptyResult();
  script_->DuringRecognize = [&] {
    if (!block.exchange(false)) return;
    blocked = true;
    WaitUntil([&] { return open.load(); }, std::chrono::seconds(60));
  };
  Start({{S::MainMenu,
          {[&](StateContext& ctx, const OcrResultPtr&, const CancellationToken& token, int) {
             while (!fail) ctx.DelayAsync(10, token);
             cts_.Cancel();  // the run's token, while the stop flag is clear
             throw std::runtime_error("测试错误");
           }}}});
  ASSERT_TRUE(WaitLine("[测试] pass MainMenu 1"));
  block = true;
  ASSERT_TRUE(WaitUntil([&] { return blocked.load(); }));
  fail = true;
  ASSERT_TRUE(RunEnded());
  ExpectInOrder({"主循环错误: 测试错误", "=== 清理资源 ===", "✓ 清理完成"});
  EXPECT_FALSE(script_->Released);  // the OCR thread is still recognising
  open = true;
  machine_.reset();
  EXPECT_TRUE(script_->Released);
  EXPECT_FALSE(script_->ReleasedWhileRecognizing);
  EXPECT_TRUE(log_.Contains("[OCR线程] 停止"));
  EXPECT_TRUE(log_.Contains("[防AFK线程] 停止"));
}

TEST_F(StateLoopTest, ADecisionArrivingJustBeforeThePassStartsKeepsThePassFromRunning) {
  StateHandlerFactories table = test::RecordingHandlers(
      {{S::MainMenu,
        {[](StateContext& ctx, const OcrResultPtr&, const CancellationToken& token, int pass) {
           if (pass == 1) return ctx.RequestStateTransition(S::SelectingCandle);
           test::WaitForCancel(ctx, token);
         }}}});
  // The candle handler is made on the first turn of its state, after the pending check:
  // the OCR thread's decision comes in right then. Its line is written before the decision
  // is handed over, which is done once the OCR thread starts its next recognition.
  table[S::SelectingCandle] = [this]() -> std::unique_ptr<States::IStateHandler> {
    script_->Deliver(MakeResult({"坠入深渊"}));
    WaitUntil([&] { return log_.Contains("  [状态中断] OCR 检测到 SelectingCandle → MainMenu"); }, kLimit);
    const int recognitions = script_->Recognitions.load();
    WaitUntil([&] { return script_->Recognitions.load() > recognitions; }, kLimit);
    return std::make_unique<test::RecordingHandler>(S::SelectingCandle, HandlerScript{});
  };
  StartTable(std::move(table));
  ASSERT_TRUE(WaitLine("[测试] pass MainMenu 2"));
  ExpectInOrder({"[状态转换] MainMenu → SelectingCandle", "  [状态中断] OCR 检测到 SelectingCandle → MainMenu",
                 "[状态转换] SelectingCandle → MainMenu", "[测试] pass MainMenu 2"});
  EXPECT_EQ(FindLine(log_, "[测试] pass SelectingCandle"), -1);
}

TEST_F(StateLoopTest, ARequestCancelsTheRequestingPassAndIsAppliedRightAfterItsCleanup) {
  Start({{S::MainMenu,
          {[](StateContext& ctx, const OcrResultPtr&, const CancellationToken& token, int) {
             ctx.RequestStateTransition(S::ExploreDetails, "测试");
             ctx.DelayAsync(1000, token);  // the request cancelled this pass
           }}},
         {S::ExploreDetails, {}}});
  ASSERT_TRUE(WaitLine("[测试] pass ExploreDetails 1"));
  ExpectInOrder({"[状态请求] 请求转换到 ExploreDetails，原因: 测试", "[测试] cancelled MainMenu 1", "[测试] cleanup MainMenu",
                 "[状态转换] MainMenu → ExploreDetails", "[测试] pass ExploreDetails 1"});
  EXPECT_EQ(TransitionLines(), 1);
}

TEST_F(StateLoopTest, StopAloneCleansUpThePassAndEndsTheLoopWithoutTheMachinesCleanup) {
  Start({{S::MainMenu, {}}});
  ASSERT_TRUE(WaitLine("[测试] pass MainMenu 1"));
  machine_->Stop();  // as when the window closes: the run's token stays as it is
  ASSERT_TRUE(RunEnded());
  EXPECT_NO_THROW(run_.get());
  ExpectInOrder({"[状态机] 正在停止...", "[测试] cancelled MainMenu 1", "[测试] cleanup MainMenu"});
  EXPECT_EQ(FindLine(log_, "=== 清理资源 ==="), -1);
  EXPECT_EQ(FindLine(log_, "[测试] pass MainMenu 2"), -1);
}

TEST_F(StateLoopTest, TheRunsTokenAloneDuringAPassEndsTheRunAndBothThreads) { RunTokenAlone(true); }
TEST_F(StateLoopTest, TheRunsTokenAloneAfterAPassEndsTheRunAndBothThreads) { RunTokenAlone(false); }

TEST_F(StateLoopTest, AStopArrivingJustBeforeThePassStartsKeepsThePassFromRunning) {
  // The handler is made on the first turn of its state, after the stop check at the top of
  // the turn and before the pass's cancellation source exists: the stop comes in right then.
  StateHandlerFactories table;
  table[S::MainMenu] = [this]() -> std::unique_ptr<States::IStateHandler> {
    machine_->Stop();  // as when the window closes: the run's token stays as it is
    return std::make_unique<test::RecordingHandler>(S::MainMenu, HandlerScript{});
  };
  StartTable(std::move(table));
  ASSERT_TRUE(RunEnded());
  EXPECT_NO_THROW(run_.get());
  EXPECT_EQ(FindLine(log_, "[测试] pass MainMenu 1"), -1);
  EXPECT_EQ(FindLine(log_, "=== 清理资源 ==="), -1);
}

// Real time sped up by a factor, standing still until Release(): the run's start-up then
// costs the first state none of its time, however slow the build.
class HeldClock : public Clock {
 public:
  explicit HeldClock(double factor) : factor_(factor), sleeper_(factor) {}
  time_point Now() override {
    const int64_t released = releasedAtNs_.load();
    if (released < 0) return kBase;
    const auto real = std::chrono::steady_clock::now().time_since_epoch() - std::chrono::nanoseconds(released);
    return kBase + std::chrono::duration_cast<duration>(real * factor_);
  }
  void Sleep(std::chrono::milliseconds d) override { sleeper_.Sleep(d); }
  void Sleep(std::chrono::milliseconds d, const CancellationToken& token) override { sleeper_.Sleep(d, token); }
  void Release() {
    int64_t held = -1;
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    releasedAtNs_.compare_exchange_strong(held, now);
  }

 private:
  static constexpr time_point kBase{std::chrono::hours(1000)};
  double factor_;
  ScaledClock sleeper_;
  std::atomic<int64_t> releasedAtNs_{-1};
};

TEST_F(StateLoopTest, ATransitionToTheCurrentStateKeepsItsEntryTime) {
  // Twice real time: every turn's scheduling delay counts against the time-out, and
  // sanitizer builds are slow.
  HeldClock clock(2);
  ScopedClock scoped(clock);
  struct JoinFirst {
    std::unique_ptr<AutoAbyssStateMachine>& machine;
    ~JoinFirst() { machine.reset(); }
  } joinFirst{machine_};
  AppConfig config = Config();
  config.Timeouts.StateTimeout = 10;
  // Time starts with MainMenu's first pass, which asks for SelectingRelic. Its turns last at
  // least 550 ms; the 8th pass, at least 4 s in, asks for the current state. Had that
  // restarted the state's time, the time-out would come 4 s later than at about pass 18,
  // after pass 24.
  StartTable(test::RecordingHandlers(
                 {{S::MainMenu,
                   {[&clock](StateContext& ctx, const OcrResultPtr&, const CancellationToken& token, int pass) {
                      clock.Release();
                      if (pass == 1) return ctx.RequestStateTransition(S::SelectingRelic);
                      test::WaitForCancel(ctx, token);
                    }}},
                  {S::SelectingRelic,
                   {[](StateContext& ctx, const OcrResultPtr&, const CancellationToken& token, int pass) {
                      if (pass == 8) ctx.RequestStateTransition(S::SelectingRelic);
                      try {
                        ctx.DelayAsync(400, token);
                      } catch (const OperationCanceledException&) {
                      }
                    }}},
                  {S::ForceExiting, {}}}),
             config);
  ASSERT_TRUE(WaitLine("[测试] pass ForceExiting 1"));
  EXPECT_GE(FindLine(log_, "[状态请求] 请求转换到 SelectingRelic"), 0);
  EXPECT_GE(FindLine(log_, "⚠ 状态超时 (SelectingRelic)，强制退出深渊"), 0);
  EXPECT_EQ(FindLine(log_, "[状态转换] SelectingRelic → SelectingRelic"), -1);
  EXPECT_EQ(FindLine(log_, "[测试] pass SelectingRelic 24"), -1);
  EXPECT_EQ(TransitionLines(), 2) << log_.Text();
}

TEST_F(StateLoopTest, StatesWithoutHandlersTurnWithoutPassesAndStillFollowTheScreen) {
  StartTable(StateHandlerFactories{});
  ASSERT_TRUE(WaitLine("=== 主循环启动 ==="));
  script_->Deliver(MakeResult({"选择烛芯"}));
  ASSERT_TRUE(WaitLine("[状态转换] MainMenu → SelectingCandle"));
  script_->Deliver(MakeResult({"获得遗物"}));
  ASSERT_TRUE(WaitLine("[状态转换] SelectingCandle → ClosingUI"));
  EXPECT_EQ(FindLine(log_, "[测试]"), -1);
  EXPECT_EQ(FindLine(log_, "主循环错误"), -1);
}

// ---- start-up failures ----

struct StartUpCase {
  const char* Name;
  test::SimGameOptions Game;
  std::optional<std::string> OcrError;
  std::string LastLine;
};

void PrintTo(const StartUpCase& c, std::ostream* os) { *os << c.Name; }

class StartUpFailureTest : public StateLoopTest, public ::testing::WithParamInterface<StartUpCase> {};

TEST_P(StartUpFailureTest, LogsItsLineAndEndsNormally) {
  const StartUpCase& c = GetParam();
  script_->InitializeError = c.OcrError;
  StartTable(test::RecordingHandlers({{S::MainMenu, {}}}), std::nullopt, c.Game);
  ASSERT_TRUE(RunEnded());
  EXPECT_NO_THROW(run_.get());
  const auto lines = log_.Lines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
            (std::vector<std::string>{"配置已加载:", "  - OCR 间隔: 500ms", "  - 状态超时: 300秒",
                                      "  - 怪物检测距离: 300米", ""}));
  EXPECT_EQ(lines.back(), c.LastLine);
  EXPECT_EQ(FindLine(log_, "[OCR线程]"), -1);
  EXPECT_EQ(FindLine(log_, "[防AFK线程]"), -1);
  EXPECT_EQ(FindLine(log_, "=== 主循环启动 ==="), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartUpFailureTest,
    ::testing::Values(StartUpCase{"NoProcess", {false, true, true}, std::nullopt, "错误: 找不到游戏进程"},
                      StartUpCase{"NoMainWindow", {true, false, true}, std::nullopt, "错误: 游戏窗口无效"},
                      StartUpCase{"OcrInitialisation", {}, std::string("模型文件缺失"), "✗ OCR 初始化失败: 模型文件缺失"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(StateLoopTest, TheEndOfRunCallbackMayDestroyTheMachineWhenTheStartUpFailsAtOnce) {
  dir_ = std::make_unique<test::ScopedWorkDir>(Config());
  game_ = std::make_unique<test::SimGame>(test::SimGameOptions{false, true, true});  // no game process
  std::atomic<bool> ended{false};
  std::atomic<bool> endedInsideRunAsync{false};
  StateMachineOptions options;
  options.CreateRecognizer = script_->Factory(script_);
  // RunAsync held up right after starting the run thread, as by a slow thread start: the
  // run must not end (and free the machine) before RunAsync is done with it.
  options.RunThreadStarted = [&] {
    WaitUntil([&] { return ended.load(); }, std::chrono::milliseconds(300));
    endedInsideRunAsync = ended.load();
  };
  auto* machine = new AutoAbyssStateMachine(std::move(options));
  std::shared_future<void> run = machine->RunAsync(cts_.Token(), [&](std::exception_ptr) {
    delete machine;
    ended = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return ended.load(); }, kLimit));
  EXPECT_FALSE(endedInsideRunAsync);
  EXPECT_NO_THROW(run.get());
  EXPECT_EQ(log_.Lines().back(), "错误: 找不到游戏进程");
}

TEST_F(StateLoopTest, TheMemoryReadersAttachErrorEscapesTheRun) {
  StartTable(test::RecordingHandlers({{S::MainMenu, {}}}), Config(), test::SimGameOptions{true, true, false});
  ASSERT_TRUE(RunEnded());
  EXPECT_THROW(run_.get(), std::runtime_error);
  ASSERT_TRUE(WaitUntil([&] { return ended_.load(); }));
  EXPECT_TRUE(endedError_);
  EXPECT_GE(Line("✓ 控制器初始化完成"), 0);
  EXPECT_EQ(Line("✓ 战斗 API 初始化完成"), -1);
  EXPECT_EQ(FindLine(log_, "[OCR线程]"), -1);
}

// ---- held input ----

enum class Ending { Stop, RunTokenAfterAPass, ErrorThenCancelledPause };
void PrintTo(Ending e, std::ostream* os) { *os << static_cast<int>(e); }

class HeldInputTest : public StateLoopTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(HeldInputTest, NoRunLeavesAKeyOrButtonHeld) {
  const Ending ending = GetParam();
  Start({{S::MainMenu,
          {[&, ending](StateContext& ctx, const OcrResultPtr&, const CancellationToken& token, int) {
             ctx.Controller->SendKeyDown("W");
             ctx.Controller->SendKeyDown("LSHIFT");
             ctx.Controller->MouseDown(-1, -1, "right");
             LogLine("[测试] held");
             if (ending == Ending::Stop) return test::WaitForCancel(ctx, token);
             cts_.Cancel();
             if (ending == Ending::ErrorThenCancelledPause) throw std::runtime_error("测试错误");
           }}}});
  ASSERT_TRUE(WaitLine("[测试] held"));
  if (ending == Ending::Stop) {
    EXPECT_EQ(sim::KeysDown(game_->Window()), (std::set<int>{0x57, 0xA0}));
    EXPECT_EQ(sim::ButtonsDown(game_->Window()), (std::set<int>{VK_RBUTTON}));
    StopRun();
  }
  ASSERT_TRUE(RunEnded());
  EXPECT_NO_THROW(run_.get());
  EXPECT_TRUE(sim::KeysDown(game_->Window()).empty());
  EXPECT_TRUE(sim::ButtonsDown(game_->Window()).empty());
  EXPECT_EQ(FindLine(log_, "=== 清理资源 ===") >= 0, ending == Ending::ErrorThenCancelledPause);
}

INSTANTIATE_TEST_SUITE_P(Endings, HeldInputTest,
                         ::testing::Values(Ending::Stop, Ending::RunTokenAfterAPass, Ending::ErrorThenCancelledPause),
                         [](const auto& info) {
                           switch (info.param) {
                             case Ending::Stop: return std::string("Stop");
                             case Ending::RunTokenAfterAPass: return std::string("RunTokenAfterAPass");
                             case Ending::ErrorThenCancelledPause: return std::string("ErrorThenCancelledPause");
                           }
                           return std::string();
                         });

}  // namespace
}  // namespace zelvo
