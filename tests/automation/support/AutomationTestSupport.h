#pragma once
// Test support for the automation: results with given texts, a recogniser that returns
// scripted results, recording state handlers, a clock that records every pause per thread,
// a private working directory with its own config.json, and the simulated game (a window
// and a process laid out by the game memory builder).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "automation/GameState.h"
#include "automation/IStateHandler.h"
#include "automation/OcrRecognizer.h"
#include "automation/StateContext.h"
#include "automation/StateHandlerTable.h"
#include "config/AppConfig.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/win32.h"
#include "tests/game_memory/support/GameMemoryBuilder.h"

namespace zelvo::test {

// ---- results ----
struct TextAt {
  std::string Text;
  float X = 100.0f;  // centre
  float Y = 100.0f;
};
// A result whose regions show these texts, each a 40 x 20 box around its centre.
OcrResultPtr MakeResult(const std::vector<TextAt>& texts);
OcrResultPtr MakeResult(std::initializer_list<const char*> texts);
inline OcrResultPtr EmptyResult() { return MakeResult(std::vector<TextAt>{}); }

// ---- waiting ----
// Polls `done` every millisecond for at most `limit` of real time.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));
// Number of log lines equal to `line`.
int CountLines(const LogCapture& log, const std::string& line);
// Index of the first line containing `needle` at or after `from`; -1 if none.
int FindLine(const LogCapture& log, const std::string& needle, int from = 0);

// ---- a scripted recogniser ----
struct RecognizerScript {
  std::mutex Mutex;
  std::deque<OcrResultPtr> Queue;  // handed out one per recognition, first in first out
  OcrResultPtr Steady;             // handed out when the queue is empty (null: no result)
  std::optional<std::string> InitializeError;
  std::function<void()> DuringRecognize;  // runs inside every recognition
  std::atomic<int> Recognitions{0};
  std::atomic<bool> Initialized{false};
  std::atomic<bool> Released{false};
  std::atomic<bool> Recognizing{false};
  std::atomic<bool> ReleasedWhileRecognizing{false};

  void Deliver(OcrResultPtr result);
  // A factory for the machine's options.
  OcrRecognizerFactory Factory(std::shared_ptr<RecognizerScript> self);
};

// ---- recording handlers ----
// Each handler writes "[测试] pass <state> <n>" when a pass starts, then "[测试] done",
// "[测试] cancelled" or "[测试] failed" with the same state and number, and
// "[测试] cleanup <state>" for Cleanup, so the handlers' events and the machine's lines
// share one ordered log.
using PassBody = std::function<void(StateContext&, const OcrResultPtr&, const CancellationToken&, int pass)>;
using CleanupBody = std::function<void(StateContext&)>;

struct HandlerScript {
  HandlerScript(PassBody pass = {}, CleanupBody cleanup = {}) : Pass(std::move(pass)), Cleanup(std::move(cleanup)) {}
  PassBody Pass;         // empty: the pass waits until it is cancelled
  CleanupBody Cleanup;   // empty: nothing
};

class RecordingHandler : public States::IStateHandler {
 public:
  RecordingHandler(GameState state, HandlerScript script) : state_(state), script_(std::move(script)) {}
  void ExecuteAsync(StateContext& context, OcrResultPtr ocr, const CancellationToken& token) override;
  void Cleanup(StateContext& context) override;

 private:
  GameState state_;
  HandlerScript script_;
  int passes_ = 0;
};

// A pass body that waits until its token is cancelled.
void WaitForCancel(StateContext& context, const CancellationToken& token);

// A table with a recording handler for each given state.
StateHandlerFactories RecordingHandlers(const std::map<GameState, HandlerScript>& scripts);

// ---- the clock ----
struct Pause {
  std::thread::id Thread;
  std::int64_t Ms = 0;
  bool Cancellable = false;
};
// Real time sped up by `factor`; every pause is recorded with its thread.
class RecordingClock : public ScaledClock {
 public:
  explicit RecordingClock(double factor) : ScaledClock(factor) {}
  void Sleep(std::chrono::milliseconds d) override;
  void Sleep(std::chrono::milliseconds d, const CancellationToken& token) override;
  std::vector<Pause> Pauses() const;
  // Pauses of one thread, in order.
  std::vector<Pause> PausesOf(std::thread::id thread) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Pause> pauses_;
};

// ---- a private working directory ----
// Makes a fresh directory, makes it current and writes `config` there as config.json (or
// no file at all); restores the previous directory and removes it at the end.
class ScopedWorkDir {
 public:
  explicit ScopedWorkDir(const std::optional<AppConfig>& config);
  ~ScopedWorkDir();
  ScopedWorkDir(const ScopedWorkDir&) = delete;
  ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string previous_;
  std::string path_;
};

// ---- the simulated game ----
struct SimGameOptions {
  bool Process = true;        // a process named "EM-Win64-Shipping"
  bool MainWindow = true;     // with a main window
  bool Memory = true;         // whose memory the builder laid out (else: nothing to attach to)
  int ClientWidth = 1280;
  int ClientHeight = 720;
};

class SimGame {
 public:
  explicit SimGame(const SimGameOptions& options = {});
  ~SimGame();
  SimGame(const SimGame&) = delete;
  SimGame& operator=(const SimGame&) = delete;

  HWND Window() const { return window_; }
  memsim::GameMemoryBuilder& Memory() { return *memory_; }
  bool HasMemory() const { return memory_ != nullptr; }

  // Entities of the battle map.
  std::uint64_t AddMonster(std::int32_t key, FVector position, bool dead = false);
  std::uint64_t AddMechanism(std::int32_t key, FVector position, bool ready = true, bool triggered = false);
  std::uint64_t AddTurret(std::int32_t key, FVector position);
  std::uint64_t AddDelivery(std::int32_t key, FVector position);
  void ClearEntities();

 private:
  HWND window_ = nullptr;
  std::unique_ptr<memsim::GameMemoryBuilder> memory_;
};

// Resets the simulated desktop, processes and the reader's process-wide offsets.
void ResetSimulation();

}  // namespace zelvo::test
