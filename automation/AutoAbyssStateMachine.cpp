/*
 * Coordinates three threads around one current state. The run thread executes the state's handler
 * pass by pass, the OCR thread stores results and may interrupt a pass, and the anti-idle thread
 * only reads the state. Other threads don't change the state themselves: they leave a pending
 * state and cancel the pass through stateCts, and the run thread applies it on its next turn.
 * stateLock ties together the pending state, the cancellation source and the state's entry time;
 * ocrLock guards the latest result. Initialize must succeed before the worker threads start, and
 * they must be joined before what they use is freed.
 */
#include "automation/AutoAbyssStateMachine.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <pthread.h>
#endif

#include "automation/AntiAfkThreadLoop.h"
#include "automation/OcrThreadLoop.h"
#include "automation/StateDecider.h"
#include "automation/TextFormat.h"
#include "game_memory/BattleEntitiesAPI.h"
#include "game_window/KeyboardMouseController.h"
#include "game_window/ScreenCapture.h"
#include "game_window/WindowHelper.h"
#include "platform/log.h"
#include "platform/process_list.h"

namespace zelvo {
namespace {

using automation_detail::CurrentExceptionMessage;
using automation_detail::FormatShortest;

constexpr const char* kGameProcess = "EM-Win64-Shipping";

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Now() - t).count(); }

}  // namespace

// ---- threads -------------------------------------------------------------------------------

void AutoAbyssStateMachine::ThreadSlot::Start(const char* name, std::function<void()> body) {
  // The thread keeps `this` and the bare `name` pointer, so the slot must stay in place until the
  // join, and the name must live as long, as a string literal does.
  thread = std::thread([this, name, body = std::move(body)] {
#if defined(__linux__)
    // Linux accepts at most 15 characters here; "Anti-AFK Thread" has exactly 15, and a longer
    // name would be refused.
    pthread_setname_np(pthread_self(), name);
#else
    (void)name;
#endif
    try {
      body();
    } catch (...) {
      // The loops catch their own errors; nothing may escape a thread.
    }
    std::lock_guard<std::mutex> lock(mutex);
    ended = true;
    cv.notify_all();
  });
}

bool AutoAbyssStateMachine::ThreadSlot::WaitEnded(int ms) {
  if (!thread.joinable()) return true;
  // Two clocks bound the wait, and whichever reaches `ms` first ends it. The 2 ms slices make the
  // loop look at both again even when no notification arrives.
  const Clock::time_point start = Now();
  const auto realStart = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(mutex);
  while (!ended) {
    if (ElapsedMs(start) >= ms || std::chrono::steady_clock::now() - realStart >= std::chrono::milliseconds(ms)) {
      return false;
    }
    cv.wait_for(lock, std::chrono::milliseconds(2));
  }
  return true;
}

bool AutoAbyssStateMachine::ThreadSlot::Ended() {
  if (!thread.joinable()) return true;
  std::lock_guard<std::mutex> lock(mutex);
  return ended;
}

void AutoAbyssStateMachine::ThreadSlot::Join() {
  if (thread.joinable()) thread.join();
}

// ---- lifecycle ------------------------------------------------------------------------------

AutoAbyssStateMachine::AutoAbyssStateMachine() : AutoAbyssStateMachine(StateMachineOptions{}) {}

// The first state's time-out counts from construction, since no transition has set its entry time
// yet.
AutoAbyssStateMachine::AutoAbyssStateMachine(StateMachineOptions options)
    : options_(std::move(options)), stateEnteredAt(Now()) {}

AutoAbyssStateMachine::~AutoAbyssStateMachine() {
  stopRequested.store(true);
  {
    std::lock_guard<std::mutex> lock(stateLock);
    if (stateCts) stateCts->Cancel();
  }
  // The run thread goes first because it is the one that starts the OCR and anti-idle threads;
  // only after its end are their slots settled and can be joined.
  if (runThread_.joinable()) {
    if (runThread_.get_id() == std::this_thread::get_id()) {
      runThread_.detach();  // destroyed from the end-of-run callback: the run touches nothing more
    } else {
      runThread_.join();
    }
  }
  // Both workers hold raw pointers to the engine, the controller or the config, so they have to
  // end before anything below is released.
  ocrThread.Join();
  antiAfkThread.Join();
  ReleaseHeldInput();
  if (ocrEngine && !ocrEngineReleased_) {
    ocrEngine->Release();
    ocrEngineReleased_ = true;
  }
  stateHandlers.clear();
}

std::shared_future<void> AutoAbyssStateMachine::RunAsync(CancellationToken token, RunEndedCallback onEnded) {
  // The run thread waits until RunAsync has stored its handle and touches the machine no
  // more: a run that ends at once may then free the machine from its end-of-run callback.
  auto launched = std::make_shared<std::promise<void>>();
  std::shared_future<void> future;
  {
    std::lock_guard<std::mutex> lock(runMutex_);
    if (started_) throw std::logic_error("a state machine runs only once");
    started_ = true;
    auto promise = std::make_shared<std::promise<void>>();
    future = promise->get_future().share();
    // The promise is shared with the lambda and the token is copied, so neither depends on the
    // machine still existing when the run ends.
    std::thread thread([this, token, promise, go = launched->get_future(), onEnded = std::move(onEnded)] {
#if defined(__linux__)
      pthread_setname_np(pthread_self(), "Run Thread");
#endif
      go.wait();
      std::exception_ptr error;
      try {
        RunThreadBody(token);
      } catch (...) {
        error = std::current_exception();
      }
      // However the run ended (also by its token alone), the OCR and anti-idle threads end.
      stopRequested.store(true);
      // Also runs after a failed start-up, where the controller may not exist yet;
      // ReleaseHeldInput then returns at once.
      ReleaseHeldInput();
      if (error) {
        promise->set_exception(error);
      } else {
        promise->set_value();
      }
      // The future is completed before the callback, so a thread waiting on it can go on while the
      // callback is still running.
      if (onEnded) {
        try {
          onEnded(error);  // may destroy the machine: nothing of it is used after this
        } catch (...) {
        }
      }
    });
    if (options_.RunThreadStarted) options_.RunThreadStarted();
    runThread_ = std::move(thread);
  }
  launched->set_value();
  return future;
}

void AutoAbyssStateMachine::RunThreadBody(const CancellationToken& token) {
  // Errors thrown up to the try block below leave this method and reach the future. A plain false
  // ends the run normally, with its reason in the log only.
  if (!Initialize()) return;
  StartOcrThread();
  StartAntiAfkThread();
  // Cleanup is reached only when the loop leaves by an exception, such as a run token cancelled
  // without Stop. After a normal return the destructor releases the engine.
  try {
    MainLoopAsync(token);
  } catch (...) {
    Cleanup();
  }
}

bool AutoAbyssStateMachine::Initialize() {
  config = AppConfig::Load();
  LogLine("配置已加载:");
  LogLine("  - OCR 间隔: " + std::to_string(config.Ocr.OcrInterval) + "ms");
  LogLine("  - 状态超时: " + std::to_string(config.Timeouts.StateTimeout) + "秒");
  // Game units are divided by 100 for the log: a range of 3000 is shown as 30.
  LogLine("  - 怪物检测距离: " + FormatShortest(config.Battle.MonsterDetectionRange / 100.0f) + "米");
  LogLine("");

  const std::vector<ProcessInfo> processes = GetProcessesByName(kGameProcess);
  if (processes.empty()) {
    LogLine("错误: 找不到游戏进程");
    return false;
  }
  windowHandle = processes.front().MainWindow;
  if (!windowHandle) {
    LogLine("错误: 游戏窗口无效");
    return false;
  }
  LogLine("找到游戏窗口 (PID=" + std::to_string(processes.front().Id) + ")");

  ocrEngine = options_.CreateRecognizer ? options_.CreateRecognizer() : nullptr;
  try {
    // Thrown inside the try so that an absent recogniser and a failing Initialize share one log
    // line and one exit.
    if (!ocrEngine) throw std::runtime_error("OCR 引擎不可用");
    ocrEngine->Initialize();
    LogLine("✓ OCR 引擎初始化完成");
  } catch (...) {
    LogLine("✗ OCR 初始化失败: " + CurrentExceptionMessage());
    return false;
  }

  const WindowSize size = WindowHelper::GetWindowSize(windowHandle);
  controller = std::make_unique<KeyboardMouseController>(windowHandle, size.Width, size.Height);
  controller->BackgroundMode = false;
  LogLine("✓ 控制器初始化完成");

  battleApi = std::make_unique<BattleEntitiesAPI>(kGameProcess);  // an attach error ends the run
  battleView_ = std::make_unique<BattleApiView>(*battleApi);
  LogLine("✓ 战斗 API 初始化完成");

  // The context borrows raw pointers to members and its lambdas capture `this`, so it is valid
  // only while the machine lives. It is published in `context` once it is complete.
  auto ctx = std::make_unique<StateContext>();
  ctx->Controller = controller.get();
  ctx->BattleApi = battleApi.get();
  ctx->Config = &config;
  ctx->GetLatestOcr = [this] { return GetLatestOcrResult(); };
  ctx->RequestTransition = [this](GameState state) { RequestStateTransition(state); };
  ctx->WindowHandle = windowHandle;
  context = std::move(ctx);
  LogLine("✓ 状态上下文初始化完成");

  LogLine("");
  return true;
}

void AutoAbyssStateMachine::StartOcrThread() {
  ocrThread.Start("OCR Thread", [this] { OcrThreadLoop(); });
}

void AutoAbyssStateMachine::StartAntiAfkThread() {
  antiAfkThread.Start("Anti-AFK Thread", [this] { AntiAfkThreadLoop(); });
}

void AutoAbyssStateMachine::Stop() {
  LogLine("[状态机] 正在停止...");
  // The flag is set before stateLock is taken. RunTurn checks it under that lock before it
  // installs a source, so either the pass never starts or its source is there to be cancelled
  // below.
  stopRequested.store(true);
  std::lock_guard<std::mutex> lock(stateLock);
  if (stateCts) stateCts->Cancel();
}

void AutoAbyssStateMachine::Cleanup() {
  LogLine("=== 清理资源 ===");
  stopRequested.store(true);
  // Each wait has its own limit, so the two together can take about four seconds.
  const bool ocrEnded = ocrThread.WaitEnded(2000);
  antiAfkThread.WaitEnded(2000);
  // The engine is never released under a running recognition: if the OCR thread is still
  // busy, the destructor releases it after joining the thread.
  if (ocrEngine && ocrEnded && !ocrEngineReleased_) {
    ocrEngine->Release();
    ocrEngineReleased_ = true;
  }
  if (controller) {
    controller->ReleaseAll();
    controller->Dispose();
  }
  LogLine("✓ 清理完成");
}

void AutoAbyssStateMachine::ReleaseHeldInput() {
  if (!controller) return;
  // Nothing may escape here, because the destructor calls this method and an exception leaving a
  // destructor ends the process.
  try {
    controller->ReleaseAll();
  } catch (...) {
  }
}

// ---- handlers and transitions ---------------------------------------------------------------

OcrResultPtr AutoAbyssStateMachine::GetLatestOcrResult() const {
  // The returned shared pointer keeps its result alive for the caller even when the OCR thread
  // stores a newer one meanwhile.
  std::lock_guard<std::mutex> lock(ocrLock);
  return latestOcrResult;
}

void AutoAbyssStateMachine::RequestStateTransition(GameState newState) {
  std::lock_guard<std::mutex> lock(stateLock);
  // The first request wins. If the OCR thread has already left a pending state, a handler's later
  // request is dropped without cancelling anything.
  if (pendingState) return;
  pendingState = newState;
  if (stateCts) stateCts->Cancel();
}

void AutoAbyssStateMachine::SetPendingAndInterrupt(GameState state) {
  std::lock_guard<std::mutex> lock(stateLock);
  // Unlike RequestStateTransition, this overwrites: what the OCR thread has just decided replaces
  // an older pending state.
  pendingState = state;
  if (stateCts) stateCts->Cancel();
}

void AutoAbyssStateMachine::TransitionTo(GameState newState) {
  std::lock_guard<std::mutex> lock(stateLock);
  const GameState cur = currentState.load();
  // Returning early also keeps the entry time, so deciding on the same state again and again
  // doesn't postpone its time-out.
  if (newState == cur) return;
  LogLine("[状态转换] " + ToString(cur) + " → " + ToString(newState));
  // State and entry time change under one lock, so ReadStateAndTimeout can't pair a new state with
  // the old state's time.
  currentState.store(newState);
  stateEnteredAt = Now();
}

States::IStateHandler* AutoAbyssStateMachine::GetStateHandler(GameState state) {
  // Handlers are made on first use and then kept, so a handler object carries its own fields from
  // one visit of its state to the next. The map has no lock: only the run thread uses it while the
  // run lasts.
  auto found = stateHandlers.find(state);
  if (found != stateHandlers.end()) return found->second.get();
  // These two states get no handler even if the table has an entry for them.
  if (state == GameState::Initializing || state == GameState::Error) return nullptr;
  auto factory = options_.Handlers.find(state);
  if (factory == options_.Handlers.end() || !factory->second) return nullptr;
  std::unique_ptr<States::IStateHandler> handler = factory->second();
  if (!handler) return nullptr;
  States::IStateHandler* raw = handler.get();
  stateHandlers.emplace(state, std::move(handler));
  return raw;
}

std::optional<GameState> AutoAbyssStateMachine::StateDecider(const OcrResultPtr& ocr, GameState current) {
  const HWND window = windowHandle;
  // A fresh decider is built for each call, because both the run thread and the OCR thread come
  // through here.
  GameStateDecider decider(config.Battle, battleView_.get(), [window] { return WindowHelper::GetWindowSize(window); });
  return decider.Decide(ocr.get(), current);
}

float AutoAbyssStateMachine::CalculateDistance(const FVector& a, const FVector& b) {
  return StateContext::CalculateDistance(a, b);
}

// ---- the state loop -------------------------------------------------------------------------

bool AutoAbyssStateMachine::ReadStateAndTimeout(GameState& cur) {
  Clock::time_point entered;
  {
    std::lock_guard<std::mutex> lock(stateLock);
    cur = currentState.load();
    entered = stateEnteredAt;
  }
  // The limit itself still passes: with a StateTimeout of 300, exactly 300 seconds is in time and
  // 300.1 is not. ForceExiting is exempt because it is the target of the time-out; it would
  // otherwise be reported again on each check.
  if (cur == GameState::ForceExiting ||
      SecondsSince(entered) <= static_cast<double>(config.Timeouts.StateTimeout)) {
    return false;
  }
  LogLine("⚠ 状态超时 (" + ToString(cur) + ")，强制退出深渊");
  return true;
}

void AutoAbyssStateMachine::CheckStateTimeout() {
  GameState cur;
  if (ReadStateAndTimeout(cur)) TransitionTo(GameState::ForceExiting);
}

void AutoAbyssStateMachine::MainLoopAsync(const CancellationToken& token) {
  LogLine("=== 主循环启动 ===");
  // Results that arrive before this point are stored but can't request a transition.
  onOcrResult.store(true);
  while (!stopRequested.load()) {
    if (token.IsCancellationRequested()) {
      if (stopRequested.load()) break;  // an ordinary stop cancels the token right after the flag
      // Leaves the loop as an exception, which is what takes RunThreadBody to Cleanup.
      throw OperationCanceledException();
    }
    try {
      if (!RunTurn(token)) return;
    } catch (...) {
      LogLine("主循环错误: " + CurrentExceptionMessage());
      LogLine("堆栈跟踪:");
      LogLine("");  // no stack trace is available
      SleepMs(1000, token);  // a cancellation here ends the loop with it
    }
  }
}

bool AutoAbyssStateMachine::RunTurn(const CancellationToken& token) {
  if (controller && !controller->BackgroundMode.load()) {
    controller->SetForegroundWindow(controller->WindowHandle);
    SleepMs(50);
  }

  CheckStateTimeout();

  // The handler works on this snapshot for its whole pass; newer results reach the decision after
  // the pass.
  OcrResultPtr snapshot = GetLatestOcrResult();

  std::optional<GameState> next;
  {
    // Reading and clearing happen under one lock, so a state set in between can't be lost.
    std::lock_guard<std::mutex> lock(stateLock);
    next = pendingState;
    pendingState.reset();
  }
  if (next) {
    TransitionTo(*next);
    // The turn ends here so that the new state's handler starts on a fresh turn, with a new
    // time-out check and snapshot.
    return true;
  }

  States::IStateHandler* handler = GetStateHandler(currentState.load());
  if (handler && context) {
    // Each pass gets its own source, so cancelling one pass doesn't affect the next. Stop, both
    // pending-state setters and the destructor cancel through it.
    auto cts = std::make_shared<CancellationTokenSource>();
    {
      std::lock_guard<std::mutex> lock(stateLock);
      // A decision that came in since the pending check above: this pass does not start,
      // the next turn applies the decision at once. A stop that came in since the top of
      // the turn found no source to cancel: the pass does not start and the loop ends.
      if (pendingState) return true;
      if (stopRequested.load()) return false;
      stateCts = cts;
    }
    // Used on both the normal and the error path, so that a later cancel doesn't act on a pass
    // that is already over.
    auto clearCts = [this] {
      std::lock_guard<std::mutex> lock(stateLock);
      stateCts.reset();
    };
    bool cancelled = false;
    try {
      handler->ExecuteAsync(*context, snapshot, cts->Token());
    } catch (const OperationCanceledException&) {
      cancelled = true;
    } catch (...) {
      clearCts();
      throw;
    }
    clearCts();
    cts.reset();
    snapshot.reset();
    if (cancelled) {
      // With the run's token cancelled, the loop ends without the handler's Cleanup. An interrupt
      // for a new state goes on to Cleanup and then the transition.
      if (token.IsCancellationRequested()) return false;
      handler->Cleanup(*context);
      std::optional<GameState> pending;
      {
        std::lock_guard<std::mutex> lock(stateLock);
        pending = pendingState;  // kept: the next turn applies it once more and clears it
      }
      if (pending) TransitionTo(*pending);
    }
  }

  // Read again because the pass may have taken long enough for newer results to arrive. Before the
  // first result this is null and the state stays as it is.
  if (OcrResultPtr latest = GetLatestOcrResult()) {
    const GameState cur = currentState.load();
    const std::optional<GameState> decided = StateDecider(latest, cur);
    if (decided && *decided != cur) TransitionTo(*decided);
  }

  // Cancellation during this pause counts as an ordinary end of the loop, not as an error.
  try {
    SleepMs(100, token);
  } catch (const OperationCanceledException&) {
    return false;
  }
  return true;
}

// ---- the OCR thread -------------------------------------------------------------------------

void AutoAbyssStateMachine::OcrThreadLoop() {
  // The parts live on this thread's stack for the whole loop. The recogniser is only borrowed,
  // which is why its release has to wait for this thread's end.
  OcrLoopParts parts;
  parts.Interval = config.Ocr.OcrInterval;
  const HWND window = windowHandle;
  parts.Capture = [window] { return ScreenCapture::CaptureWindow(window); };
  parts.Recognizer = ocrEngine.get();
  parts.Store = [this](const OcrResultPtr& result) {
    std::lock_guard<std::mutex> lock(ocrLock);
    latestOcrResult = result;
  };
  parts.Callback = [this](const OcrResultPtr& result) {
    if (onOcrResult.load()) OnOcrResult(result);
  };
  RunOcrThreadLoop(parts, stopRequested);
}

void AutoAbyssStateMachine::OnOcrResult(const OcrResultPtr& result) {
  GameState cur;
  if (ReadStateAndTimeout(cur)) {
    // Runs on the OCR thread, so the time-out goes through the pending state, where
    // CheckStateTimeout on the run thread makes the transition directly.
    SetPendingAndInterrupt(GameState::ForceExiting);
    return;
  }
  const std::optional<GameState> decided = StateDecider(result, cur);
  if (decided && *decided != cur) {
    LogLine("  [状态中断] OCR 检测到 " + ToString(cur) + " → " + ToString(*decided));
    std::string texts;
    // At most the first five regions go into the log line; with three regions all three are
    // listed.
    const size_t n = std::min<size_t>(result->Regions.size(), 5);
    for (size_t i = 0; i < n; ++i) {
      if (i) texts += ", ";
      texts += result->Regions[i].Text;
    }
    LogLine("  [OCR文字] " + texts + "...");
    SetPendingAndInterrupt(*decided);
  }
}

// ---- the anti-idle thread -------------------------------------------------------------------

void AutoAbyssStateMachine::AntiAfkThreadLoop() {
  // The generator and the parts are locals that the loop refers to by pointer; this works because
  // RunAntiAfkThreadLoop returns only when the thread is done.
  SystemRandom random;
  AntiAfkParts parts;
  parts.Settings = &config.AntiDetection;
  parts.CurrentState = [this] { return currentState.load(); };
  parts.Controller = controller.get();
  parts.Random = &random;
  parts.PauseLogged = &afkPauseLogged;
  RunAntiAfkThreadLoop(parts, stopRequested);
}

}  // namespace zelvo
