#pragma once
// The main window: the settings editor, run control by button or global hotkey, the log
// view and the window's notices.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "config/AppConfig.h"
#include "platform/cancellation.h"
#include "platform/log.h"
#include "platform/win32.h"
#include "shell/RunSession.h"
#include "shell/TextBoxWriter.h"

namespace zelvo::shell {

// Threads for the window's waits and releases; each runs one job. Finished ones are joined
// when the next job starts, the rest when the set is destroyed.
class BackgroundJobs {
 public:
  BackgroundJobs() = default;
  ~BackgroundJobs();
  BackgroundJobs(const BackgroundJobs&) = delete;
  BackgroundJobs& operator=(const BackgroundJobs&) = delete;
  void Run(std::function<void()> job);
  void JoinAll();

 private:
  struct Job {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::list<Job> jobs_;
};

class MainWindow : public QWidget {
 public:
  static constexpr int StopWaitMs = 10000;

  // `newRun` makes the run that Start begins; the automation state machine by default.
  explicit MainWindow(RunSessionFactory newRun = {}, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The virtual-key code of a hotkey name: "F1" to "F12" (any case); anything else and an
  // absent name give F10.
  static int GetVirtualKeyCode(const std::optional<std::string>& name);

  const AppConfig& Config() const { return config; }
  TextBoxWriter* LogWriter() const { return logWriter; }
  bool HookInstalled() const { return hookId != nullptr; }
  bool RunExists() const { return stateMachine != nullptr; }

  // The flows behind the buttons and the hotkey (UI thread).
  void StartButton_Click();
  void StopButton_Click();
  void SaveConfigButton_Click();
  void ToggleRunFromHotkey();
  void StartHotkeyMonitor();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildLayout();
  void InitializeControls();
  void LoadConfig();
  bool HotkeyTextBox_KeyDown(QObject* sender, QKeyEvent* event);
  void InstallLogView();
  void OnClosed();

  void SetRunning();
  void SetIdle();
  void OnRunCompleted(const std::shared_ptr<RunSession>& run, const std::shared_ptr<CancellationTokenSource>& completion,
                      const std::optional<std::string>& error);
  void FinishStop();
  void StoreHotkeyName(std::optional<std::string> name);
  void ShowSaveFailure(const QString& message);

  static LRESULT CALLBACK HookCallback(int nCode, WPARAM wParam, LPARAM lParam);

  // Hook.
  HHOOK hookId = nullptr;
  HOOKPROC hookProc = nullptr;
  std::atomic<int> hotkeyCode{0x79};  // the code of config.Hotkeys.ForceExit, for the hook
  bool hookMonitorArranged = false;

  AppConfig config;

  // Named controls.
  QPushButton* StartButton = nullptr;
  QPushButton* StopButton = nullptr;
  QLabel* StatusText = nullptr;
  QLabel* InfoText = nullptr;
  QPlainTextEdit* LogTextBox = nullptr;
  QPushButton* SaveConfigButton = nullptr;
  QPushButton* ClearLogButton = nullptr;
  QLineEdit* ForceExitHotkeyTextBox = nullptr;
  QLineEdit* StateTimeoutTextBox = nullptr;
  QLineEdit* MonsterDetectionRangeTextBox = nullptr;
  QLineEdit* BossApproachDistanceTextBox = nullptr;
  QLineEdit* ApproachDistanceTextBox = nullptr;
  QLineEdit* QSkillIntervalTextBox = nullptr;
  QLineEdit* ESkillCountTextBox = nullptr;
  QLineEdit* ESkillIntervalTextBox = nullptr;
  QLineEdit* AttackIntervalTextBox = nullptr;
  QLineEdit* AttackCountTextBox = nullptr;
  QLineEdit* AttackRecoveryDelayTextBox = nullptr;
  QLineEdit* OcrIntervalTextBox = nullptr;
  QLineEdit* OcrConfidenceTextBox = nullptr;
  QLineEdit* OcrMinTextLengthTextBox = nullptr;
  QCheckBox* ShowOcrResultsCheckBox = nullptr;
  QLineEdit* SimpleJumpDistanceTextBox = nullptr;
  QLineEdit* InteractDistanceTextBox = nullptr;
  QLineEdit* NormalMoveDistanceTextBox = nullptr;
  QLineEdit* SprintDistanceTextBox = nullptr;
  QLineEdit* TooFarDistanceTextBox = nullptr;
  QLineEdit* HeightDiffJumpThresholdTextBox = nullptr;
  QCheckBox* EnableRandomKeysCheckBox = nullptr;
  QLineEdit* RandomKeyMinIntervalTextBox = nullptr;
  QLineEdit* RandomKeyMaxIntervalTextBox = nullptr;
  QLineEdit* MouseMoveMinIntervalTextBox = nullptr;
  QLineEdit* MouseMoveMaxIntervalTextBox = nullptr;
  QLineEdit* MouseMoveMinPixelsTextBox = nullptr;
  QLineEdit* MouseMoveMaxPixelsTextBox = nullptr;

  // A hotkey box that has never had text (the loaded name was absent) saves as "F10".
  bool hotkeyTextNeverSet = false;
  bool keepUnloadedFile = false;  // config.json did not load: keep it before a save replaces it

  // Log view.
  TextBoxWriter* logWriter = nullptr;
  LogSink previousSink;
  std::thread::id uiThread;
  std::string* saveTap = nullptr;  // collects what Save logs (UI thread only)

  // Run control.
  RunSessionFactory newRun;
  std::shared_ptr<RunSession> stateMachine;  // the run the window shows; none when idle
  std::shared_ptr<RunSession> activeRun;     // the run that has not ended yet
  std::unique_ptr<CancellationTokenSource> runCancellation;
  std::shared_ptr<CancellationTokenSource> runCompletion;
  std::optional<CancellationToken> runCompletionToken;
  CancellationTokenSource closing;  // ends the stop waits when the window goes
  BackgroundJobs jobs;

  // How other threads post to the window: cut when the window goes, so a run that
  // outlives it reports to nobody.
  struct Link {
    std::mutex lock;
    MainWindow* window = nullptr;
  };
  std::shared_ptr<Link> link;
  static void Post(const std::shared_ptr<Link>& link, std::function<void(MainWindow&)> action);
};

}  // namespace zelvo::shell
