#include "shell/MainWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLocale>
#include <QMetaObject>
#include <QShowEvent>
#include <stdexcept>

#include "platform/clock.h"
#include "shell/LocaleNumbers.h"
#include "shell/MessageDialog.h"

namespace zelvo::shell {
namespace {

// The window the keyboard hook reports to, and the hook itself.
std::atomic<MainWindow*> g_hookWindow{nullptr};
std::atomic<HHOOK> g_hookHandle{nullptr};

template <typename T>
T* Find(QWidget* scope, const char* name) {
  T* control = scope->findChild<T*>(QString::fromLatin1(name));
  if (control == nullptr) throw std::logic_error(std::string("missing control ") + name);
  return control;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// ---- Background jobs ----------------------------------------------------------------------

BackgroundJobs::~BackgroundJobs() { JoinAll(); }

void BackgroundJobs::Run(std::function<void()> job) {
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  jobs_.push_back(Job{std::thread([job = std::move(job), done] {
                        job();
                        done->store(true);
                      }),
                      done});
}

void BackgroundJobs::JoinAll() {
  for (Job& job : jobs_) {
    if (job.thread.joinable()) job.thread.join();
  }
  jobs_.clear();
}

// ---- Construction -------------------------------------------------------------------------

void MainWindow::Post(const std::shared_ptr<Link>& link, std::function<void(MainWindow&)> action) {
  std::lock_guard<std::mutex> lock(link->lock);
  if (MainWindow* window = link->window) {
    QMetaObject::invokeMethod(window, [window, action = std::move(action)] { action(*window); }, Qt::QueuedConnection);
  }
}

MainWindow::MainWindow(RunSessionFactory runFactory, QWidget* parent)
    : QWidget(parent), newRun(runFactory ? std::move(runFactory) : RunSessionFactory(NewStateMachineRun)) {
  hookId = nullptr;
  uiThread = std::this_thread::get_id();
  link = std::make_shared<Link>();
  link->window = this;
  BuildLayout();
  // Loaded before the log view exists: a failure's line waits for it.
  std::optional<std::string> loadFailure;
  config = AppConfig::Load(loadFailure);
  InitializeControls();
  LoadConfig();
  InstallLogView();
  if (loadFailure) {
    LogLine("加载配置失败: " + *loadFailure);
    InfoText->setText(QStringLiteral("加载配置失败，显示默认设置"));
    keepUnloadedFile = true;
  }
  // The hotkey monitor starts once the window has opened (showEvent).
}

MainWindow::~MainWindow() {
  if (hookId != nullptr) {
    UnhookWindowsHookEx(hookId);
    hookId = nullptr;
  }
  MainWindow* self = this;
  g_hookWindow.compare_exchange_strong(self, nullptr);
  {
    std::lock_guard<std::mutex> lock(link->lock);
    link->window = nullptr;
  }

  // End the stop waits and the run; the run's thread ends before the window does.
  closing.Cancel();
  if (stateMachine) stateMachine->Stop();
  if (activeRun) activeRun->Stop();
  if (runCancellation) runCancellation->Cancel();
  stateMachine.reset();
  activeRun.reset();
  jobs.JoinAll();

  SetLogSink(std::move(previousSink));
  delete logWriter;
  logWriter = nullptr;
}

void MainWindow::InitializeControls() {
  StartButton = Find<QPushButton>(this, "StartButton");
  StopButton = Find<QPushButton>(this, "StopButton");
  StatusText = Find<QLabel>(this, "StatusText");
  InfoText = Find<QLabel>(this, "InfoText");
  LogTextBox = Find<QPlainTextEdit>(this, "LogTextBox");
  SaveConfigButton = Find<QPushButton>(this, "SaveConfigButton");
  ClearLogButton = Find<QPushButton>(this, "ClearLogButton");
  ForceExitHotkeyTextBox = Find<QLineEdit>(this, "ForceExitHotkeyTextBox");
  StateTimeoutTextBox = Find<QLineEdit>(this, "StateTimeoutTextBox");
  MonsterDetectionRangeTextBox = Find<QLineEdit>(this, "MonsterDetectionRangeTextBox");
  BossApproachDistanceTextBox = Find<QLineEdit>(this, "BossApproachDistanceTextBox");
  ApproachDistanceTextBox = Find<QLineEdit>(this, "ApproachDistanceTextBox");
  QSkillIntervalTextBox = Find<QLineEdit>(this, "QSkillIntervalTextBox");
  ESkillCountTextBox = Find<QLineEdit>(this, "ESkillCountTextBox");
  ESkillIntervalTextBox = Find<QLineEdit>(this, "ESkillIntervalTextBox");
  AttackIntervalTextBox = Find<QLineEdit>(this, "AttackIntervalTextBox");
  AttackCountTextBox = Find<QLineEdit>(this, "AttackCountTextBox");
  AttackRecoveryDelayTextBox = Find<QLineEdit>(this, "AttackRecoveryDelayTextBox");
  OcrIntervalTextBox = Find<QLineEdit>(this, "OcrIntervalTextBox");
  OcrConfidenceTextBox = Find<QLineEdit>(this, "OcrConfidenceTextBox");
  OcrMinTextLengthTextBox = Find<QLineEdit>(this, "OcrMinTextLengthTextBox");
  ShowOcrResultsCheckBox = Find<QCheckBox>(this, "ShowOcrResultsCheckBox");
  SimpleJumpDistanceTextBox = Find<QLineEdit>(this, "SimpleJumpDistanceTextBox");
  InteractDistanceTextBox = Find<QLineEdit>(this, "InteractDistanceTextBox");
  NormalMoveDistanceTextBox = Find<QLineEdit>(this, "NormalMoveDistanceTextBox");
  SprintDistanceTextBox = Find<QLineEdit>(this, "SprintDistanceTextBox");
  TooFarDistanceTextBox = Find<QLineEdit>(this, "TooFarDistanceTextBox");
  HeightDiffJumpThresholdTextBox = Find<QLineEdit>(this, "HeightDiffJumpThresholdTextBox");
  EnableRandomKeysCheckBox = Find<QCheckBox>(this, "EnableRandomKeysCheckBox");
  RandomKeyMinIntervalTextBox = Find<QLineEdit>(this, "RandomKeyMinIntervalTextBox");
  RandomKeyMaxIntervalTextBox = Find<QLineEdit>(this, "RandomKeyMaxIntervalTextBox");
  MouseMoveMinIntervalTextBox = Find<QLineEdit>(this, "MouseMoveMinIntervalTextBox");
  MouseMoveMaxIntervalTextBox = Find<QLineEdit>(this, "MouseMoveMaxIntervalTextBox");
  MouseMoveMinPixelsTextBox = Find<QLineEdit>(this, "MouseMoveMinPixelsTextBox");
  MouseMoveMaxPixelsTextBox = Find<QLineEdit>(this, "MouseMoveMaxPixelsTextBox");

  connect(StartButton, &QPushButton::clicked, this, [this] { StartButton_Click(); });
  connect(StopButton, &QPushButton::clicked, this, [this] { StopButton_Click(); });
  connect(SaveConfigButton, &QPushButton::clicked, this, [this] { SaveConfigButton_Click(); });
  connect(ClearLogButton, &QPushButton::clicked, this, [this] {
    if (logWriter) logWriter->ClearLogButton_Click();
  });
}

void MainWindow::LoadConfig() {
  const QLocale locale;
  const AppConfig& c = config;
  if (c.Hotkeys.ForceExit) ForceExitHotkeyTextBox->setText(Q(*c.Hotkeys.ForceExit));
  hotkeyTextNeverSet = !c.Hotkeys.ForceExit.has_value();
  hotkeyCode.store(GetVirtualKeyCode(c.Hotkeys.ForceExit));

  StateTimeoutTextBox->setText(FormatInt(c.Timeouts.StateTimeout, locale));
  MonsterDetectionRangeTextBox->setText(FormatFloat(c.Battle.MonsterDetectionRange, locale));
  BossApproachDistanceTextBox->setText(FormatFloat(c.Battle.BossApproachDistance, locale));
  ApproachDistanceTextBox->setText(FormatFloat(c.Battle.ApproachDistance, locale));
  QSkillIntervalTextBox->setText(FormatInt(c.Battle.QSkillInterval, locale));
  ESkillCountTextBox->setText(FormatInt(c.Battle.ESkillCount, locale));
  ESkillIntervalTextBox->setText(FormatInt(c.Battle.ESkillInterval, locale));
  AttackIntervalTextBox->setText(FormatInt(c.Battle.AttackInterval, locale));
  AttackCountTextBox->setText(FormatInt(c.Battle.AttackCount, locale));
  AttackRecoveryDelayTextBox->setText(FormatInt(c.Battle.AttackRecoveryDelay, locale));
  OcrIntervalTextBox->setText(FormatInt(c.Ocr.OcrInterval, locale));
  OcrConfidenceTextBox->setText(FormatFloat(c.Ocr.ConfidenceThreshold, locale));
  OcrMinTextLengthTextBox->setText(FormatInt(c.Ocr.MinTextLength, locale));
  ShowOcrResultsCheckBox->setChecked(c.Ocr.ShowRecognitionResults);
  SimpleJumpDistanceTextBox->setText(FormatFloat(c.Movement.SimpleJumpDistance, locale));
  InteractDistanceTextBox->setText(FormatFloat(c.Movement.InteractDistance, locale));
  NormalMoveDistanceTextBox->setText(FormatFloat(c.Movement.NormalMoveDistance, locale));
  SprintDistanceTextBox->setText(FormatFloat(c.Movement.SprintDistance, locale));
  TooFarDistanceTextBox->setText(FormatFloat(c.Movement.TooFarWarningDistance, locale));
  HeightDiffJumpThresholdTextBox->setText(FormatFloat(c.Movement.HeightDiffJumpThreshold, locale));
  EnableRandomKeysCheckBox->setChecked(c.AntiDetection.EnableRandomKeys);
  RandomKeyMinIntervalTextBox->setText(FormatInt(c.AntiDetection.RandomKeyMinInterval, locale));
  RandomKeyMaxIntervalTextBox->setText(FormatInt(c.AntiDetection.RandomKeyMaxInterval, locale));
  MouseMoveMinIntervalTextBox->setText(FormatInt(c.AntiDetection.MouseMoveMinInterval, locale));
  MouseMoveMaxIntervalTextBox->setText(FormatInt(c.AntiDetection.MouseMoveMaxInterval, locale));
  MouseMoveMinPixelsTextBox->setText(FormatInt(c.AntiDetection.MouseMoveMinPixels, locale));
  MouseMoveMaxPixelsTextBox->setText(FormatInt(c.AntiDetection.MouseMoveMaxPixels, locale));

  // Key capture for the hotkey box; any later change of its text counts as text.
  ForceExitHotkeyTextBox->installEventFilter(this);
  connect(ForceExitHotkeyTextBox, &QLineEdit::textChanged, this, [this] { hotkeyTextNeverSet = false; });
}

void MainWindow::InstallLogView() {
  logWriter = new TextBoxWriter(LogTextBox, this);
  TextBoxWriter* writer = logWriter;
  // Standard output goes to the log view from now on; a sink that was installed before the
  // window (a capture) keeps receiving too.
  struct Chained {
    std::mutex lock;
    LogSink sink;
  };
  auto chained = std::make_shared<Chained>();
  previousSink = SetLogSink([this, writer, chained](std::string_view chunk) {
    writer->Write(chunk);
    if (std::this_thread::get_id() == uiThread && saveTap != nullptr) saveTap->append(chunk);
    std::lock_guard<std::mutex> lock(chained->lock);
    if (chained->sink) chained->sink(chunk);
  });
  std::lock_guard<std::mutex> lock(chained->lock);
  chained->sink = previousSink;
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!hookMonitorArranged) {
    hookMonitorArranged = true;
    QMetaObject::invokeMethod(this, [this] { StartHotkeyMonitor(); }, Qt::QueuedConnection);
  }
}

// ---- Settings editor -----------------------------------------------------------------------

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ForceExitHotkeyTextBox) {
    if (event->type() == QEvent::ShortcutOverride) {
      event->accept();  // every key comes to the box as a key press
      return true;
    }
    if (event->type() == QEvent::KeyPress) return HotkeyTextBox_KeyDown(watched, static_cast<QKeyEvent*>(event));
  }
  return QWidget::eventFilter(watched, event);
}

bool MainWindow::HotkeyTextBox_KeyDown(QObject* sender, QKeyEvent* event) {
  event->accept();
  if (auto* box = qobject_cast<QLineEdit*>(sender)) {
    QString name = QKeySequence(event->key()).toString(QKeySequence::PortableText);
    if (event->key() != 0 && event->key() != Qt::Key_unknown && !name.isEmpty()) box->setText(name);
  }
  return true;
}

void MainWindow::StoreHotkeyName(std::optional<std::string> name) {
  config.Hotkeys.ForceExit = std::move(name);
  hotkeyCode.store(GetVirtualKeyCode(config.Hotkeys.ForceExit));
}

void MainWindow::SaveConfigButton_Click() {
  const QLocale locale;
  try {
    try {
      // Row by row, in the layout's order; each value is stored at once.
      StoreHotkeyName(hotkeyTextNeverSet ? std::string("F10") : ForceExitHotkeyTextBox->text().toStdString());
      AppConfig& c = config;
      c.Timeouts.StateTimeout = ParseInt(StateTimeoutTextBox->text(), locale);
      c.Battle.MonsterDetectionRange = ParseFloat(MonsterDetectionRangeTextBox->text(), locale);
      c.Battle.BossApproachDistance = ParseFloat(BossApproachDistanceTextBox->text(), locale);
      c.Battle.ApproachDistance = ParseFloat(ApproachDistanceTextBox->text(), locale);
      c.Battle.QSkillInterval = ParseInt(QSkillIntervalTextBox->text(), locale);
      c.Battle.ESkillCount = ParseInt(ESkillCountTextBox->text(), locale);
      c.Battle.ESkillInterval = ParseInt(ESkillIntervalTextBox->text(), locale);
      c.Battle.AttackInterval = ParseInt(AttackIntervalTextBox->text(), locale);
      c.Battle.AttackCount = ParseInt(AttackCountTextBox->text(), locale);
      c.Battle.AttackRecoveryDelay = ParseInt(AttackRecoveryDelayTextBox->text(), locale);
      c.Ocr.OcrInterval = ParseInt(OcrIntervalTextBox->text(), locale);
      c.Ocr.ConfidenceThreshold = ParseFloat(OcrConfidenceTextBox->text(), locale);
      c.Ocr.MinTextLength = ParseInt(OcrMinTextLengthTextBox->text(), locale);
      c.Ocr.ShowRecognitionResults = ShowOcrResultsCheckBox->isChecked();
      c.Movement.SimpleJumpDistance = ParseFloat(SimpleJumpDistanceTextBox->text(), locale);
      c.Movement.InteractDistance = ParseFloat(InteractDistanceTextBox->text(), locale);
      c.Movement.NormalMoveDistance = ParseFloat(NormalMoveDistanceTextBox->text(), locale);
      c.Movement.SprintDistance = ParseFloat(SprintDistanceTextBox->text(), locale);
      c.Movement.TooFarWarningDistance = ParseFloat(TooFarDistanceTextBox->text(), locale);
      c.Movement.HeightDiffJumpThreshold = ParseFloat(HeightDiffJumpThresholdTextBox->text(), locale);
      c.AntiDetection.EnableRandomKeys = EnableRandomKeysCheckBox->isChecked();
      c.AntiDetection.RandomKeyMinInterval = ParseInt(RandomKeyMinIntervalTextBox->text(), locale);
      c.AntiDetection.RandomKeyMaxInterval = ParseInt(RandomKeyMaxIntervalTextBox->text(), locale);
      c.AntiDetection.MouseMoveMinInterval = ParseInt(MouseMoveMinIntervalTextBox->text(), locale);
      c.AntiDetection.MouseMoveMaxInterval = ParseInt(MouseMoveMaxIntervalTextBox->text(), locale);
      c.AntiDetection.MouseMoveMinPixels = ParseInt(MouseMoveMinPixelsTextBox->text(), locale);
      c.AntiDetection.MouseMoveMaxPixels = ParseInt(MouseMoveMaxPixelsTextBox->text(), locale);
    } catch (const NumberFormatError& error) {
      ShowSaveFailure(QString::fromUtf8(error.what()));
      return;
    }

    // A file that did not load is kept before the first save replaces it.
    if (keepUnloadedFile) {
      try {
        if (std::optional<std::string> kept = AppConfig::KeepUnloadedFile()) {
          LogLine("未能加载的配置已保留为: " + *kept);
        }
      } catch (const std::exception& error) {
        LogLine(std::string("保存配置失败: ") + error.what());
        ShowSaveFailure(QString::fromUtf8(error.what()));
        return;
      }
      keepUnloadedFile = false;
    }

    // Save logs "配置已保存" or "保存配置失败: <message>"; the tap keeps the message.
    std::string logged;
    saveTap = &logged;
    bool saved = false;
    try {
      saved = AppConfig::Save(config);
    } catch (...) {
      saveTap = nullptr;
      throw;
    }
    saveTap = nullptr;

    if (saved) {
      InfoText->setText(QStringLiteral("配置已保存"));
      MessageDialog::Show(this, QStringLiteral("提示"), QStringLiteral("配置保存成功！"), 300, 150, false);
    } else {
      const std::string prefix = "保存配置失败: ";
      std::string message = "config.json 未能写入";
      if (std::size_t at = logged.find(prefix); at != std::string::npos) {
        std::size_t begin = at + prefix.size();
        std::size_t end = logged.find("\r\n", begin);
        message = logged.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
      }
      ShowSaveFailure(Q(message));
    }
  } catch (const std::exception& error) {
    ShowSaveFailure(QString::fromUtf8(error.what()));
  }
}

void MainWindow::ShowSaveFailure(const QString& message) {
  // The bottom bar tells of this save, not of an earlier one that worked.
  InfoText->setText(QStringLiteral("保存配置失败"));
  MessageDialog::Show(this, QStringLiteral("错误"), QStringLiteral("保存配置失败: ") + message, 400, 200, true);
}

// ---- Run control ---------------------------------------------------------------------------

void MainWindow::SetRunning() {
  StartButton->setEnabled(false);
  StopButton->setEnabled(true);
  StatusText->setText(QStringLiteral("运行中"));
  InfoText->setText(QStringLiteral("程序已启动"));
}

void MainWindow::SetIdle() {
  StartButton->setEnabled(true);
  StopButton->setEnabled(false);
  StatusText->setText(QStringLiteral("已停止"));
  InfoText->setText(QStringLiteral("程序已停止"));
}

void MainWindow::StartButton_Click() {
  // One run at a time: also while a run that a stop stopped waiting for is still ending.
  if (stateMachine || activeRun) {
    MessageDialog::Show(this, QStringLiteral("提示"), QStringLiteral("程序已在运行中"), 300, 150, false);
    return;
  }

  std::shared_ptr<RunSession> run;
  std::shared_ptr<CancellationTokenSource> completion;
  try {
    run = newRun();
    if (!run) throw std::runtime_error("no run");
    stateMachine = run;
    activeRun = run;
    runCancellation = std::make_unique<CancellationTokenSource>();
    completion = std::make_shared<CancellationTokenSource>();
    runCompletion = completion;
    runCompletionToken = completion->Token();
    SetRunning();

    std::weak_ptr<RunSession> weak = run;
    run->Start(runCancellation->Token(), [link = link, weak, completion](std::optional<std::string> error) {
      // From the run's thread: the rest of the flow goes on on the UI thread.
      Post(link, [weak, completion, error](MainWindow& window) {
        if (auto ended = weak.lock()) window.OnRunCompleted(ended, completion, error);
      });
    });
  } catch (const std::exception& error) {
    if (!completion) completion = std::make_shared<CancellationTokenSource>();
    OnRunCompleted(run, completion, std::string(error.what()));
  }
}

void MainWindow::OnRunCompleted(const std::shared_ptr<RunSession>& run,
                                const std::shared_ptr<CancellationTokenSource>& completion,
                                const std::optional<std::string>& error) {
  if (activeRun == run) activeRun.reset();
  auto reset = [this, run] {
    // A newer run started in between keeps the window.
    if (!stateMachine || stateMachine == run) {
      stateMachine.reset();
      SetIdle();
    }
  };
  if (!error) {
    completion->Cancel();  // the stop flows waiting for this run end now
    reset();
    return;
  }
  LogLine("运行错误: " + *error);
  MessageDialog::Show(this, QStringLiteral("错误"), QStringLiteral("运行错误: ") + Q(*error), 400, 200, true, reset);
}

void MainWindow::StopButton_Click() {
  StopButton->setEnabled(false);
  LogLine("正在停止程序...");
  InfoText->setText(QStringLiteral("正在停止..."));
  std::shared_ptr<RunSession> target = stateMachine;
  if (stateMachine) stateMachine->Stop();
  if (runCancellation) runCancellation->Cancel();
  if (!runCompletionToken) {
    FinishStop();
    return;
  }
  // Wait at most 10 s for the run to complete, off the UI thread.
  CancellationToken completed = *runCompletionToken;
  CancellationToken windowClosing = closing.Token();
  std::weak_ptr<RunSession> weakTarget = target;
  jobs.Run([link = link, completed, windowClosing, weakTarget, hadTarget = target != nullptr] {
    std::shared_ptr<CancellationTokenSource> wait = CancellationTokenSource::CreateLinked(windowClosing);
    {
      std::stop_callback<std::function<void()>> onCompleted(completed.StopToken(),
                                                           std::function<void()>([&wait] { wait->Cancel(); }));
      try {
        SleepMs(StopWaitMs, wait->Token());
      } catch (...) {
      }
    }
    if (windowClosing.IsCancellationRequested()) return;
    Post(link, [weakTarget, hadTarget](MainWindow& window) {
      // The run this stop was for, if the window still shows it (or shows none).
      std::shared_ptr<RunSession> target = weakTarget.lock();
      if (!window.stateMachine || (hadTarget && window.stateMachine == target)) {
        window.FinishStop();
      } else {
        LogLine("程序已停止");
      }
    });
  });
}

void MainWindow::FinishStop() {
  stateMachine.reset();
  SetIdle();
  LogLine("程序已停止");
}

void MainWindow::ToggleRunFromHotkey() {
  if (stateMachine) {
    StopButton_Click();
  } else {
    StartButton_Click();
  }
}

// ---- Global hotkey -------------------------------------------------------------------------

int MainWindow::GetVirtualKeyCode(const std::optional<std::string>& name) {
  constexpr int kF10 = 0x79;
  if (!name) return kF10;
  const QString upper = QLocale().toUpper(Q(*name));
  for (int n = 1; n <= 12; ++n) {
    if (upper == QStringLiteral("F%1").arg(n)) return 0x70 + (n - 1);
  }
  return kF10;
}

void MainWindow::StartHotkeyMonitor() {
  try {
    LogLine("[全局热键] 正在启动 - " + config.Hotkeys.ForceExit.value_or(std::string()) + ": 启动/停止");
    hookProc = &MainWindow::HookCallback;
    HMODULE module = GetModuleHandleW(nullptr);
    if (module == nullptr) {
      LogLine("[全局热键] 警告: 无法获取主模块");
      return;
    }
    g_hookWindow.store(this);
    hookId = SetWindowsHookExW(WH_KEYBOARD_LL, hookProc, module, 0);
    g_hookHandle.store(hookId);
    if (hookId != nullptr) {
      LogLine("[全局热键] ✓ 启用成功");
    } else {
      LogLine("[全局热键] 警告: 启用失败 (错误代码: " + std::to_string(GetLastError()) + ")");
    }
  } catch (const std::exception& error) {
    LogLine(std::string("[全局热键] 错误: ") + error.what());
  }
}

LRESULT CALLBACK MainWindow::HookCallback(int nCode, WPARAM wParam, LPARAM lParam) {
  if (nCode >= 0 && (wParam == WM_KEYDOWN || wParam == WM_SYSKEYDOWN) && lParam != 0) {
    const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    MainWindow* window = g_hookWindow.load();
    if (window != nullptr && static_cast<int>(key->vkCode) == window->hotkeyCode.load()) {
      QMetaObject::invokeMethod(window, [window] { window->ToggleRunFromHotkey(); }, Qt::QueuedConnection);
    }
  }
  // Never swallowed: the focused application, the game included, gets the key too.
  return CallNextHookEx(g_hookHandle.load(), nCode, wParam, lParam);
}

// ---- Closing -------------------------------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (event->isAccepted()) OnClosed();
}

void MainWindow::OnClosed() {
  if (hookId != nullptr) {
    UnhookWindowsHookEx(hookId);
    hookId = nullptr;
    g_hookHandle.store(nullptr);
    LogLine("[全局热键] 已卸载");
  }
  if (stateMachine) stateMachine->Stop();  // nothing waits for the run
}

}  // namespace zelvo::shell
