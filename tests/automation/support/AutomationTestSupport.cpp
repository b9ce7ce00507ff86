#include "tests/automation/support/AutomationTestSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "game_memory/BattleEntitiesAPI.h"
#include "platform/sim/desktop.h"
#include "platform/sim/processes.h"

namespace zelvo::test {

// ---- results ----

OcrResultPtr MakeResult(const std::vector<TextAt>& texts) {
  auto result = std::make_shared<OcrEngine::OcrResult>();
  for (const TextAt& t : texts) {
    OcrTextRegion region;
    region.Text = t.Text;
    // Corners run clockwise on screen from the top left: a centre of (200, 100) gives (180, 90),
    // (220, 90), (220, 110), (180, 110).
    region.Points = {PointF{t.X - 20, t.Y - 10}, PointF{t.X + 20, t.Y - 10}, PointF{t.X + 20, t.Y + 10},
                     PointF{t.X - 20, t.Y + 10}};
    region.Confidence = 0.9f;
    region.Center = PointF{t.X, t.Y};
    result->Regions.push_back(std::move(region));
  }
  return result;
}

OcrResultPtr MakeResult(std::initializer_list<const char*> texts) {
  std::vector<TextAt> list;
  // Texts are stacked in one column, 50 apart: three texts land at y 100, 150 and 200, so their
  // boxes, 20 high, do not overlap.
  float y = 100.0f;
  for (const char* t : texts) {
    list.push_back(TextAt{t, 200.0f, y});
    y += 50.0f;
  }
  return MakeResult(list);
}

// ---- waiting ----

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // The condition may have come true during the last sleep, so it is asked once more before
    // giving up.
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

int CountLines(const LogCapture& log, const std::string& line) {
  int n = 0;
  for (const std::string& l : log.Lines()) n += (l == line) ? 1 : 0;
  return n;
}

int FindLine(const LogCapture& log, const std::string& needle, int from) {
  // Searches a copy taken now; lines logged during the search are not seen. To find a later event,
  // pass the previous index plus one as `from`; a negative `from` counts as 0.
  const std::vector<std::string> lines = log.Lines();
  for (int i = std::max(from, 0); i < static_cast<int>(lines.size()); ++i) {
    if (lines[static_cast<size_t>(i)].find(needle) != std::string::npos) return i;
  }
  return -1;
}

// ---- the scripted recogniser ----

void RecognizerScript::Deliver(OcrResultPtr result) {
  std::lock_guard<std::mutex> lock(Mutex);
  // A null result may be queued too: it takes its turn and is handed out as null, without falling
  // back to Steady.
  Queue.push_back(std::move(result));
}

namespace {

class ScriptedRecognizer final : public IOcrRecognizer {
 public:
  explicit ScriptedRecognizer(std::shared_ptr<RecognizerScript> script) : script_(std::move(script)) {}

  void Initialize() override {
    // Thrown before the flag is set, so a failed start leaves Initialized false.
    if (script_->InitializeError) throw std::runtime_error(*script_->InitializeError);
    script_->Initialized = true;
  }

  OcrResultPtr Recognize(const Frame&) override {
    script_->Recognizing = true;
    // Clears the flag on every way out, including an exception thrown by DuringRecognize.
    struct Done {
      RecognizerScript& s;
      ~Done() { s.Recognizing = false; }
    } done{*script_};
    script_->Recognitions++;
    std::function<void()> during;
    {
      // The callback is copied under the lock and run without it, so it may call Deliver, which
      // takes the same mutex. With an empty queue, a result delivered there is returned by this
      // very recognition.
      std::lock_guard<std::mutex> lock(script_->Mutex);
      during = script_->DuringRecognize;
    }
    if (during) during();
    std::lock_guard<std::mutex> lock(script_->Mutex);
    // Queued results are used up while Steady stays: a queue of A, B with Steady S gives A, B, S,
    // S.
    if (!script_->Queue.empty()) {
      OcrResultPtr next = script_->Queue.front();
      script_->Queue.pop_front();
      return next;
    }
    return script_->Steady;
  }

  void Release() override {
    // Latched: a release that overlaps a recognition stays visible to the test after both have
    // ended.
    if (script_->Recognizing) script_->ReleasedWhileRecognizing = true;
    script_->Released = true;
  }

 private:
  std::shared_ptr<RecognizerScript> script_;
};

}  // namespace

OcrRecognizerFactory RecognizerScript::Factory(std::shared_ptr<RecognizerScript> self) {
  // The lambda shares ownership, so the script lives as long as the factory or a recogniser.
  // Recognisers made by it continue the same queue and counters.
  return [self] { return std::make_unique<ScriptedRecognizer>(self); };
}

// ---- recording handlers ----

void RecordingHandler::ExecuteAsync(StateContext& context, OcrResultPtr ocr, const CancellationToken& token) {
  // Counts from 1 per handler object; a fresh handler from the factory starts at 1 again.
  const int pass = ++passes_;
  const std::string tag = ToString(state_) + " " + std::to_string(pass);
  LogLine("[测试] pass " + tag);
  try {
    if (script_.Pass) {
      script_.Pass(context, ocr, token, pass);
    } else {
      WaitForCancel(context, token);
    }
  } catch (const OperationCanceledException&) {
    LogLine("[测试] cancelled " + tag);
    // Rethrown after logging, so the caller sees the pass end just as it would without the
    // recording.
    throw;
  } catch (...) {
    LogLine("[测试] failed " + tag);
    throw;
  }
  LogLine("[测试] done " + tag);
}

void RecordingHandler::Cleanup(StateContext& context) {
  LogLine("[测试] cleanup " + ToString(state_));
  if (script_.Cleanup) script_.Cleanup(context);
}

void WaitForCancel(StateContext& context, const CancellationToken& token) {
  // The loop has no exit of its own; it ends by the exception that leaves DelayAsync.
  for (;;) context.DelayAsync(50, token);
}

StateHandlerFactories RecordingHandlers(const std::map<GameState, HandlerScript>& scripts) {
  StateHandlerFactories table;
  for (const auto& [state, script] : scripts) {
    // State and script are copied into the factory, so the table does not depend on the map after
    // this call.
    table[state] = [state = state, script = script] { return std::make_unique<RecordingHandler>(state, script); };
  }
  return table;
}

// ---- the clock ----

void RecordingClock::Sleep(std::chrono::milliseconds d) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Noted before the sleep, so a cancelled pause appears too, with the length asked for and not
    // the time slept. The lock ends before sleeping, so other threads can record meanwhile.
    pauses_.push_back(Pause{std::this_thread::get_id(), d.count(), false});
  }
  ScaledClock::Sleep(d);
}

void RecordingClock::Sleep(std::chrono::milliseconds d, const CancellationToken& token) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pauses_.push_back(Pause{std::this_thread::get_id(), d.count(), true});
  }
  ScaledClock::Sleep(d, token);
}

std::vector<Pause> RecordingClock::Pauses() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pauses_;
}

std::vector<Pause> RecordingClock::PausesOf(std::thread::id thread) const {
  std::vector<Pause> out;
  // Pauses() locks and returns a copy; taking mutex_ here as well would deadlock.
  for (const Pause& p : Pauses()) {
    if (p.Thread == thread) out.push_back(p);
  }
  return out;
}

// ---- the working directory ----

ScopedWorkDir::ScopedWorkDir(const std::optional<AppConfig>& config) {
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) throw std::runtime_error("getcwd failed");
  previous_ = cwd;
  // A writable array, because mkdtemp puts the directory's real name in place of the X characters.
  char tmpl[] = "/tmp/zelvo-automation-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  if (::chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
  if (config) {
    LogCapture quiet;
    // Save is given no path, so the change of directory has to come first.
    if (!AppConfig::Save(*config)) throw std::runtime_error("config.json not written");
  }
}

ScopedWorkDir::~ScopedWorkDir() {
  // A destructor cannot usefully throw, and going on would leave later tests in the wrong
  // directory.
  if (::chdir(previous_.c_str()) != 0) std::abort();
  std::error_code ec;
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

// ---- the simulated game ----

void ResetSimulation() {
  sim::ResetDesktop();
  sim::ResetProcesses();
  BattleEntitiesAPI::ForgetOffsetsForTesting();
}

SimGame::SimGame(const SimGameOptions& options) {
  ResetSimulation();
  if (options.MainWindow) {
    sim::WindowOptions w = sim::WindowOptions::Borderless(options.ClientWidth, options.ClientHeight);
    w.Title = "game";
    window_ = sim::NewWindow(w);
  }
  // Without a process no builder is made and memory_ stays null.
  if (!options.Process) return;
  if (options.Memory) {
    memsim::BuilderOptions b;
    b.MainWindow = window_;
    memory_ = std::make_unique<memsim::GameMemoryBuilder>(b);
  } else {
    sim::ProcessOptions p;
    p.Name = memsim::kGameProcessName;
    p.MainWindow = window_;
    sim::StartProcess(p);
  }
}

SimGame::~SimGame() {
  // The builder goes before the simulation is reset; left to the member's own destruction, it
  // would go after.
  memory_.reset();
  ResetSimulation();
}

namespace {
const std::vector<std::string> kMonsterChain = {"BP_Mon_Wolf_C", "EMMonsterCharacter", "EMCharacter", "Pawn", "Actor"};
const std::vector<std::string> kMechanismChain = {"BP_OpenUIMechanism_Rouge_C", "MechanismBase", "Actor"};
const std::vector<std::string> kTurretChain = {"BP_Paotai_Rouge01_C", "TurretBase", "Actor"};
const std::vector<std::string> kDeliveryChain = {"BP_RougeLikeDelivery_Battle_C", "DeliveryBase", "Actor"};
}  // namespace

// Like the other entity methods, needs memory_, so options with both Process and Memory set.
std::uint64_t SimGame::AddMonster(std::int32_t key, FVector position, bool dead) {
  const std::uint64_t actor = memory_->AddEntityActor(key, "Mon_Wolf", kMonsterChain, position);
  memory_->SetDead(actor, dead);
  return actor;
}

std::uint64_t SimGame::AddMechanism(std::int32_t key, FVector position, bool ready, bool triggered) {
  const std::uint64_t actor = memory_->AddEntityActor(key, "Mechanism", kMechanismChain, position);
  memory_->SetMechanismFlags(actor, ready, triggered);
  return actor;
}

std::uint64_t SimGame::AddTurret(std::int32_t key, FVector position) {
  return memory_->AddEntityActor(key, "BP_Paotai_Rouge01_C", kTurretChain, position);
}

std::uint64_t SimGame::AddDelivery(std::int32_t key, FVector position) {
  return memory_->AddEntityActor(key, "Delivery", kDeliveryChain, position);
}

void SimGame::ClearEntities() { memory_->SetEntities({}); }

}  // namespace zelvo::test
