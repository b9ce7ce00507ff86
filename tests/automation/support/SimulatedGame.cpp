/*
 * Plays a small scripted game behind a simulated window. Posted keys and mouse input change the
 * screen, the player and the floor's contents, and the outcome goes out as game memory and painted
 * frames. Pump makes one step of this; the game's own thread and the pauses of GameClock both call
 * it. Methods ending in Locked need mutex_ held. Each painted frame carries a number in its first
 * pixel, by which the recogniser looks up the frame's texts instead of reading pixels.
 */
#include "tests/automation/support/SimulatedGame.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/sim/desktop.h"
#include "platform/sim/processes.h"
#include "tests/automation/support/AutomationTestSupport.h"

namespace zelvo::test {
namespace {

constexpr double kPi = 3.141592653589793;
// At this speed a key held for 500 ms moves the player 300 units, or 600 with Shift.
constexpr float kWalkSpeed = 0.6f;      // units per ms
constexpr float kSprintSpeed = 1.2f;
// Mouse counts per degree of turn: 540 counts turn the camera by 90 degrees.
constexpr float kCountsPerDegree = 6.0f;
constexpr float kCameraBack = 250.0f;   // the camera follows behind the player
constexpr float kCameraUp = 120.0f;
constexpr float kReach = 400.0f;        // mechanisms and teleport points
constexpr float kAttackReach = 3500.0f;
constexpr float kAttackCone = 25.0f;    // degrees either side of the camera's heading
constexpr std::int64_t kJumpMs = 700;
constexpr float kJumpHeight = 150.0f;
constexpr std::int64_t kReviveHoldMs = 1500;
constexpr std::int64_t kLongPressMs = 2000;
constexpr std::int64_t kClickMs = 500;
constexpr int kButtonPadding = 10;
constexpr int kDesignWidth = 1280;  // the size the layouts below are drawn for
constexpr int kDesignHeight = 720;

// Keys by their virtual-key codes.
constexpr int kKeyW = 0x57, kKeyShift = VK_LSHIFT, kKeySpace = VK_SPACE, kKeyF = 0x46, kKeyX = 0x58, kKeyQ = 0x51,
              kKeyE = 0x45, kKeyZ = 0x5A, kKeyEscape = VK_ESCAPE;

// A chain runs from the actor's own class up to its base. The first entry also gives the instance
// its name.
const std::vector<std::string> kMechanismChain = {"BP_OpenUIMechanism_Rouge_C", "BP_RougeMechanism_C", "MechanismBase",
                                                  "Actor"};
const std::vector<std::string> kTurretChain = {"BP_Paotai_Rouge01_C", "BP_TurretBase_C", "Actor"};
const std::vector<std::string> kBattlePointChain = {"BP_BattlePoint_C", "Actor"};

std::vector<std::string> MonsterChain(const std::string& cls) {
  return {cls, "BP_MonsterBase_C", "EMMonsterCharacter", "EMCharacter", "Character", "Pawn", "Actor"};
}
std::vector<std::string> DeliveryChain(const std::string& cls) { return {cls, "BP_RougeLikeDeliveryBase_C", "Actor"}; }

// The layout box of a text: full-width glyphs for CJK, narrower ones for ASCII.
ScreenText T(const std::string& text, int x, int y, int size) {
  ScreenText t{text, x, y, size, 0, static_cast<int>(std::lround(size * 1.4))};
  double width = 0;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte tells how many UTF-8 bytes the character has, so a three-byte glyph is counted
    // once. "选择" at size 44 becomes 88 wide and 62 high.
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    width += c < 0x80 ? 0.6 * size : size;
    i += n;
  }
  t.Width = static_cast<int>(std::lround(width));
  return t;
}

float Distance(const FVector& a, const FVector& b) {
  const double dx = b.X - a.X, dy = b.Y - a.Y, dz = b.Z - a.Z;
  return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

// Brings an angle into -180 to 180, both ends included: 190 becomes -170. Differences of headings
// need this, or 170 and -175 would seem 345 degrees apart instead of 15.
float Fold(float degrees) {
  while (degrees > 180.0f) degrees -= 360.0f;
  while (degrees < -180.0f) degrees += 360.0f;
  return degrees;
}

std::int64_t Ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

// Gives a screen's texts at the design size, placed by their top left corner. Just the field
// depends on the floor: it shows the objective or, once cleared, the cleared text, and without a
// floor it shows none.
ScreenLayout DesignLayout(GameScreen screen, const FloorPlan* floor, int floorIndex, bool cleared) {
  switch (screen) {
    case GameScreen::MainMenu:
      return {"main-menu", {T("构造之域", 160, 320, 40), T("坠入深渊", 540, 310, 48), T("乐土之国", 960, 320, 40)}};
    case GameScreen::AbyssEntry:
      return {"abyss-entry", {T("迷津深渊", 552, 90, 44), T("开始探索", 552, 560, 44)}};
    case GameScreen::Candle:
      return {"candle",
              {T("选择烛芯", 552, 50, 44), T("长明烛", 160, 300, 40), T("噬影蝶", 880, 260, 40),
               T("浮海月", 880, 400, 40), T("选择", 596, 600, 44)}};
    case GameScreen::CandleReward:
      return {"candle-reward", {T("获得烛芯", 544, 290, 48), T("点击空白处关闭", 528, 620, 32)}};
    case GameScreen::Buff:
    case GameScreen::BuffConfirm: {
      ScreenLayout l{screen == GameScreen::Buff ? "buff" : "buff-confirm",
                     {T("上次探索过深渊", 500, 40, 40), T("远程武器伤害提高", 120, 300, 36),
                      T("行迹获取量提高", 760, 300, 36), T("放弃", 300, 600, 40), T("选择", 900, 600, 44)}};
      if (screen == GameScreen::BuffConfirm) l.Texts.push_back(T("确定", 600, 450, 40));
      return l;
    }
    case GameScreen::Relic:
      return {"relic",
              {T("选择1枚遗物", 500, 40, 40), T("破晓之冠", 200, 300, 36), T("深潭之眼", 860, 300, 36),
               T("放弃", 300, 600, 40), T("确定", 900, 600, 40)}};
    case GameScreen::Field: {
      const std::string text = floor ? (cleared ? floor->ClearedText : floor->Objective) : std::string();
      ScreenLayout l{"field-" + std::to_string(floorIndex) + (cleared ? "-cleared" : ""), {}};
      if (!text.empty()) l.Texts.push_back(T(text, 40, 40, 32));
      return l;
    }
    case GameScreen::Loading:
      return {"loading", {}};
    case GameScreen::MechanismDialog:
      return {"mechanism-dialog", {T("开启簧火", 560, 260, 40), T("取消", 420, 460, 40), T("确定", 780, 460, 40)}};
    case GameScreen::Dead:
      return {"dead", {T("按住X复苏", 540, 330, 40)}};
    case GameScreen::Complete:
      return {"complete", {T("探索完成", 544, 290, 48), T("点击空白处继续", 528, 620, 32)}};
    case GameScreen::Details:
      return {"details", {T("探索详情", 40, 30, 40), T("余烬 +120", 200, 300, 36), T("长按屏幕返回", 544, 640, 32)}};
    case GameScreen::PauseMenu:
      return {"pause-menu", {T("返回游戏", 560, 280, 40), T("暂离", 600, 400, 40), T("设置", 600, 520, 40)}};
  }
  return {};
}

// The design layout placed in a client area of width x height: positions follow the client
// size, glyphs the smaller of the two scales.
ScreenLayout Layout(GameScreen screen, const FloorPlan* floor, int floorIndex, bool cleared, int width, int height) {
  ScreenLayout layout = DesignLayout(screen, floor, floorIndex, cleared);
  const double sx = static_cast<double>(width) / kDesignWidth;
  const double sy = static_cast<double>(height) / kDesignHeight;
  for (ScreenText& t : layout.Texts) {
    // The box is measured again from the rounded glyph size instead of being scaled itself. At
    // 1920 x 1080, a text at 596, 600 with size 44 moves to 894, 900 with size 66; at 1920 x 720
    // its size stays 44. The size does not drop below 1.
    t = T(t.Text, static_cast<int>(std::lround(t.X * sx)), static_cast<int>(std::lround(t.Y * sy)),
          std::max(1, static_cast<int>(std::lround(t.Size * std::min(sx, sy)))));
  }
  return layout;
}

// Client coordinates of a mouse message: two signed 16-bit halves.
int LowWord(LPARAM l) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(l & 0xFFFF)); }
// The signed cast matters for a point outside the client area: 0xFFF6 has to come out as -10, not
// 65526, for InsideClientLocked to compare it rightly.
int HighWord(LPARAM l) { return static_cast<std::int16_t>(static_cast<std::uint16_t>((l >> 16) & 0xFFFF)); }

// Answers with the texts the game filed for the frame, each with the same fixed confidence. It
// keeps a plain pointer, so the game must outlive it. RecognizerFails turns each recognition into
// an exception.
class ScreenTextRecognizer final : public IOcrRecognizer {
 public:
  explicit ScreenTextRecognizer(SimulatedGame* game) : game_(game) {}
  void Initialize() override {}
  OcrResultPtr Recognize(const Frame& frame) override {
    if (game_->RecognizerFails.load()) throw std::runtime_error("recogniser fault");
    std::vector<ScreenText> texts = game_->TextsOfFrame(SimulatedGame::ReadStamp(frame));
    // The detector's order: rows top to bottom, left to right within a row.
    std::stable_sort(texts.begin(), texts.end(), [](const ScreenText& a, const ScreenText& b) {
      const int ay = a.Y + a.Height / 2, by = b.Y + b.Height / 2;
      if (std::abs(ay - by) > 10) return ay < by;
      return a.X < b.X;
    });
    auto result = std::make_shared<OcrEngine::OcrResult>();
    for (const ScreenText& t : texts) {
      OcrTextRegion region;
      region.Text = t.Text;
      const float x0 = static_cast<float>(t.X), y0 = static_cast<float>(t.Y);
      const float x1 = static_cast<float>(t.X + t.Width), y1 = static_cast<float>(t.Y + t.Height);
      region.Points = {PointF{x0, y0}, PointF{x1, y0}, PointF{x1, y1}, PointF{x0, y1}};
      region.Confidence = 0.95f;
      region.Center = PointF{(x0 + x1) / 2, (y0 + y1) / 2};
      result->Regions.push_back(std::move(region));
    }
    return result;
  }
  void Release() override {}

 private:
  SimulatedGame* game_;
};

}  // namespace

// The value of the enum is the index, so a new screen needs its name at the same position here.
std::string ToString(GameScreen screen) {
  static const char* const names[] = {"MainMenu", "AbyssEntry", "Candle",  "CandleReward",    "Buff",
                                      "BuffConfirm", "Relic",   "Field",   "Loading",         "MechanismDialog",
                                      "Dead",     "Complete",   "Details", "PauseMenu"};
  return names[static_cast<int>(screen)];
}

// Two floors that between them take a run through fighting, travelling, a mechanism, a death and
// the completion. On the first, the delivery appears once both monsters are dead. On the second,
// the mechanism is a trap, and triggering it also clears the last floor.
std::vector<FloorPlan> StandardFloors() {
  FloorPlan battle;
  battle.Objective = "驱散幽影";
  battle.ClearedText = "前往下一层";
  // The two monsters stand about 5277 units apart. With a reach of 3500 and a cone of 25 degrees
  // either side, no single attack hits both.
  battle.Monsters = {MonsterPlan{"BP_Mon_Gloom_C", FVector{1800, 400, 0}, 100},
                     MonsterPlan{"BP_Mon_Gloom_C", FVector{6500, -2000, 0}, 100}};
  battle.Deliveries = {DeliveryPlan{"BP_RougeLikeDelivery_Battle_C", FVector{3000, 2500, 0}}};
  battle.BattlePoints = {BattlePointPlan{"BattlePoint_Normal_01", FVector{2000, 0, 0}},
                         BattlePointPlan{"BattlePoint_Boss_01", FVector{8000, 0, 0}}};
  FloorPlan mechanism;
  mechanism.Objective = "点燃簧火机关";
  mechanism.Yaw = 90.0f;
  mechanism.Mechanisms = {MechanismPlan{FVector{-1500, 2500, 0}, true}};
  mechanism.Turrets = {FVector{24000, 0, 0}};
  mechanism.Last = true;
  return {battle, mechanism};
}

// Fills the background and draws each text as a plain box without glyphs. Boxes are clipped to the
// frame, because a text can reach over the edge of the client area.
Frame PaintBoxes(const ScreenLayout& layout, int width, int height) {
  Frame frame(width, height);
  for (size_t i = 0; i < frame.Pixels.size(); i += 4) {
    frame.Pixels[i] = 0x24;
    frame.Pixels[i + 1] = 0x1D;
    frame.Pixels[i + 2] = 0x1A;
    frame.Pixels[i + 3] = 0xFF;
  }
  for (const ScreenText& t : layout.Texts) {
    for (int y = std::max(0, t.Y); y < std::min(height, t.Y + t.Height); ++y) {
      for (int x = std::max(0, t.X); x < std::min(width, t.X + t.Width); ++x) {
        std::uint8_t* p = frame.At(x, y);
        p[0] = p[1] = p[2] = 0xE0;
      }
    }
  }
  return frame;
}

// ---- the game ----

SimulatedGame::SimulatedGame(GameOptions options) : options_(std::move(options)) {
  // Clears what an earlier test left on the desktop; it has to come before the new window is made.
  ResetSimulation();
  sim::WindowOptions w = sim::WindowOptions::Framed(options_.ClientWidth, options_.ClientHeight);
  w.Title = "game";
  w.X = 100;
  w.Y = 60;
  window_ = sim::NewWindow(w);
  memsim::BuilderOptions b;
  b.MainWindow = window_;
  memory_ = std::make_unique<memsim::GameMemoryBuilder>(b);
  memory_->SetBattlePresent(false);
  lastStep_ = Now();
  shown_.push_back(screen_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ReadClientSizeLocked();
    WriteViewLocked();
    RepaintLocked();
  }
  // Started last, when the window, the memory and the first frame exist, because the thread pumps
  // at once.
  thread_ = std::thread([this] { GameThread(); });
}

// The thread is joined before the memory goes, since its pumps write there.
SimulatedGame::~SimulatedGame() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
  memory_.reset();
  ResetSimulation();
}

std::uint32_t SimulatedGame::ProcessId() const { return memory_->ProcessId(); }

void SimulatedGame::GameThread() {
  while (!stop_.load()) {
    Pump();
    // Sleeps in real time, so the game goes on while no thread pauses on the game clock, and this
    // thread does not come back into Pump through GameClock::Sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void SimulatedGame::Pump() {
  std::lock_guard<std::mutex> lock(mutex_);
  PumpLocked();
}

GameScreen SimulatedGame::Screen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return screen_;
}

std::vector<GameScreen> SimulatedGame::ScreensShown() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return shown_;
}

int SimulatedGame::Floor() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return floor_;
}

bool SimulatedGame::PlayerAlive() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return alive_;
}

FVector SimulatedGame::PlayerPosition() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return player_;
}

// What the game believes held, judged by the messages pumped so far. A key-up that is posted but
// not yet pumped still counts as held.
std::set<int> SimulatedGame::HeldInput() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::set<int> held;
  for (const auto& [vk, at] : keys_) held.insert(vk);
  if (leftDown_) held.insert(VK_LBUTTON);
  if (rightDown_) held.insert(VK_RBUTTON);
  return held;
}

// Returns a copy made under the lock. A stamp that is unknown or was dropped gives an empty list,
// just like a screen without texts.
std::vector<ScreenText> SimulatedGame::TextsOfFrame(std::uint32_t stamp) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = frames_.find(stamp);
  return found == frames_.end() ? std::vector<ScreenText>{} : found->second;
}

// Reads back the 24 bits that RepaintLocked wrote, low byte first: bytes 44, 1 and 0 give 44 + 256
// = 300. An empty frame gives 0.
std::uint32_t SimulatedGame::ReadStamp(const Frame& frame) {
  if (frame.Empty()) return 0;
  const std::uint8_t* p = frame.At(0, 0);
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16);
}

// The field is left out of the first loop because its text depends on the floor, and is then added
// twice per floor, before and after clearing. With two floors that makes 13 + 4 = 17 layouts. The
// loop relies on PauseMenu being the last screen.
std::vector<ScreenLayout> SimulatedGame::AllLayouts(const GameOptions& options) {
  std::vector<ScreenLayout> all;
  for (int s = 0; s <= static_cast<int>(GameScreen::PauseMenu); ++s) {
    const GameScreen screen = static_cast<GameScreen>(s);
    if (screen == GameScreen::Field) continue;
    all.push_back(Layout(screen, nullptr, -1, false, options.ClientWidth, options.ClientHeight));
  }
  for (size_t i = 0; i < options.Floors.size(); ++i) {
    for (bool cleared : {false, true}) {
      all.push_back(Layout(GameScreen::Field, &options.Floors[i], static_cast<int>(i), cleared, options.ClientWidth,
                           options.ClientHeight));
    }
  }
  return all;
}

// The factory holds a bare pointer to the game, so it must not be used once the game is gone.
OcrRecognizerFactory SimulatedGame::TextRecognizer() {
  return [this] { return std::make_unique<ScreenTextRecognizer>(this); };
}

// ---- stepping the world ----

void SimulatedGame::PumpLocked() {
  // Taken before the messages are read, so a message posted meanwhile can be later than `now`. The
  // max with lastStep_ below keeps the world from going back in time.
  const Clock::time_point now = Now();
  for (const sim::MouseMove& move : sim::MouseMovesFrom(movesRead_)) {
    // Counted before the target is checked, because movesRead_ is a position in the list of moves
    // for all windows. The moves are applied ahead of the messages, so a key press in the same
    // pump acts on the newest heading.
    ++movesRead_;
    if (move.Target != window_) continue;
    yaw_ = Fold(yaw_ + static_cast<float>(move.Dx) / kCountsPerDegree);
    pitch_ = std::clamp(pitch_ - static_cast<float>(move.Dy) / kCountsPerDegree, -89.0f, 89.0f);
  }
  for (const sim::PostedMessage& m : sim::MessagesFrom(window_, messagesRead_)) {
    ++messagesRead_;
    // The world is brought up to the message's own time before the message acts. W pressed at 100
    // ms and released at 600 ms therefore walks 500 ms, even when one pump reads both. A message
    // older than the last step acts at the last step.
    const Clock::time_point t = std::max(m.Time, lastStep_);
    AdvanceLocked(t);
    OnMessageLocked(m.Message, m.WParam, m.LParam, t);
  }
  AdvanceLocked(std::max(now, lastStep_));
  WriteViewLocked();
  ReadClientSizeLocked();
  if (dirty_) RepaintLocked();
}

// Moves the world on to `t`: walking and jumping over the time passed, then the revive, then the
// timers that are due. The last two are checked even when no time has passed.
void SimulatedGame::AdvanceLocked(Clock::time_point t) {
  if (t > lastStep_) {
    const float dt = static_cast<float>(Ms(t - lastStep_));
    if (screen_ == GameScreen::Field && alive_ && keys_.count(kKeyW)) {
      const float speed = keys_.count(kKeyShift) ? kSprintSpeed : kWalkSpeed;
      const double yaw = yaw_ * kPi / 180.0;
      player_.X += static_cast<float>(std::cos(yaw) * speed * dt);
      player_.Y += static_cast<float>(std::sin(yaw) * speed * dt);
    }
    if (jumpStart_ && Ms(t - *jumpStart_) >= kJumpMs) jumpStart_.reset();
    lastStep_ = t;
  }
  if (screen_ == GameScreen::Dead) {
    auto x = keys_.find(kKeyX);
    // keys_ holds the time of the first key-down, so the hold is measured from there and key
    // repeats do not restart it.
    if (x != keys_.end() && Ms(t - x->second) >= kReviveHoldMs) {
      alive_ = true;
      ShowLocked(GameScreen::Field);
      // Picks up a completion that came due while the player was dead.
      FloorProgressLocked(t);
    }
  }
  for (;;) {
    auto due = std::min_element(timers_.begin(), timers_.end(),
                                [](const Timer& a, const Timer& b) { return a.At < b.At; });
    if (due == timers_.end() || due->At > t) break;
    // The action is taken out and its timer erased before it runs, because an action can add
    // timers or, through LeaveAbyssLocked, clear the list. The search then starts afresh, earliest
    // first.
    std::function<void()> action = std::move(due->Action);
    timers_.erase(due);
    action();
  }
}

// Keys and the right button act when pressed, the left button when released. keys_ is changed
// nowhere else, so a key stays held across changes of screen until its key-up arrives.
void SimulatedGame::OnMessageLocked(UINT message, WPARAM wParam, LPARAM lParam, Clock::time_point t) {
  const int vk = static_cast<int>(wParam);
  switch (message) {
    case WM_KEYDOWN:
      if (keys_.count(vk)) return;  // a key-down while held repeats the key
      keys_[vk] = t;
      OnKeyDownLocked(vk, t);
      return;
    case WM_KEYUP:
      keys_.erase(vk);
      return;
    case WM_LBUTTONDOWN:
      if (!leftDown_) leftDown_ = std::make_pair(t, lParam);
      return;
    case WM_LBUTTONUP: {
      if (!leftDown_) return;
      const std::int64_t held = Ms(t - leftDown_->first);
      // The click lands where the button went down; the position of the release is not used.
      const int x = LowWord(leftDown_->second);
      const int y = HighWord(leftDown_->second);
      leftDown_.reset();
      // A press under 500 ms is a click. One of 2000 ms or more can act as a long press, and
      // anything between the two does nothing.
      if (held < kClickMs) {
        OnClickLocked(x, y);
      } else {
        OnLongPressLocked(x, y, held);
      }
      return;
    }
    case WM_RBUTTONDOWN:
      if (rightDown_) return;
      rightDown_ = true;
      // Each press takes 15 health, so a monster with 100 dies on the seventh hit.
      if (screen_ == GameScreen::Field && alive_) AttackLocked(15.0f, true);
      return;
    case WM_RBUTTONUP:
      rightDown_ = false;
      return;
    default:
      return;
  }
}

void SimulatedGame::OnKeyDownLocked(int vk, Clock::time_point t) {
  if (vk == kKeyEscape) {
    if (screen_ == GameScreen::PauseMenu) {
      ShowLocked(pausedFrom_);
    } else if (screen_ == GameScreen::AbyssEntry) {
      ShowLocked(GameScreen::MainMenu);  // backs out of the entry screen
    } else if (screen_ != GameScreen::MainMenu && screen_ != GameScreen::AbyssEntry) {
      // Remembered so that Escape or the menu's own button leads back to the same screen. Walking
      // stops meanwhile, since it needs the field on screen, but timers go on running.
      pausedFrom_ = screen_;
      ShowLocked(GameScreen::PauseMenu);
    }
    return;
  }
  // The keys below act for a living player on the field. W, Shift and X are not among them:
  // AdvanceLocked reads those from keys_ for as long as they are held.
  if (screen_ != GameScreen::Field || !alive_) return;
  switch (vk) {
    case kKeySpace:
      if (!jumpStart_) jumpStart_ = t;
      return;
    case kKeyF:
      InteractLocked(t);
      return;
    case kKeyQ:
      AttackLocked(30.0f, false);
      return;
    case kKeyE:
      AttackLocked(20.0f, false);
      return;
    case kKeyZ:
      AttackLocked(5.0f, false);
      return;
    default:
      return;
  }
}

// Tests a point against the texts of the current screen at the current client size. With `part` a
// text need just contain the wanted one; otherwise it must equal it, so a click on the title
// "选择烛芯" is not one on "选择". The padding widens the box on all sides: at the design size the
// candle's "选择" reacts from x 586 to 694.
bool SimulatedGame::ButtonHitLocked(const std::string& text, int x, int y, bool part) const {
  for (const ScreenText& t : LayoutLocked().Texts) {
    if (part ? t.Text.find(text) == std::string::npos : t.Text != text) continue;
    if (x >= t.X - kButtonPadding && x <= t.X + t.Width + kButtonPadding && y >= t.Y - kButtonPadding &&
        y <= t.Y + t.Height + kButtonPadding) {
      return true;
    }
  }
  return false;
}

void SimulatedGame::OnClickLocked(int x, int y) {
  auto hit = [&](const char* text) { return ButtonHitLocked(text, x, y); };
  switch (screen_) {
    case GameScreen::MainMenu:
      if (hit("坠入深渊")) ShowLocked(GameScreen::AbyssEntry);
      return;
    case GameScreen::AbyssEntry:
      if (hit("开始探索")) {
        // Choices of an earlier visit are forgotten, so the screens that follow ask for them
        // again.
        candle_.reset();
        buff_.reset();
        relicGivenUp_ = false;
        ShowLocked(GameScreen::Candle);
      }
      return;
    case GameScreen::Candle:
      if (options_.CandleIgnoresClicks) return;
      for (const char* c : {"长明烛", "噬影蝶", "浮海月"}) {
        // The choice is kept between clicks, so picking a candle and confirming it are two
        // separate clicks. Confirming without a choice does nothing.
        if (hit(c)) candle_ = c;
      }
      if (hit("选择") && candle_) ShowLocked(GameScreen::CandleReward);
      return;
    case GameScreen::CandleReward:
    case GameScreen::Complete:
      // The popup closes on a click anywhere in the client area, and only there.
      if (InsideClientLocked(x, y)) {
        ShowLocked(screen_ == GameScreen::CandleReward ? GameScreen::Buff : GameScreen::Details);
      }
      return;
    case GameScreen::Buff:
      for (const char* b : {"远程武器伤害提高", "行迹获取量提高", "放弃"}) {
        if (hit(b)) buff_ = b;
      }
      if (hit("选择") && buff_) ShowLocked(GameScreen::BuffConfirm);
      return;
    case GameScreen::BuffConfirm:
      if (hit("确定")) ShowLocked(GameScreen::Relic);
      return;
    case GameScreen::Relic:
      if (hit("放弃")) relicGivenUp_ = true;
      // Confirming counts after the relic was given up; clicking a relic itself has no effect.
      if (hit("确定") && relicGivenUp_) EnterFloorLocked(0);
      return;
    case GameScreen::MechanismDialog:
      if (hit("取消")) ShowLocked(GameScreen::Field);
      if (hit("确定") && activeMechanism_ >= 0) {
        Mechanism& m = mechanisms_[static_cast<size_t>(activeMechanism_)];
        m.Triggered = true;
        memory_->SetMechanismFlags(m.Actor, true, true);
        activeMechanism_ = -1;
        // The field has to be back on screen before FloorProgressLocked below, which starts the
        // completion timer just there.
        ShowLocked(GameScreen::Field);
        if (m.Trap) {
          // The timer keeps the floor it was made on, so it does nothing once the player is on
          // another one.
          const int floor = floor_;
          timers_.push_back(Timer{lastStep_ + std::chrono::milliseconds(800), [this, floor] {
                                    if (floor_ != floor || !alive_ || screen_ != GameScreen::Field) return;
                                    alive_ = false;
                                    ShowLocked(GameScreen::Dead);
                                  }});
        }
        // On a last floor with a trap, say the mechanism is confirmed at 0 ms. The player dies at
        // 800 ms, and the completion timer at 1500 ms finds him dead and sets completionDue_
        // again. Reviving then starts a fresh wait of 1500 ms, after which the completion screen
        // appears.
        FloorProgressLocked(lastStep_);
      }
      return;
    case GameScreen::PauseMenu:
      // The next line looks at the texts of whatever screen is shown by then, so one click cannot
      // both leave and return.
      if (hit("暂离")) LeaveAbyssLocked();
      if (hit("返回游戏")) ShowLocked(pausedFrom_);
      return;
    default:
      return;
  }
}

void SimulatedGame::OnLongPressLocked(int x, int y, std::int64_t heldMs) {
  if (screen_ == GameScreen::Details && heldMs >= kLongPressMs && ButtonHitLocked("长按", x, y, true)) {
    LeaveAbyssLocked();
  }
}

// A skill (not lethal) leaves a monster at least 1 health; a right-button attack kills.
void SimulatedGame::AttackLocked(float damage, bool lethal) {
  bool died = false;
  for (Monster& m : monsters_) {
    if (m.Health <= 0) continue;
    if (Distance(player_, m.Position) > kAttackReach) continue;
    // The monster's direction seen from the player, in degrees on the same scale as yaw_. Height
    // plays no part in the cone, though it does in the distance.
    const float bearing =
        static_cast<float>(std::atan2(m.Position.Y - player_.Y, m.Position.X - player_.X) * 180.0 / kPi);
    if (std::fabs(Fold(bearing - yaw_)) > kAttackCone) continue;
    // A skill of 30 takes 100 health to 70 and 20 health to 1. The inner min keeps a monster that
    // already has less than 1 from being healed up to it.
    m.Health = lethal ? m.Health - damage : std::max(std::min(m.Health, 1.0f), m.Health - damage);
    if (m.Health <= 0) {
      m.Health = 0;
      memory_->SetDead(m.Actor, true);
      died = true;
    }
  }
  // Called once after the loop, when each monster hit has its new health.
  if (died) FloorProgressLocked(lastStep_);
}

// Untriggered mechanisms come before deliveries, and the first in the list within reach is taken,
// not the nearest. A distance of exactly 400 still counts.
void SimulatedGame::InteractLocked(Clock::time_point t) {
  for (size_t i = 0; i < mechanisms_.size(); ++i) {
    if (!mechanisms_[i].Triggered && Distance(player_, mechanisms_[i].Position) <= kReach) {
      activeMechanism_ = static_cast<int>(i);
      ShowLocked(GameScreen::MechanismDialog);
      return;
    }
  }
  for (const Delivery& d : deliveries_) {
    if (Distance(player_, d.Position) > kReach) continue;
    const int next = floor_ + 1;
    monsters_.clear();
    mechanisms_.clear();
    // `d` refers into this list and is gone from here on, which is why the loop returns below
    // instead of going on.
    deliveries_.clear();
    memory_->SetEntities({});
    memory_->SetBattlePoints({});
    ShowLocked(GameScreen::Loading);
    timers_.push_back(Timer{t + std::chrono::milliseconds(1500), [this, next] {
                              if (screen_ != GameScreen::Loading) return;
                              // A delivery on the last planned floor leads back to the main menu.
                              if (next < static_cast<int>(options_.Floors.size())) {
                                EnterFloorLocked(next);
                              } else {
                                LeaveAbyssLocked();
                              }
                            }});
    return;
  }
}

// Changes the screen and its history but does not paint; PumpLocked repaints once at its end. A
// screen passed within one pump is therefore in the history without having been in a frame.
void SimulatedGame::ShowLocked(GameScreen screen) {
  if (screen_ == screen) return;
  screen_ = screen;
  if (shown_.empty() || shown_.back() != screen) shown_.push_back(screen);
  dirty_ = true;
  if (options_.Resize && !resized_ && options_.Resize->When == screen) {
    resized_ = true;
    sim::ResizeClient(window_, options_.Resize->Width, options_.Resize->Height);
    // Read at once, so clicks still to be handled in this pump are tested against the new size.
    // The resize happens once per game.
    ReadClientSizeLocked();
  }
}

// The number goes on across floors, so no two instances share a name.
std::string SimulatedGame::InstanceName(const std::string& className) {
  return className + "_" + std::to_string(nextInstance_++);
}

// Replaces the previous floor's contents with those of `floor`, which must be a valid index into
// the plans. Deliveries are not placed here; they appear when the floor is cleared.
void SimulatedGame::EnterFloorLocked(int floor) {
  const FloorPlan& f = options_.Floors[static_cast<size_t>(floor)];
  floor_ = floor;
  fieldCleared_ = false;
  completionDue_ = false;
  activeMechanism_ = -1;
  player_ = f.PlayerStart;
  yaw_ = f.Yaw;
  pitch_ = 0;
  alive_ = true;
  monsters_.clear();
  mechanisms_.clear();
  deliveries_.clear();
  memory_->SetEntities({});
  memory_->SetBattlePoints({});
  for (const MonsterPlan& m : f.Monsters) {
    const std::uint64_t actor =
        memory_->AddEntityActor(nextKey_++, InstanceName(m.ClassName), MonsterChain(m.ClassName), m.Position);
    memory_->SetDead(actor, false);
    monsters_.push_back(Monster{actor, m.Position, m.Health});
  }
  for (const MechanismPlan& m : f.Mechanisms) {
    const std::uint64_t actor =
        memory_->AddEntityActor(nextKey_++, InstanceName(kMechanismChain[0]), kMechanismChain, m.Position);
    memory_->SetMechanismFlags(actor, true, false);
    mechanisms_.push_back(Mechanism{actor, m.Position, false, m.Trap});
  }
  for (const FVector& p : f.Turrets) {
    // Turrets exist in memory alone. They are in no list here, so attacks do not touch them and
    // clearing the floor does not depend on them.
    memory_->AddEntityActor(nextKey_++, InstanceName(kTurretChain[0]), kTurretChain, p);
  }
  for (const BattlePointPlan& b : f.BattlePoints) {
    memory_->AddBattlePointActor(nextKey_++, b.Name, kBattlePointChain, b.Position);
  }
  memory_->SetBattlePresent(true);
  ShowLocked(GameScreen::Field);
  // ShowLocked does nothing when the field is on screen already, but the new floor's text needs a
  // repaint even then.
  dirty_ = true;
  // A floor planned without monsters and mechanisms is cleared right here.
  FloorProgressLocked(lastStep_);
}

// Called after whatever may have cleared the floor, and again after a revive. fieldCleared_ makes
// sure the deliveries are added once, however often it is called.
void SimulatedGame::FloorProgressLocked(Clock::time_point t) {
  if (floor_ < 0) return;
  const FloorPlan& f = options_.Floors[static_cast<size_t>(floor_)];
  const bool monstersLeft = std::any_of(monsters_.begin(), monsters_.end(), [](const Monster& m) { return m.Health > 0; });
  const bool mechanismsLeft =
      std::any_of(mechanisms_.begin(), mechanisms_.end(), [](const Mechanism& m) { return !m.Triggered; });
  if (!fieldCleared_ && !monstersLeft && !mechanismsLeft) {
    fieldCleared_ = true;
    dirty_ = true;
    for (const DeliveryPlan& d : f.Deliveries) {
      const std::uint64_t actor =
          memory_->AddEntityActor(nextKey_++, InstanceName(d.ClassName), DeliveryChain(d.ClassName), d.Position);
      deliveries_.push_back(Delivery{actor, d.Position});
    }
    completionDue_ = f.Last;
  }
  if (completionDue_ && alive_ && screen_ == GameScreen::Field) {
    // Lowered while the timer runs, so further calls do not start a second one.
    completionDue_ = false;
    const int floor = floor_;
    timers_.push_back(Timer{t + std::chrono::milliseconds(1500), [this, floor] {
                              if (floor_ != floor) return;
                              if (alive_ && screen_ == GameScreen::Field) {
                                ShowLocked(GameScreen::Complete);
                              } else {
                                completionDue_ = true;  // once the player is back on the map
                              }
                            }});
  }
}

// Also called from inside a timer's action, which has been moved out of timers_ by then and so
// survives the clear. With floor_ at -1 there is no floor plan to show or to progress.
void SimulatedGame::LeaveAbyssLocked() {
  floor_ = -1;
  monsters_.clear();
  mechanisms_.clear();
  deliveries_.clear();
  timers_.clear();
  alive_ = true;
  memory_->SetEntities({});
  memory_->SetBattlePoints({});
  memory_->SetBattlePresent(false);
  ShowLocked(GameScreen::MainMenu);
}

void SimulatedGame::WriteViewLocked() {
  FVector p = player_;
  if (jumpStart_) {
    const float u = static_cast<float>(Ms(lastStep_ - *jumpStart_)) / static_cast<float>(kJumpMs);
    // A parabola over the jump's 700 ms: 112.5 units up at 175 ms, 150 at 350 ms and 0 again at
    // the end. Just the copy is raised, so player_ and the distances measured from it stay on the
    // ground.
    p.Z += 4.0f * kJumpHeight * u * (1.0f - u);
  }
  const double yaw = yaw_ * kPi / 180.0;
  // The camera sits 250 units behind the heading and 120 above the player. At yaw 90 that is 250
  // less in Y. Pitch turns the camera without moving it.
  const FVector camera{p.X - static_cast<float>(std::cos(yaw) * kCameraBack),
                       p.Y - static_cast<float>(std::sin(yaw) * kCameraBack), p.Z + kCameraUp};
  memory_->SetPlayerLocation(p);
  memory_->SetCameraLocation(camera);
  memory_->SetCameraRotation(FRotator{pitch_, yaw_, 0.0f});
}

// Painting and hit tests both use this layout, so the place where a text was recognised is where a
// click on it counts, as long as screen and size stay the same.
ScreenLayout SimulatedGame::LayoutLocked() const {
  const FloorPlan* floor = floor_ >= 0 ? &options_.Floors[static_cast<size_t>(floor_)] : nullptr;
  return Layout(screen_, floor, floor_, fieldCleared_, clientWidth_, clientHeight_);
}

void SimulatedGame::ReadClientSizeLocked() {
  RECT rect{};
  if (!GetClientRect(window_, &rect)) return;  // a window that is gone keeps its last size
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return;  // minimised
  if (width == clientWidth_ && height == clientHeight_) return;
  clientWidth_ = width;
  clientHeight_ = height;
  // The texts move with the client size, so the frame has to be painted anew.
  dirty_ = true;
}

bool SimulatedGame::InsideClientLocked(int x, int y) const {
  return x >= 0 && y >= 0 && x < clientWidth_ && y < clientHeight_;
}

void SimulatedGame::RepaintLocked() {
  dirty_ = false;
  const ScreenLayout layout = LayoutLocked();
  Frame frame = options_.Painter(layout, clientWidth_, clientHeight_);
  ++stamp_;
  // The stamp goes over the painter's first pixel after painting, so a painter cannot overwrite
  // it. The frame has at least one pixel, because ReadClientSizeLocked ignores empty sizes.
  std::uint8_t* p = frame.At(0, 0);
  p[0] = static_cast<std::uint8_t>(stamp_ & 0xFF);
  p[1] = static_cast<std::uint8_t>((stamp_ >> 8) & 0xFF);
  p[2] = static_cast<std::uint8_t>((stamp_ >> 16) & 0xFF);
  p[3] = 0xFF;
  // The texts are filed under the number in the frame. At most 64 frames are remembered, so one
  // recognised long after it was captured can come back without texts.
  frames_[stamp_] = layout.Texts;
  while (frames_.size() > 64) frames_.erase(frames_.begin());
  sim::PaintClient(window_, frame);
}

// ---- the clock ----

void GameClock::Attach(SimulatedGame* game) {
  // The exclusive lock waits for pumps under way in PumpGame. Once Attach(nullptr) returns, no
  // pause touches the game any more and it can be destroyed.
  std::unique_lock<std::shared_mutex> lock(mutex_);
  game_ = game;
}

// Waits like Attach until no pause is running the old watch. A watch must not call this itself,
// since its thread holds the shared lock and would wait for itself.
void GameClock::Watch(std::function<void()> watch) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  watch_ = std::move(watch);
}

// The game is pumped first, so the watch sees the effect of input posted just before the pause.
// The lock is shared, so threads do not hold each other up here, and a watch can run on several of
// them at once and must do its own locking.
void GameClock::PumpGame() {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  if (game_) game_->Pump();
  if (watch_) watch_();
}

// The first pump takes in what the thread posted before pausing; the second brings the game up to
// the time of waking, so the thread does not read an old state.
void GameClock::Sleep(std::chrono::milliseconds d) {
  PumpGame();
  ScaledClock::Sleep(d);
  PumpGame();
}

void GameClock::Sleep(std::chrono::milliseconds d, const CancellationToken& token) {
  PumpGame();
  try {
    ScaledClock::Sleep(d, token);
  } catch (...) {
    // A cancelled pause ends with an exception. The game is brought up to date on this path too,
    // before the caller's cleanup runs.
    PumpGame();
    throw;
  }
  PumpGame();
}

}  // namespace zelvo::test
