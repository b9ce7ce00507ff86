#pragma once
// A whole run of the real state machine with the default handlers against the simulated
// game, on a sped-up game clock, stopped the way the shell stops it: at a moment of the
// test's choosing, or where the run is seen back on the main menu.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "automation/AutoAbyssStateMachine.h"
#include "config/AppConfig.h"
#include "platform/cancellation.h"
#include "platform/log.h"
#include "tests/automation/support/AutomationTestSupport.h"
#include "tests/automation/support/SimulatedGame.h"

namespace zelvo::test {

struct GameRunOptions {
  GameOptions Game;
  AppConfig Config;
  double ClockFactor = 20.0;
  OcrRecognizerFactory Recognizer;  // empty: the game's text recogniser
};

class GameRun {
 public:
  explicit GameRun(GameRunOptions options);
  ~GameRun();
  GameRun(const GameRun&) = delete;
  GameRun& operator=(const GameRun&) = delete;

  void Start();
  SimulatedGame& Game() { return *game_; }
  AutoAbyssStateMachine* Machine() { return machine_.get(); }
  GameClock& Clock() { return clock_; }
  const LogCapture& Log() const { return log_; }

  // Polls `done` for at most `limit` of real time.
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit);
  // The shell's stop: Stop, cancel the run's token (unless the run was stopped on its
  // arrival already), wait at most `realLimit` for the run to end, then destroy the machine
  // (which joins its threads). Returns the clock's milliseconds from Stop to the machine's
  // end, or -1 when the run did not end in time. `onEnded` runs between the run's end and
  // the machine's destruction.
  std::int64_t StopAsShell(std::chrono::milliseconds realLimit = std::chrono::seconds(30),
                           const std::function<void()>& onEnded = {});
  bool Running() const { return machine_ != nullptr; }

  // The states the run passed through: MainMenu, then the target of every "[状态转换] " line.
  std::vector<std::string> States() const;
  // What the end of the run left behind: held keys or buttons in the game window, blocked
  // input, threads still alive; with `gameView` also what the game itself believes held.
  // Empty when clean.
  std::string Leftovers(bool gameView = true) const;
  // True once the game has shown `screen`, is back on its main menu and the run in MainMenu.
  bool BackOnMainMenuAfter(GameScreen screen);
  // Keys and buttons held now in the game window and, with `gameView`, in the game's own
  // view; blocked input. Empty when nothing is.
  std::string HeldNow(bool gameView = true) const;
  // The game's screens, the run's states and its log, for a failure message.
  std::string Describe() const;
  // Plays for at most `limit` until BackOnMainMenuAfter(screen), and stops as the shell does
  // right there: the first pause any thread of the run takes once it holds (the run's
  // thread takes one before its next pass) notes what is held and stops the run, so the
  // main menu's handler cannot act again. Empty when the run got there with nothing held and
  // its stop came within the shell's 10 s; else what went wrong, with Describe().
  std::string PlayBackToMainMenuAfter(GameScreen screen, std::chrono::milliseconds limit);
  // Milliseconds of the run's clock from Start to its arrival back on the main menu; -1
  // before it arrived.
  std::int64_t ArrivedAtMs() const { return arrivedAtMs_.load(); }

 private:
  LogCapture log_;  // first: outlives every thread that logs
  GameRunOptions options_;
  GameClock clock_;
  ScopedClock scoped_;
  std::unique_ptr<ScopedWorkDir> dir_;
  std::unique_ptr<SimulatedGame> game_;
  std::map<std::string, std::string> baselineThreads_;  // id -> name
  CancellationTokenSource cts_;
  std::unique_ptr<AutoAbyssStateMachine> machine_;
  std::shared_future<void> run_;
  Clock::time_point startedAt_{};
  // The stop, asked for once: by StopAsShell or by the arrival watch.
  void RequestStop();
  void RequestStopLocked();
  std::mutex stopMutex_;
  std::optional<Clock::time_point> stoppedAt_;
  std::atomic<std::int64_t> arrivedAtMs_{-1};
  std::string heldOnArrival_;  // written with arrivedAtMs_, under stopMutex_
};

// The states of the standard run (two floors) from the main menu back to it.
inline constexpr const char* kStandardRunStates =
    "MainMenu → SelectingCandle → ClosingUI → SelectingBuff → SelectingRelic → InBattle → Navigating → "
    "InteractingFireMechanism → ClosingUI → Reviving → ClosingUI → ExploreDetails → MainMenu";

// Threads of this process now: id -> name.
std::map<std::string, std::string> ProcessThreads();
// "A → B → C".
std::string JoinStates(const std::vector<std::string>& states);
std::string JoinScreens(const std::vector<GameScreen>& screens);

}  // namespace zelvo::test
