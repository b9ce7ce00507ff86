// Saves the main window, one picture per tab, as <folder>/zelvo-window-<tab>.png, after the
// hotkey monitor has started and one run has ended (no game: its start-up fails). For a look
// at the layout; not a test. Run in an empty working folder, e.g. under xvfb-run with
// QT_QPA_PLATFORM=xcb.

#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <functional>
#include <thread>

#include "platform/log.h"
#include "shell/App.h"
#include "shell/MainWindow.h"
#include "shell/MessageDialog.h"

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
  // The log box once its text is longer than the box: the scroll bar and a wrapped line.
  tabs->setCurrentIndex(0);
  for (int i = 0; i < 40; ++i) zelvo::LogLine("[状态机] line " + std::to_string(i));
  zelvo::LogLine(std::string(300, 'x'));
  PumpUntil([] { return false; }, 1200);
  if (!window.grab().save(QDir(folder).filePath(QStringLiteral("zelvo-window-0-long.png")))) return 1;

  // The text-box menu, opened on the log box (with a selection) and on a settings box, drawn
  // over the window as the screen shows it.
  auto* log = window.findChild<QPlainTextEdit*>(QStringLiteral("LogTextBox"));
  auto* box = window.findChild<QLineEdit*>(QStringLiteral("StateTimeoutTextBox"));
  const std::pair<int, QWidget*> menuTargets[] = {{0, log->viewport()}, {2, box}};
  for (const auto& [tab, target] : menuTargets) {
    tabs->setCurrentIndex(tab);
    if (target == log->viewport()) log->selectAll();
    PumpUntil([] { return false; }, 100);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(30, 10), target->mapToGlobal(QPoint(30, 10)));
    QApplication::sendEvent(target, &event);
    PumpUntil([] { return false; }, 200);
    QWidget* menu = QApplication::activePopupWidget();
    if (menu == nullptr) return 1;
    const QString name = tab == 0 ? QStringLiteral("zelvo-menu-log.png") : QStringLiteral("zelvo-menu-box.png");
    QPixmap shot = window.screen()->grabWindow(0);
    if (shot.isNull() || shot.toImage().allGray()) shot = menu->grab();
    shot.save(QDir(folder).filePath(name));
    menu->close();
    PumpUntil([] { return false; }, 50);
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
