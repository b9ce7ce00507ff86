#pragma once
// One run of the automation, from its start until it is stopped: finds the game, builds the
// run's recogniser, input controller, memory reader and StateContext, starts the "OCR
// Thread" and the "Anti-AFK Thread", and runs the state loop on a run thread of its own.
//
// The shell makes one machine per run:
//   CancellationTokenSource cts;
//   StateMachineOptions options;                        // the default handler table
//   options.CreateRecognizer = CreateOcrEngineRecognizer; // automation/OcrEngineRecognizer.h
//   auto machine = std::make_unique<AutoAbyssStateMachine>(std::move(options));
//   auto ended = machine->RunAsync(cts.Token(), [](std::exception_ptr error) { /* post to UI */ });
//   ...
//   machine->Stop(); cts.Cancel(); ended.wait_for(10s);  // get() rethrows a start-up error
// The callback runs on the run thread once the run has ended (error null, or the memory
// reader's attach error); it may destroy the machine, also when the start-up failed at once.
// The machine's destructor stops what still runs and joins all of its threads (but the run
// thread when called from the callback), so nothing outlives what it reads.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "automation/GameState.h"
#include "automation/IStateHandler.h"
#include "automation/OcrRecognizer.h"
#include "automation/StateContext.h"
#include "automation/StateHandlerTable.h"
#include "config/AppConfig.h"
#include "game_memory/GameRecords.h"
#include "platform/cancellation.h"
#include "platform/clock.h"
#include "platform/win32.h"

namespace zelvo {

class BattleEntitiesAPI;
class BattleApiView;
class KeyboardMouseController;

struct StateMachineOptions {
  // The handler of each state (tests put recording handlers here).
  StateHandlerFactories Handlers = DefaultStateHandlerFactories();
  // Makes the run's recogniser; empty: the OCR start-up step fails.
  OcrRecognizerFactory CreateRecognizer;
  // Tests: runs inside RunAsync right after the run thread was started.
  std::function<void()> RunThreadStarted;
};

class AutoAbyssStateMachine {
 public:
  using GameState = zelvo::GameState;
  // Told once, on the run thread, when the run has ended; null or the error that ended it.
  using RunEndedCallback = std::function<void(std::exception_ptr)>;

  // State MainMenu, a default AppConfig, no threads; touches neither the game nor the disk.
  AutoAbyssStateMachine();
  explicit AutoAbyssStateMachine(StateMachineOptions options);
  ~AutoAbyssStateMachine();
  AutoAbyssStateMachine(const AutoAbyssStateMachine&) = delete;
  AutoAbyssStateMachine& operator=(const AutoAbyssStateMachine&) = delete;

  // Starts the whole run on the run thread and returns at once. The future completes when
  // the run ends: normally after a start-up check failed with its line, when the loop ends,
  // and after Cleanup; with the error when the memory reader fails to attach. A machine
  // runs once; a second call throws std::logic_error.
  std::shared_future<void> RunAsync(CancellationToken token, RunEndedCallback onEnded = {});

  // Asks the run to end: sets the stop flag and cancels the running pass. Any thread.
  void Stop();

  // The latest stored recognition result; null until the OCR thread has stored one.
  OcrResultPtr GetLatestOcrResult() const;
  // A handler's transition request: taken only when nothing is pending; cancels the pass.
  void RequestStateTransition(GameState newState);
  // The state the screen and the game's memory call for, or none.
  std::optional<GameState> StateDecider(const OcrResultPtr& ocr, GameState currentState);
  static float CalculateDistance(const FVector& a, const FVector& b);

  GameState CurrentState() const { return currentState.load(); }

 private:
  struct ThreadSlot {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable cv;
    bool ended = false;
    void Start(const char* name, std::function<void()> body);
    // Waits at most `ms` (on the clock, and at most as long in real time); true once ended.
    bool WaitEnded(int ms);
    bool Ended();
    void Join();
  };

  void RunThreadBody(const CancellationToken& token);
  bool Initialize();
  void StartOcrThread();
  void StartAntiAfkThread();
  void MainLoopAsync(const CancellationToken& token);
  // One turn; false when the loop is to end normally.
  bool RunTurn(const CancellationToken& token);
  States::IStateHandler* GetStateHandler(GameState state);
  void TransitionTo(GameState newState);
  // Reads the current state with its entry time; true (and the time-out line written) when
  // that state has outlived Timeouts.StateTimeout. ForceExiting never times out.
  bool ReadStateAndTimeout(GameState& cur);
  void CheckStateTimeout();
  void Cleanup();
  void ReleaseHeldInput();
  void OcrThreadLoop();
  void AntiAfkThreadLoop();
  void OnOcrResult(const OcrResultPtr& result);
  void SetPendingAndInterrupt(GameState state);

  StateMachineOptions options_;

  AppConfig config;
  HWND windowHandle = nullptr;
  std::unique_ptr<IOcrRecognizer> ocrEngine;
  bool ocrEngineReleased_ = false;
  std::unique_ptr<KeyboardMouseController> controller;
  std::unique_ptr<BattleEntitiesAPI> battleApi;
  std::unique_ptr<BattleApiView> battleView_;
  std::unique_ptr<StateContext> context;
  std::map<GameState, std::unique_ptr<States::IStateHandler>> stateHandlers;

  std::atomic<GameState> currentState{GameState::MainMenu};
  Clock::time_point stateEnteredAt;                    // under stateLock
  std::optional<GameState> pendingState;               // under stateLock
  std::shared_ptr<CancellationTokenSource> stateCts;   // under stateLock
  std::atomic<bool> stopRequested{false};

  ThreadSlot ocrThread;
  ThreadSlot antiAfkThread;

  OcrResultPtr latestOcrResult;  // under ocrLock
  mutable std::mutex ocrLock;
  mutable std::mutex stateLock;
  std::atomic<bool> onOcrResult{false};  // the OCR callback is installed
  bool afkPauseLogged = false;

  std::mutex runMutex_;
  bool started_ = false;
  std::thread runThread_;
};

}  // namespace zelvo
