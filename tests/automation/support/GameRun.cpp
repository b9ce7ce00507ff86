/*
 * Runs the state machine against the simulated game and turns what happened into text a test can
 * check. The constructor sets up the directory, the game and the clock, and Start launches the
 * machine. The run is stopped either by StopAsShell or by a watch that runs inside the clock's
 * pauses. Both go through RequestStopLocked under stopMutex_, so the first request fixes the time
 * the stop is measured from.
 */
#include "tests/automation/support/GameRun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/sim/desktop.h"

namespace zelvo::test {

// Each entry under /proc/self/task is named by a thread id, and its comm file holds the thread's
// name. A thread that ends during the listing gives an empty name or ends the loop through ec, not
// an exception.
std::map<std::string, std::string> ProcessThreads() {
  std::map<std::string, std::string> threads;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::ifstream comm(it->path() / "comm");
    std::string name;
    std::getline(comm, name);
    threads[it->path().filename().string()] = name;
  }
  return threads;
}

std::string JoinStates(const std::vector<std::string>& states) {
  std::string text;
  for (size_t i = 0; i < states.size(); ++i) {
    if (i) text += " → ";
    text += states[i];
  }
  return text;
}

std::string JoinScreens(const std::vector<GameScreen>& screens) {
  std::vector<std::string> names;
  for (GameScreen s : screens) names.push_back(ToString(s));
  return JoinStates(names);
}

GameRun::GameRun(GameRunOptions options)
    : options_(std::move(options)), clock_(options_.ClockFactor), scoped_(clock_) {
  dir_ = std::make_unique<ScopedWorkDir>(options_.Config);
  game_ = std::make_unique<SimulatedGame>(options_.Game);
  clock_.Attach(game_.get());
}

// The machine goes first, because its threads pause on the clock and so pump the game. The game is
// detached from the clock before it is destroyed, and the directory goes last.
GameRun::~GameRun() {
  if (machine_) StopAsShell();
  clock_.Watch({});
  machine_.reset();  // joins its threads, whatever the stop gave
  if (std::getenv("ZELVO_SHOW_RUN_LOG")) std::fprintf(stderr, "%s\n", log_.Text().c_str());
  clock_.Attach(nullptr);
  game_.reset();
  dir_.reset();
}

void GameRun::Start() {
  // Taken after the game's own thread has started and before the machine exists, so Leftovers does
  // not count the game's thread.
  baselineThreads_ = ProcessThreads();
  StateMachineOptions options;
  options.CreateRecognizer = options_.Recognizer ? options_.Recognizer : game_->TextRecognizer();
  machine_ = std::make_unique<AutoAbyssStateMachine>(std::move(options));
  startedAt_ = Now();
  run_ = machine_->RunAsync(cts_.Token());
}

bool GameRun::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return WaitUntil(done, limit);
}

void GameRun::RequestStop() {
  std::lock_guard<std::mutex> lock(stopMutex_);
  RequestStopLocked();
}

// Needs stopMutex_ held. A second request finds stoppedAt_ set and changes nothing, so the stop's
// duration runs from the first.
void GameRun::RequestStopLocked() {
  if (stoppedAt_ || !machine_) return;
  stoppedAt_ = Now();
  machine_->Stop();
  cts_.Cancel();
}

std::int64_t GameRun::StopAsShell(std::chrono::milliseconds realLimit, const std::function<void()>& onEnded) {
  if (!machine_) return -1;
  RequestStop();
  const bool ended = run_.wait_for(realLimit) == std::future_status::ready;
  if (!ended) return -1;  // the machine stays: the destructor would wait for it
  // A run that ended with an exception still counts as ended; get() takes the exception and it is
  // dropped here.
  try {
    run_.get();
  } catch (...) {
  }
  if (onEnded) onEnded();
  clock_.Watch({});  // no pause of the machine's threads looks at it from here on
  machine_.reset();
  std::lock_guard<std::mutex> lock(stopMutex_);
  // Read after the machine's destruction, so the time includes joining its threads. After a stop
  // on arrival it counts from that earlier moment.
  return ElapsedMs(*stoppedAt_);
}

// The history must contain `screen`, since the game starts on the main menu and the condition
// would otherwise hold before anything was played.
bool GameRun::BackOnMainMenuAfter(GameScreen screen) {
  const std::vector<GameScreen> shown = game_->ScreensShown();
  return std::find(shown.begin(), shown.end(), screen) != shown.end() && game_->Screen() == GameScreen::MainMenu &&
         machine_ && machine_->CurrentState() == GameState::MainMenu;
}

std::string GameRun::Describe() const {
  return "game: " + JoinScreens(game_->ScreensShown()) + "\nstates: " + JoinStates(States()) + "\n" + log_.Text();
}

std::string GameRun::HeldNow(bool gameView) const {
  std::string held;
  const HWND window = game_->Window();
  for (int key : sim::KeysDown(window)) held += "key " + std::to_string(key) + " held; ";
  for (int button : sim::ButtonsDown(window)) held += "button " + std::to_string(button) + " held; ";
  if (gameView) {
    game_->Pump();  // the messages posted last
    for (int input : game_->HeldInput()) held += "the game holds " + std::to_string(input) + "; ";
  }
  if (sim::InputBlocked()) held += "input blocked; ";
  return held;
}

std::string GameRun::PlayBackToMainMenuAfter(GameScreen screen, std::chrono::milliseconds limit) {
  // Runs inside the pauses of the run's threads, which keep the machine alive meanwhile.
  clock_.Watch([this, screen] {
    // Several threads can pause at once and pass this first check together. The one that gets the
    // lock second finds stoppedAt_ set and leaves.
    if (arrivedAtMs_.load() >= 0 || !BackOnMainMenuAfter(screen)) return;
    std::lock_guard<std::mutex> lock(stopMutex_);
    if (stoppedAt_) return;
    // Written before arrivedAtMs_, so whoever sees a time of 0 or more can read the finished text.
    heldOnArrival_ = HeldNow();
    arrivedAtMs_.store(ElapsedMs(startedAt_));
    // The lock is held already; RequestStop would lock the same mutex a second time.
    RequestStopLocked();
  });
  const bool arrived = WaitFor([&] { return arrivedAtMs_.load() >= 0; }, limit);
  const std::int64_t stopMs = StopAsShell();
  std::string problems;
  if (!arrived) problems += "not back on the main menu after " + ToString(screen) + "; ";
  if (arrived && !heldOnArrival_.empty()) problems += "back on the main menu with: " + heldOnArrival_;
  // These are milliseconds of the run's clock: at the default factor of 20, 10000 of them are
  // about half a second of real time.
  if (stopMs < 0 || stopMs > 10000) problems += "the stop took " + std::to_string(stopMs) + " ms; ";
  return problems.empty() ? problems : problems + "\n" + Describe();
}

std::vector<std::string> GameRun::States() const {
  std::vector<std::string> states = {"MainMenu"};
  const std::string tag = "[状态转换] ";
  const std::string arrow = " → ";
  for (const std::string& line : log_.Lines()) {
    // The tag has to open the line. "[状态转换] MainMenu → InBattle" adds "InBattle"; a tagged line
    // without an arrow adds nothing.
    if (line.rfind(tag, 0) != 0) continue;
    const size_t at = line.find(arrow);
    if (at != std::string::npos) states.push_back(line.substr(at + arrow.size()));
  }
  return states;
}

std::string GameRun::Leftovers(bool gameView) const {
  std::string problems = HeldNow(gameView);
  if (machine_) {
    problems += "the run has not ended; ";
  } else {
    // The threads of the machine end with it; allow a moment for them to leave the kernel's list.
    std::map<std::string, int> left;
    // Rebuilt on each poll, so after a timeout `left` holds the last reading. Threads are told
    // apart by id but reported by name with a count.
    auto newThreads = [&] {
      left.clear();
      for (const auto& [id, name] : ProcessThreads()) {
        if (!baselineThreads_.count(id)) ++left[name];
      }
      return left.empty();
    };
    if (!WaitUntil(newThreads, std::chrono::seconds(5))) {
      for (const auto& [name, n] : left) problems += "thread " + name + " x" + std::to_string(n) + " left; ";
    }
  }
  return problems;
}

}  // namespace zelvo::test
