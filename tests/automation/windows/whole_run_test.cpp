// A whole run on Windows against the stand-in game, with a scripted recogniser: the run finds
// the game and its window, attaches the memory reader, clicks the main menu's entry and ends
// on Stop with no key or button left down in the game.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "automation/AutoAbyssStateMachine.h"
#include "game_memory/BattleEntitiesAPI.h"
#include "platform/log.h"
#include "tests/stand_in_game/StandInGame.h"

namespace zelvo {
namespace {

namespace s = standin;

// The main menu as the recogniser would read it: "坠入深渊" centred at (640, 320).
class MainMenuRecognizer : public IOcrRecognizer {
 public:
  void Initialize() override {}
  OcrResultPtr Recognize(const Frame& frame) override {
    frames_.push_back(frame.Width * 10000 + frame.Height);
    auto result = std::make_shared<OcrEngine::OcrResult>();
    OcrTextRegion region;
    region.Text = "坠入深渊";
    region.Points = {PointF{560, 300}, PointF{720, 300}, PointF{720, 340}, PointF{560, 340}};
    region.Confidence = 0.95f;
    region.Center = PointF{640, 320};
    result->Regions.push_back(region);
    if (!steady_) steady_ = result;
    return steady_;  // one screen: the handler clicks it once
  }
  void Release() override {}

  static std::vector<int> frames_;

 private:
  OcrResultPtr steady_;
};
std::vector<int> MainMenuRecognizer::frames_;

// A working folder of its own, without config.json: the run uses the defaults.
class WorkFolder {
 public:
  WorkFolder() : previous_(std::filesystem::current_path()) {
    path_ = std::filesystem::temp_directory_path() / ("zelvo-run-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(path_);
    std::filesystem::current_path(path_);
  }
  ~WorkFolder() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

TEST(WholeRunTest, FindsTheGameAttachesClicksTheMenuAndStopsWithNothingHeld) {
  WorkFolder folder;
  s::StandInGame game({{560, 296, "坠入深渊"}});
  BattleEntitiesAPI::ForgetOffsetsForTesting();
  LogCapture log;

  StateMachineOptions options;
  options.CreateRecognizer = [] { return std::make_unique<MainMenuRecognizer>(); };
  auto machine = std::make_unique<AutoAbyssStateMachine>(std::move(options));
  CancellationTokenSource cts;
  std::shared_future<void> ended = machine->RunAsync(cts.Token());

  // The click at the entry's centre, 20 pixels lower for "坠入深渊".
  const LPARAM at = (340 << 16) | 640;
  bool clicked = false;
  for (int i = 0; i < 600 && !clicked; ++i) {
    for (const s::RecordedMessage& m : game.Input()) {
      if (m.Message == WM_LBUTTONUP && m.LParam == at) clicked = true;
    }
    if (!clicked) Sleep(50);
  }
  EXPECT_TRUE(clicked) << log.Text();

  machine->Stop();
  cts.Cancel();
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NO_THROW(ended.get());
  machine.reset();
  game.Sync();

  EXPECT_TRUE(log.Contains("找到游戏窗口 (PID=" + std::to_string(game.ProcessId()) + ")"));
  EXPECT_TRUE(log.Contains("✓ 已连接: EM-Win64-Shipping (PID: " + std::to_string(game.ProcessId()) + ")"));
  EXPECT_TRUE(log.Contains("✓ 战斗 API 初始化完成"));
  EXPECT_TRUE(log.Contains("[状态机] 正在停止..."));
  // Captures of the game window reached the recogniser at the client size (black under Wine).
  ASSERT_FALSE(MainMenuRecognizer::frames_.empty());
  EXPECT_EQ(MainMenuRecognizer::frames_.front(), s::kClientWidth * 10000 + s::kClientHeight);

  std::set<std::uint64_t> keys;
  std::set<UINT> buttons;
  for (const s::RecordedMessage& m : game.Input()) {
    if (m.Message == WM_KEYDOWN) keys.insert(m.WParam);
    if (m.Message == WM_KEYUP) keys.erase(m.WParam);
    if (m.Message == WM_LBUTTONDOWN || m.Message == WM_RBUTTONDOWN || m.Message == WM_MBUTTONDOWN) {
      buttons.insert(m.Message);
    }
    if (m.Message == WM_LBUTTONUP || m.Message == WM_RBUTTONUP || m.Message == WM_MBUTTONUP) {
      buttons.erase(m.Message - 1);
    }
  }
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(buttons.empty());
  EXPECT_TRUE(game.Running());
}

}  // namespace
}  // namespace zelvo
