// A whole run with real recognition: the real capture of a simulated game window, the real
// OCR engine with its embedded models and the real memory reader over a simulated game
// process. Frames with rendered Chinese texts are painted into the window one after the
// other; the run follows them from the main menu to the candle choice, a reward popup and a
// battle, and stops cleanly. The handlers only record (they wait until interrupted), so
// every change of state comes from what the run sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <thread>

#include <opencv2/core.hpp>

#include "automation/AutoAbyssStateMachine.h"
#include "automation/OcrEngineRecognizer.h"
#include "platform/log.h"
#include "platform/sim/desktop.h"
#include "tests/automation/support/AutomationTestSupport.h"
#include "tests/automation/support/GameRun.h"
#include "tests/ocr/support/TextRender.h"

namespace zelvo {
namespace {

using S = GameState;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr std::uint32_t kBackdrop = 0xFF1A1D24u;
constexpr std::chrono::seconds kLimit(120);

Frame Screen(const std::vector<std::pair<std::string, std::pair<int, int>>>& texts) {
  Frame frame(kWidth, kHeight);
  test::FillFrame(frame, kBackdrop);
  for (const auto& [text, at] : texts) test::RenderText(frame, text, at.first, at.second, 48);
  return frame;
}

bool Shows(const OcrResultPtr& result, const std::string& text) {
  if (!result) return false;
  for (const OcrTextRegion& r : result->Regions) {
    if (r.Text.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(RealRecognitionRun, FollowsTheScreenFromMainMenuToBattle) {
  // Frames are drawn first, on this thread (the text renderer is single-threaded).
  const Frame mainMenu = Screen({{"坠入深渊", {520, 300}}});
  const Frame candle = Screen({{"选择烛芯", {520, 80}}, {"烛芯之火", {200, 400}}});
  const Frame popup = Screen({{"获得烛芯", {520, 320}}});
  const Frame blank = Screen({});

  LogCapture log;
  AppConfig config;
  config.Ocr.OcrInterval = 200;
  config.Timeouts.StateTimeout = 100000;
  test::ScopedWorkDir dir(config);
  test::SimGame game(test::SimGameOptions{true, true, true, kWidth, kHeight});
  sim::PaintClient(game.Window(), mainMenu);

  StateMachineOptions options;
  options.Handlers = test::RecordingHandlers(
      {{S::MainMenu, {}}, {S::SelectingCandle, {}}, {S::ClosingUI, {}}, {S::InBattle, {}}});
  options.CreateRecognizer = CreateOcrEngineRecognizer;
  CancellationTokenSource cts;
  {
    AutoAbyssStateMachine machine(std::move(options));
    std::shared_future<void> run = machine.RunAsync(cts.Token());
    auto waitLine = [&](const std::string& needle) {
      return test::WaitUntil([&] { return log.Contains(needle); }, kLimit);
    };
    auto waitState = [&](S state) { return test::WaitUntil([&] { return machine.CurrentState() == state; }, kLimit); };

    // The main menu as the run starts: recognised, and no change of state.
    ASSERT_TRUE(waitLine("✓ OCR 引擎初始化完成")) << log.Text();
    ASSERT_TRUE(test::WaitUntil([&] { return Shows(machine.GetLatestOcrResult(), "坠入深渊"); }, kLimit)) << log.Text();
    ASSERT_TRUE(waitLine("[测试] pass MainMenu 1"));
    EXPECT_EQ(machine.CurrentState(), S::MainMenu);

    sim::PaintClient(game.Window(), candle);
    ASSERT_TRUE(waitState(S::SelectingCandle)) << log.Text();
    ASSERT_TRUE(waitLine("[测试] pass SelectingCandle 1")) << log.Text();

    sim::PaintClient(game.Window(), popup);
    ASSERT_TRUE(waitState(S::ClosingUI)) << log.Text();
    ASSERT_TRUE(waitLine("[测试] pass ClosingUI 1")) << log.Text();

    // No text on screen; a live monster by the camera in memory.
    game.Memory().SetCameraLocation(FVector{0, 0, 0});
    game.AddMonster(11, FVector{1500, 200, 0});
    sim::PaintClient(game.Window(), blank);
    ASSERT_TRUE(waitState(S::InBattle)) << log.Text();
    ASSERT_TRUE(waitLine("[测试] pass InBattle 1")) << log.Text();

    machine.Stop();
    cts.Cancel();
    ASSERT_EQ(run.wait_for(kLimit), std::future_status::ready);
    EXPECT_NO_THROW(run.get());
  }  // the machine joins its threads

  const std::vector<std::string> expected = {
      "  [状态中断] OCR 检测到 MainMenu → SelectingCandle",
      "[状态转换] MainMenu → SelectingCandle",
      "[测试] pass SelectingCandle 1",
      "  [状态中断] OCR 检测到 SelectingCandle → ClosingUI",
      "[状态转换] SelectingCandle → ClosingUI",
      "[测试] pass ClosingUI 1",
      "  [StateDecider] 检测到怪物，进入战斗",
      "  [状态中断] OCR 检测到 ClosingUI → InBattle",
      "[状态转换] ClosingUI → InBattle",
      "[测试] pass InBattle 1",
  };
  const std::vector<std::string> lines = log.Lines();
  size_t at = 0;
  for (const std::string& want : expected) {
    while (at < lines.size() && lines[at] != want) ++at;
    ASSERT_LT(at, lines.size()) << "missing in order: " << want << "\n" << log.Text();
    ++at;
  }
  int transitions = 0;
  for (const std::string& l : lines) transitions += l.rfind("[状态转换] ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(transitions, 3);
  EXPECT_TRUE(log.Contains("  [OCR文字] 选择烛芯"));
  EXPECT_TRUE(log.Contains("  [OCR文字] 获得烛芯"));
  EXPECT_TRUE(log.Contains("[OCR线程] 停止"));
  EXPECT_TRUE(log.Contains("[防AFK线程] 停止"));
  EXPECT_FALSE(log.Contains("=== 清理资源 ==="));
  EXPECT_FALSE(log.Contains("主循环错误"));
}

// Keeps the pool's tasks waiting for each other until as many threads as the pool may have
// are inside (or a few seconds pass), which makes the pool start all of its workers.
void StartEveryImageWorker() {
  const int threads = std::max(1, cv::getNumThreads());
  std::atomic<int> inside{0};
  cv::parallel_for_(cv::Range(0, threads * 4), [&](const cv::Range&) {
    ++inside;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (inside.load() < threads && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }, threads * 4);
}

// The whole played run with the real engine reading the game's drawn frames: main menu,
// candle, buff, relic, a battle until the monsters die, the teleport to the next floor, a
// mechanism, a death and a revival, the details screen and back to the main menu.
TEST(RealRecognitionRun, PlaysTwoFloorsOnDrawnFrames) {
  test::GameRunOptions options;
  options.ClockFactor = 1.0;  // recognition takes real time
  options.Recognizer = CreateOcrEngineRecognizer;
  // Every screen is drawn ahead, on this thread (the text renderer is single-threaded).
  auto frames = std::make_shared<std::map<std::string, Frame>>();
  for (const test::ScreenLayout& layout : test::SimulatedGame::AllLayouts(options.Game)) {
    Frame frame(options.Game.ClientWidth, options.Game.ClientHeight);
    test::FillFrame(frame, kBackdrop);
    for (const test::ScreenText& t : layout.Texts) test::RenderText(frame, t.Text, t.X, t.Y, t.Size);
    (*frames)[layout.Name] = std::move(frame);
  }
  options.Game.Painter = [frames](const test::ScreenLayout& layout, int, int) { return frames->at(layout.Name); };
  {
    // The image library keeps a process-wide worker pool that grows with demand and never
    // shrinks: bring every worker up here, so that the threads left after the run are the
    // run's own.
    StartEveryImageWorker();
    std::unique_ptr<IOcrRecognizer> warmUp = CreateOcrEngineRecognizer();
    LogCapture quiet;
    warmUp->Initialize();
    warmUp->Recognize(frames->begin()->second);
    warmUp->Release();
  }

  test::GameRun run(options);
  run.Start();
  ASSERT_EQ(run.PlayBackToMainMenuAfter(test::GameScreen::Details, std::chrono::seconds(400)), "");
  EXPECT_EQ(test::JoinStates(run.States()), test::kStandardRunStates) << run.Log().Text();
  EXPECT_EQ(run.Leftovers(), "");
  EXPECT_FALSE(run.Log().Contains("主循环错误"));
}

}  // namespace
}  // namespace zelvo
