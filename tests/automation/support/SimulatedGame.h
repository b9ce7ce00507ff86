#pragma once
// A simulated game that answers the tool: a framed game window on the simulated desktop, a
// game process laid out by the game memory builder, and a game state (screen, floor, player,
// camera, monsters with health, mechanisms, turrets, teleport points, battle points) that
// draws its current screen into the window, keeps the memory image up to date and reacts to
// the input that reaches the window, as the real game would and no more:
//   - left clicks on a screen's buttons and choices move to the next screen; a reward or
//     result popup closes on a left click inside the client area; a long left press on the
//     "长按" text's box leaves the exploration-details screen;
//   - on the battle map "W" walks and "LSHIFT" sprints along the camera's heading, relative
//     mouse moves turn the camera, "SPACE" jumps, "F" uses a mechanism or a teleport point
//     in reach; right-button attacks hurt the monsters in reach in front of the player and
//     kill them at zero health; the skills "Q", "E" and "Z" wound but never kill;
//   - holding "X" for 1.5 s while dead revives; "ESC" opens the pause menu with "暂离" (and
//     backs out of the abyss entry screen).
// The texts are laid out for the client size the window has now: a 1280 x 720 design,
// scaled to the client area (the game may resize its window during a run).
// Keys are told apart by their key-down and key-up messages, as the game does: a tap, a
// hold, a repeated key-down while held.
//
// Time is the process clock. The game steps its world in Pump(): its own thread pumps every
// millisecond of real time, and GameClock pumps around every pause the tool takes, so a
// scripted run on a sped-up clock sees the game answer within the pause.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "automation/OcrRecognizer.h"
#include "game_memory/GameRecords.h"
#include "platform/clock.h"
#include "platform/frame.h"
#include "platform/win32.h"
#include "tests/game_memory/support/GameMemoryBuilder.h"

namespace zelvo::test {

enum class GameScreen {
  MainMenu,        // "坠入深渊"
  AbyssEntry,      // "开始探索"
  Candle,          // "选择烛芯", candles, "选择"
  CandleReward,    // "获得烛芯"
  Buff,            // "上次探索过深渊", buff cards, "放弃", "选择"
  BuffConfirm,     // the buff screen with "确定"
  Relic,           // "选择1枚遗物", "放弃", "确定"
  Field,           // the battle map with its floor's objective
  Loading,         // between floors: nothing on screen
  MechanismDialog, // a mechanism's "确定"
  Dead,            // "按住X复苏"
  Complete,        // "探索完成"
  Details,         // "探索详情", "长按屏幕返回"
  PauseMenu,       // "暂离"
};
std::string ToString(GameScreen screen);

// One text of a screen: its layout box in client pixels.
struct ScreenText {
  std::string Text;
  int X = 0;
  int Y = 0;
  int Size = 40;  // glyph height in pixels
  int Width = 0;
  int Height = 0;
};

// What a screen shows. `Name` identifies the layout (a screen kind, or a floor's map).
struct ScreenLayout {
  std::string Name;
  std::vector<ScreenText> Texts;
};

struct MonsterPlan {
  std::string ClassName = "BP_Mon_Gloom_C";
  FVector Position;
  float Health = 100.0f;
};
struct MechanismPlan {
  FVector Position;
  bool Trap = false;  // using it kills the player a second later
};
struct DeliveryPlan {
  std::string ClassName = "BP_RougeLikeDelivery_Battle_C";
  FVector Position;
};
struct BattlePointPlan {
  std::string Name;
  FVector Position;
};
struct FloorPlan {
  std::string Objective;     // the map's text while monsters live or mechanisms wait
  std::string ClearedText;   // the map's text once the floor is cleared
  FVector PlayerStart;
  float Yaw = 0.0f;
  std::vector<MonsterPlan> Monsters;
  std::vector<MechanismPlan> Mechanisms;
  std::vector<FVector> Turrets;
  std::vector<DeliveryPlan> Deliveries;  // appear once the floor is cleared
  std::vector<BattlePointPlan> BattlePoints;
  bool Last = false;  // clearing it completes the exploration
};

// The two floors of the standard run: a battle with two monsters that opens a teleport
// point, then a floor with a trapped mechanism.
std::vector<FloorPlan> StandardFloors();

using ScreenPainter = std::function<Frame(const ScreenLayout&, int width, int height)>;
// Draws each text's box as a light rectangle on a dark backdrop (no glyphs).
Frame PaintBoxes(const ScreenLayout& layout, int width, int height);

// The game resizes its client area when it first shows a screen.
struct ClientResize {
  GameScreen When = GameScreen::AbyssEntry;
  int Width = 1280;
  int Height = 720;
};

struct GameOptions {
  int ClientWidth = 1280;  // at the start
  int ClientHeight = 720;
  std::optional<ClientResize> Resize;
  std::vector<FloorPlan> Floors = StandardFloors();
  bool CandleIgnoresClicks = false;  // a screen that never changes
  ScreenPainter Painter = PaintBoxes;
};

class SimulatedGame {
 public:
  explicit SimulatedGame(GameOptions options = {});
  ~SimulatedGame();
  SimulatedGame(const SimulatedGame&) = delete;
  SimulatedGame& operator=(const SimulatedGame&) = delete;

  HWND Window() const { return window_; }
  std::uint32_t ProcessId() const;
  memsim::GameMemoryBuilder& Memory() { return *memory_; }

  // Reads the new input, steps the world to now, updates memory and the window. Any thread.
  void Pump();

  GameScreen Screen() const;
  // Screens in the order shown (a screen shown twice in a row counts once).
  std::vector<GameScreen> ScreensShown() const;
  int Floor() const;
  bool PlayerAlive() const;
  FVector PlayerPosition() const;
  // Keys and buttons the game believes held (virtual-key codes; VK_LBUTTON, VK_RBUTTON).
  std::set<int> HeldInput() const;

  // The texts of the frame that carries `stamp` (see ReadStamp); empty when unknown.
  std::vector<ScreenText> TextsOfFrame(std::uint32_t stamp) const;
  // The stamp a painted frame carries in its first pixel; 0 for a frame the game did not paint.
  static std::uint32_t ReadStamp(const Frame& frame);

  // Every layout the game can show with these options, at their starting client size (to
  // draw them ahead of a run).
  static std::vector<ScreenLayout> AllLayouts(const GameOptions& options);

  // A recogniser that reads the texts of the captured frame's screen, top to bottom.
  OcrRecognizerFactory TextRecognizer();
  // While set, the text recogniser throws.
  std::atomic<bool> RecognizerFails{false};

 private:
  struct Monster {
    std::uint64_t Actor = 0;
    FVector Position;
    float Health = 0;
  };
  struct Mechanism {
    std::uint64_t Actor = 0;
    FVector Position;
    bool Triggered = false;
    bool Trap = false;
  };
  struct Delivery {
    std::uint64_t Actor = 0;
    FVector Position;
  };
  struct Timer {
    Clock::time_point At;
    std::function<void()> Action;
  };

  void GameThread();
  void PumpLocked();
  void AdvanceLocked(Clock::time_point t);
  void OnMessageLocked(UINT message, WPARAM wParam, LPARAM lParam, Clock::time_point t);
  void OnKeyDownLocked(int vk, Clock::time_point t);
  void OnClickLocked(int x, int y);
  void OnLongPressLocked(int x, int y, std::int64_t heldMs);
  void AttackLocked(float damage, bool lethal);
  void InteractLocked(Clock::time_point t);
  void ShowLocked(GameScreen screen);
  void EnterFloorLocked(int floor);
  void FloorProgressLocked(Clock::time_point t);
  void LeaveAbyssLocked();
  void WriteViewLocked();
  void RepaintLocked();
  ScreenLayout LayoutLocked() const;
  void ReadClientSizeLocked();
  bool InsideClientLocked(int x, int y) const;
  // A text of the current screen equal to `text` (or containing it) whose box holds (x, y).
  bool ButtonHitLocked(const std::string& text, int x, int y, bool part = false) const;
  std::string InstanceName(const std::string& className);

  GameOptions options_;
  HWND window_ = nullptr;
  std::unique_ptr<memsim::GameMemoryBuilder> memory_;

  mutable std::mutex mutex_;
  GameScreen screen_ = GameScreen::MainMenu;
  GameScreen pausedFrom_ = GameScreen::MainMenu;
  std::vector<GameScreen> shown_;
  int floor_ = -1;
  bool fieldCleared_ = false;
  std::optional<std::string> candle_, buff_;
  bool relicGivenUp_ = false;
  bool completionDue_ = false;
  int activeMechanism_ = -1;  // the mechanism whose dialog is open
  // player and camera
  FVector player_;
  float yaw_ = 0.0f;
  float pitch_ = 0.0f;
  bool alive_ = true;
  std::optional<Clock::time_point> jumpStart_;
  // the world
  std::vector<Monster> monsters_;
  std::vector<Mechanism> mechanisms_;
  std::vector<Delivery> deliveries_;
  std::int32_t nextKey_ = 1;
  std::uint32_t nextInstance_ = 2147480001u;
  std::vector<Timer> timers_;
  // input
  std::map<int, Clock::time_point> keys_;
  std::optional<std::pair<Clock::time_point, LPARAM>> leftDown_;
  bool rightDown_ = false;
  std::size_t messagesRead_ = 0;
  std::size_t movesRead_ = 0;
  Clock::time_point lastStep_;
  // frames
  int clientWidth_ = 0;
  int clientHeight_ = 0;
  bool resized_ = false;
  bool dirty_ = true;
  std::uint32_t stamp_ = 0;
  std::map<std::uint32_t, std::vector<ScreenText>> frames_;

  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A clock sped up by `factor` that lets the game catch up around every pause.
class GameClock : public ScaledClock {
 public:
  explicit GameClock(double factor) : ScaledClock(factor) {}
  // Null detaches; returns once no pause is pumping the previous game.
  void Attach(SimulatedGame* game);
  // `watch` runs on the pausing thread after each pump, before and after every pause
  // (empty: none). Returns once no pause runs the previous watch.
  void Watch(std::function<void()> watch);
  void Sleep(std::chrono::milliseconds d) override;
  void Sleep(std::chrono::milliseconds d, const CancellationToken& token) override;

 private:
  void PumpGame();
  std::shared_mutex mutex_;
  SimulatedGame* game_ = nullptr;
  std::function<void()> watch_;
};

}  // namespace zelvo::test
