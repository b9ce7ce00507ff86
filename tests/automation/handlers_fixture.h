#pragma once
// A run's context over the simulated game for the handler and movement tests: the real
// controller on the simulated desktop, the real memory reader over a process laid out by the
// game memory builder, a virtual clock whose pauses can drive a small world (mouse moves turn
// the camera, a held "W" walks the player along the camera's heading) and can cancel the
// pass at a chosen pause.
//
// What reached the game is read back as a list of events:
//   "tap W" (down, char, up), "hold W" (down, char), "down W", "up W",
//   "rdown" / "rup" (right button), "ldown x,y" / "lup x,y", "click x,y" (left down + up),
//   "move dx,dy" (relative mouse input), "wait N" (a cancellable pause of N ms).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "automation/StateContext.h"
#include "game_memory/BattleEntitiesAPI.h"
#include "game_window/KeyboardMouseController.h"
#include "platform/cancellation.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/sim/desktop.h"
#include "tests/automation/support/AutomationTestSupport.h"

namespace zelvo::handlers_test {

// A virtual clock that calls a hook before every pause and notes the cancellable ones in the
// desktop's call log.
class HookClock : public VirtualClock {
 public:
  std::function<void(std::int64_t ms, bool cancellable)> OnPause;

  void Sleep(std::chrono::milliseconds d) override {
    if (OnPause) OnPause(d.count(), false);
    VirtualClock::Sleep(d);
  }
  void Sleep(std::chrono::milliseconds d, const CancellationToken& token) override {
    if (OnPause) OnPause(d.count(), true);
    if (!token.IsCancellationRequested()) sim::Note("wait " + std::to_string(d.count()));
    VirtualClock::Sleep(d, token);
  }
};

inline std::string KeyName(WPARAM vk) {
  switch (vk) {
    case 0x57: return "W";
    case 0xA0: return "LSHIFT";
    case 0x20: return "SPACE";
    case 0x46: return "F";
    case 0x34: return "4";
    case 0x51: return "Q";
    case 0x45: return "E";
    case 0x5A: return "Z";
    case 0x58: return "X";
    case 0x1B: return "ESCAPE";
    default: {
      char buf[16];
      std::snprintf(buf, sizeof buf, "vk%02x", static_cast<unsigned>(vk));
      return buf;
    }
  }
}

class GameFixture : public ::testing::Test {
 protected:
  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 720;

  void SetUp() override {
    scoped_ = std::make_unique<ScopedClock>(clock_);
    game_ = std::make_unique<test::SimGame>();
    {
      LogCapture attachLines;  // the reader's attach and offset-search lines
      api_ = std::make_unique<BattleEntitiesAPI>("EM-Win64-Shipping");
    }
    controller_ = std::make_unique<KeyboardMouseController>(game_->Window(), kWidth, kHeight);
    controller_->BackgroundMode = false;
    context_.Controller = controller_.get();
    context_.BattleApi = api_.get();
    context_.Config = &config_;
    context_.WindowHandle = game_->Window();
    context_.GetLatestOcr = [this] { return latest_; };
    context_.RequestTransition = [this](GameState s) { requests_.push_back(s); };
    clock_.OnPause = [this](std::int64_t ms, bool cancellable) { OnPause(ms, cancellable); };
    SetPlayer(FVector{0, 0, 0});
    SetRotation(FRotator{0, 0, 0});
    sim::ClearCallLog();
    sim::ClearMessages(game_->Window());
    sim::ClearMouseMoves();
    log_ = std::make_unique<LogCapture>();
  }

  void TearDown() override {
    clock_.OnPause = nullptr;
    log_.reset();
    controller_.reset();
    api_.reset();
    game_.reset();
    scoped_.reset();
  }

  // ---- the world ----
  memsim::GameMemoryBuilder& Memory() { return game_->Memory(); }
  // The player and the camera stand at the same point.
  void SetPlayer(FVector p) {
    player_ = p;
    Memory().SetPlayerLocation(p);
    Memory().SetCameraLocation(p);
  }
  void SetRotation(FRotator r) {
    rotation_ = r;
    Memory().SetCameraRotation(r);
  }
  FVector Player() const { return player_; }
  FRotator Rotation() const { return rotation_; }

  std::uint64_t AddMonster(std::int32_t key, FVector at, const std::string& name = "Mon_Wolf",
                           const std::vector<std::string>& chain = {"BP_Mon_Wolf_C", "EMMonsterCharacter", "EMCharacter",
                                                                    "Pawn", "Actor"},
                           bool dead = false) {
    const std::uint64_t actor = Memory().AddEntityActor(key, name, chain, at);
    Memory().SetDead(actor, dead);
    return actor;
  }

  // Physics: with `world_` on, every pause first turns the camera by the mouse moves sent
  // since (5 counts a degree, pitch within +-89) and walks the player along the camera's
  // heading while "W" is down (faster with "LSHIFT").
  void OnPause(std::int64_t ms, bool cancellable) {
    ++pauseIndex_;
    if (world_) StepWorld(ms);
    if (onPause_) onPause_(ms, cancellable);
    if (cancelAt_ && cancelAt_(ms, cancellable)) cts_.Cancel();
  }
  void StepWorld(std::int64_t ms) {
    const std::vector<sim::MouseMove> moves = sim::MouseMoves();
    for (size_t i = movesApplied_; i < moves.size(); ++i) {
      rotation_.Yaw += static_cast<float>(moves[i].Dx) / 5.0f;
      rotation_.Pitch -= static_cast<float>(moves[i].Dy) / 5.0f;
      rotation_.Pitch = std::fmax(-89.0f, std::fmin(89.0f, rotation_.Pitch));
    }
    movesApplied_ = moves.size();
    Memory().SetCameraRotation(rotation_);
    if (!frozen_ && ms > 0) {
      const std::set<int> keys = sim::KeysDown(game_->Window());
      if (keys.count(0x57)) {
        const float speed = keys.count(0xA0) ? sprintSpeed_ : walkSpeed_;
        const double yaw = rotation_.Yaw * 3.141592653589793 / 180.0;
        FVector p = player_;
        p.X += static_cast<float>(std::cos(yaw) * speed * ms);
        p.Y += static_cast<float>(std::sin(yaw) * speed * ms);
        SetPlayer(p);
      }
    }
  }

  // ---- what reached the game ----
  std::vector<std::string> Events() const {
    std::vector<std::string> out;
    const std::vector<std::string> calls = sim::CallLog();
    struct Msg {
      std::string Name;
      unsigned long long W = 0;
      unsigned long long L = 0;
    };
    auto parse = [](const std::string& line, Msg& m) {
      // "PostMessageA game WM_KEYDOWN 0x57 0x1e0001"
      std::istringstream in(line);
      std::string call, window, w, l;
      in >> call >> window >> m.Name >> w >> l;
      m.W = std::stoull(w, nullptr, 16);
      m.L = std::stoull(l, nullptr, 16);
    };
    // Posts through either entry (WM_CHAR goes through the wide one).
    auto isPost = [](const std::string& line) {
      return line.rfind("PostMessageA ", 0) == 0 || line.rfind("PostMessageW ", 0) == 0;
    };
    auto point = [](unsigned long long l) {
      return std::to_string(l & 0xFFFF) + "," + std::to_string((l >> 16) & 0xFFFF);
    };
    for (size_t i = 0; i < calls.size(); ++i) {
      const std::string& line = calls[i];
      if (line.rfind("wait ", 0) == 0) {
        out.push_back(line);
      } else if (line.rfind("SendInput move ", 0) == 0) {
        std::istringstream in(line.substr(15));
        int dx = 0, dy = 0;
        in >> dx >> dy;
        out.push_back("move " + std::to_string(dx) + "," + std::to_string(dy));
      } else if (isPost(line)) {
        Msg m;
        parse(line, m);
        // The message posted right after (the controller posts a tap's or a click's
        // messages back to back, with no other call in between).
        auto next = [&](size_t k, Msg& n) {
          if (k < calls.size() && isPost(calls[k])) {
            parse(calls[k], n);
            return k;
          }
          return calls.size();
        };
        if (m.Name == "WM_KEYDOWN") {
          Msg c, u;
          const size_t jc = next(i + 1, c);
          if (jc < calls.size() && c.Name == "WM_CHAR" && c.W == m.W) {
            const size_t ju = next(jc + 1, u);
            if (ju < calls.size() && u.Name == "WM_KEYUP" && u.W == m.W) {
              out.push_back("tap " + KeyName(m.W));
              i = ju;
            } else {
              out.push_back("hold " + KeyName(m.W));
              i = jc;
            }
          } else {
            out.push_back("down " + KeyName(m.W));
          }
        } else if (m.Name == "WM_KEYUP") {
          out.push_back("up " + KeyName(m.W));
        } else if (m.Name == "WM_CHAR") {
          out.push_back("char " + KeyName(m.W));
        } else if (m.Name == "WM_RBUTTONDOWN") {
          out.push_back("rdown");
        } else if (m.Name == "WM_RBUTTONUP") {
          out.push_back("rup");
        } else if (m.Name == "WM_LBUTTONDOWN") {
          Msg u;
          const size_t ju = next(i + 1, u);
          if (ju < calls.size() && u.Name == "WM_LBUTTONUP" && u.L == m.L) {
            out.push_back("click " + point(m.L));
            i = ju;
          } else {
            out.push_back("ldown " + point(m.L));
          }
        } else if (m.Name == "WM_LBUTTONUP") {
          out.push_back("lup " + point(m.L));
        } else {
          out.push_back(m.Name);
        }
      }
    }
    return out;
  }
  // The events without the pauses.
  std::vector<std::string> Input() const {
    std::vector<std::string> out;
    for (const std::string& e : Events()) {
      if (e.rfind("wait ", 0) != 0) out.push_back(e);
    }
    return out;
  }
  std::vector<std::string> Waits() const {
    std::vector<std::string> out;
    for (const std::string& e : Events()) {
      if (e.rfind("wait ", 0) == 0) out.push_back(e);
    }
    return out;
  }
  int Count(const std::string& event) const {
    int n = 0;
    for (const std::string& e : Events()) n += e == event ? 1 : 0;
    return n;
  }
  // Up to `n` events from index `from`.
  static std::vector<std::string> Slice(const std::vector<std::string>& events, int from, size_t n) {
    if (from < 0 || static_cast<size_t>(from) >= events.size()) return {};
    const size_t end = std::min(events.size(), static_cast<size_t>(from) + n);
    return std::vector<std::string>(events.begin() + from, events.begin() + static_cast<std::ptrdiff_t>(end));
  }
  void ClearEvents() {
    sim::ClearCallLog();
    sim::ClearMessages(game_->Window());
  }

  // Nothing is held down in the game window.
  ::testing::AssertionResult NothingHeld() const {
    const std::set<int> keys = sim::KeysDown(game_->Window());
    const std::set<int> buttons = sim::ButtonsDown(game_->Window());
    if (keys.empty() && buttons.empty()) return ::testing::AssertionSuccess();
    std::string held;
    for (int k : keys) {
      held += ' ';
      held += KeyName(static_cast<WPARAM>(k));
    }
    for (int b : buttons) held += b == VK_RBUTTON ? " right" : b == VK_LBUTTON ? " left" : " middle";
    return ::testing::AssertionFailure() << "held:" << held;
  }
  std::set<int> KeysDown() const { return sim::KeysDown(game_->Window()); }
  std::set<int> ButtonsDown() const { return sim::ButtonsDown(game_->Window()); }

  std::vector<std::string> Lines() const { return log_->Lines(); }
  bool HasLine(const std::string& line) const {
    for (const std::string& l : log_->Lines()) {
      if (l == line) return true;
    }
    return false;
  }
  int LineCount(const std::string& line) const {
    int n = 0;
    for (const std::string& l : log_->Lines()) n += l == line ? 1 : 0;
    return n;
  }
  // Lines that begin with `prefix`.
  std::vector<std::string> LinesStarting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : log_->Lines()) {
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
  }

  CancellationToken Token() const { return cts_.Token(); }
  // A token of its own, cancelled before the `n`-th (1-based) cancellable pause of `ms`
  // milliseconds; clear onPause_ after the pass.
  CancellationToken TokenCancelledAtPause(std::int64_t ms, int n = 1) {
    ownCts_ = std::make_unique<CancellationTokenSource>();
    CancellationTokenSource* source = ownCts_.get();
    auto seen = std::make_shared<int>(0);
    onPause_ = [=](std::int64_t d, bool cancellable) {
      if (cancellable && d == ms && ++*seen == n) source->Cancel();
    };
    return source->Token();
  }

  HookClock clock_;
  std::unique_ptr<ScopedClock> scoped_;
  std::unique_ptr<test::SimGame> game_;
  std::unique_ptr<BattleEntitiesAPI> api_;
  std::unique_ptr<KeyboardMouseController> controller_;
  AppConfig config_;
  StateContext context_;
  OcrResultPtr latest_;
  std::vector<GameState> requests_;
  std::unique_ptr<LogCapture> log_;
  CancellationTokenSource cts_;
  std::unique_ptr<CancellationTokenSource> ownCts_;

  bool world_ = false;
  bool frozen_ = false;  // the player does not move even with "W" down
  float walkSpeed_ = 0.5f;    // units per ms
  float sprintSpeed_ = 1.0f;  // units per ms
  std::function<void(std::int64_t, bool)> onPause_;
  std::function<bool(std::int64_t, bool)> cancelAt_;  // true: cancel the token before this pause
  int pauseIndex_ = 0;
  size_t movesApplied_ = 0;
  FVector player_{};
  FRotator rotation_{};
};

// The line begins with "[HH:mm:ss] ".
inline bool HasTimePrefix(const std::string& line) {
  if (line.size() < 11 || line[0] != '[' || line[3] != ':' || line[6] != ':' || line[9] != ']' || line[10] != ' ') {
    return false;
  }
  for (int i : {1, 2, 4, 5, 7, 8}) {
    if (line[static_cast<size_t>(i)] < '0' || line[static_cast<size_t>(i)] > '9') return false;
  }
  return true;
}

// Cancels before the `n`-th (1-based) cancellable pause of `ms` milliseconds.
inline std::function<bool(std::int64_t, bool)> CancelAtPause(std::int64_t ms, int n = 1) {
  auto seen = std::make_shared<int>(0);
  return [=](std::int64_t d, bool cancellable) { return cancellable && d == ms && ++*seen == n; };
}

}  // namespace zelvo::handlers_test
