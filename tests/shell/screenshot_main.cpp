// Saves the main window, one picture per tab, as <folder>/zelvo-window-<tab>.png, after the
// hotkey monitor has started and one run has ended (no game: its start-up fails). For a look
// at the layout; not a test. Run in an empty working folder, e.g. under xvfb-run with
// QT_QPA_PLATFORM=xcb.

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <functional>
#include <thread>

#include "shell/App.h"
#include "shell/MainWindow.h"
#include "shell/MessageDialog.h"
#include <QLineEdit>

namespace {

bool PumpUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

}  // namespace

int main(int argc, char** argv) {
  zelvo::shell::App app(argc, argv);
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
  zelvo::shell::MainWindow window;
  window.show();
  PumpUntil([&] { return window.HookInstalled(); }, 5000);
  window.findChild<QPushButton*>(QStringLiteral("StartButton"))->click();
  PumpUntil([&] { return window.findChild<QLabel*>(QStringLiteral("StatusText"))->text() == "已停止"; }, 10000);
  PumpUntil([] { return false; }, 1200);  // the log view's next batch
  auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("MainTabs"));
  for (int i = 0; i < tabs->count(); ++i) {
    tabs->setCurrentIndex(i);
    PumpUntil([] { return false; }, 100);
    if (!window.grab().save(QDir(folder).filePath(QStringLiteral("zelvo-window-%1.png").arg(i)))) return 1;
  }
  // The two notices of a save: success, then a parse error.
  const char* names[] = {"zelvo-dialog-saved.png", "zelvo-dialog-error.png"};
  for (const char* name : names) {
    if (QString::fromLatin1(name).contains("error")) {
      window.findChild<QLineEdit*>(QStringLiteral("AttackCountTextBox"))->setText(QStringLiteral("3.5"));
    }
    window.findChild<QPushButton*>(QStringLiteral("SaveConfigButton"))->click();
    PumpUntil([] { return false; }, 200);
    auto dialogs = window.findChildren<zelvo::shell::MessageDialog*>();
    if (dialogs.isEmpty()) return 1;
    dialogs.back()->grab().save(QDir(folder).filePath(QString::fromLatin1(name)));
    dialogs.back()->accept();
    PumpUntil([] { return false; }, 50);
  }
  return 0;
}
