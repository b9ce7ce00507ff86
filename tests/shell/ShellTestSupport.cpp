/*
 * Drives windows, dialogs, time and background runs on behalf of the window tests. Waiting on the
 * GUI thread goes through the Qt event loop, so queued work from other threads can arrive while a
 * test waits. ManualClock and FakeRun each guard their state with a mutex and a condition
 * variable: a pausing thread blocks until Advance or a cancellation, and a run without an error
 * blocks until End. ShellTest changes the working directory and resets the simulated desktop, both
 * of which are program-wide, so its tests must run one after another.
 */
#include "ShellTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <algorithm>

#include "platform/sim/desktop.h"
#include "platform/sim/processes.h"

namespace zelvo::shell::test {

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    // The condition is asked once more at the deadline, so something that came true during the
    // last pass still counts.
    if (timer.elapsed() > timeoutMs) return done();
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void Pump(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::vector<MessageDialog*> OpenDialogs(QWidget* owner) {
  std::vector<MessageDialog*> open;
  for (MessageDialog* dialog : owner->findChildren<MessageDialog*>()) {
    if (dialog->isVisible()) open.push_back(dialog);
  }
  return open;
}

std::optional<SeenDialog> CloseDialog(QWidget* owner) {
  std::vector<MessageDialog*> open = OpenDialogs(owner);
  if (open.empty()) return std::nullopt;
  MessageDialog* dialog = open.front();
  // What the test wants to know is copied out before the button is pressed, because closing may
  // lead to the dialog's deletion.
  SeenDialog seen;
  seen.Title = dialog->windowTitle();
  auto* text = dialog->findChild<QLabel*>(QStringLiteral("MessageText"));
  if (text) {
    seen.Text = text->text();
    seen.WordWrap = text->wordWrap();
  }
  seen.Size = dialog->size();
  auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("MessageOkButton"));
  EXPECT_NE(ok, nullptr);
  if (ok) {
    EXPECT_EQ(ok->text(), QStringLiteral("确定"));
    // Click needs a native window handle, so a dialog without one is closed through the button's
    // own click() instead.
    if (dialog->windowHandle() != nullptr && dialog->isVisible()) {
      Click(ok);  // as a person closes it
    } else {
      ok->click();
    }
  }
  Pump(0);
  // processEvents leaves deferred deletions pending, so they are delivered here and a closed
  // dialog does not linger as a child of its owner.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return seen;
}

void Click(QWidget* target, Qt::MouseButton button, QPoint at) {
  // QPoint(0, 0) counts as null, so it also means the centre.
  if (at.isNull()) at = target->rect().center();
  QWidget* top = target->window();
  QWindow* handle = top->windowHandle();
  ASSERT_NE(handle, nullptr) << "the window is not shown";
  QTest::mouseClick(handle, button, Qt::NoModifier, target->mapTo(top, at));
  Pump(0);
}

void PressKey(QWidget* inWindow, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QWindow* handle = inWindow->window()->windowHandle();
  ASSERT_NE(handle, nullptr) << "the window is not shown";
  QTest::keyClick(handle, key, modifiers);
  Pump(0);
}

bool ShowAndActivate(QWidget* window) {
  window->show();
  window->activateWindow();
  return QTest::qWaitForWindowExposed(window) && QTest::qWaitForWindowActive(window);
}

double ColouredShare(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  qint64 coloured = 0;
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x) {
      const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
      // The gap between the strongest and weakest channel measures colour: grey (128, 128, 128)
      // gives 0, while (200, 120, 130) gives 80 and counts.
      if (std::max({r, g, b}) - std::min({r, g, b}) > 60) ++coloured;
    }
  }
  const qint64 all = static_cast<qint64>(rgb.width()) * rgb.height();
  return all == 0 ? 0.0 : static_cast<double>(coloured) / static_cast<double>(all);
}

Clock::time_point ManualClock::Now() {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

void ManualClock::Sleep(std::chrono::milliseconds d) { Sleep(d, CancellationToken::None()); }

void ManualClock::Sleep(std::chrono::milliseconds d, const CancellationToken& token) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Checked before the pause is recorded, so an already cancelled token throws without the pause
  // ever showing up as under way.
  token.ThrowIfCancellationRequested();
  const time_point end = now_ + d;
  pausing_.push_back(d.count());
  changed_.notify_all();
  // The wait releases the mutex and returns the value of the condition, so false means cancelled
  // before the time was reached. With a pause of 500 ms, Advance(300) leaves it waiting and a
  // further Advance(200) ends it.
  const bool done = changed_.wait(lock, token.StopToken(), [&] { return now_ >= end; });
  // Removes one entry by length, before any throw. Pauses of equal length are interchangeable, so
  // it does not matter whose entry goes.
  pausing_.erase(std::find(pausing_.begin(), pausing_.end(), d.count()));
  changed_.notify_all();
  if (!done) throw OperationCanceledException();
}

void ManualClock::Advance(std::chrono::milliseconds d) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ += d;
  changed_.notify_all();
}

bool ManualClock::Pausing(std::chrono::milliseconds d) {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::find(pausing_.begin(), pausing_.end(), d.count()) != pausing_.end();
}

// Call this before Advance: a pause that begins later counts from the time already advanced and
// would keep waiting.
bool ManualClock::WaitForPause(std::chrono::milliseconds d, int timeoutMs) {
  return WaitUntil([&] { return Pausing(d); }, timeoutMs);
}

std::string ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

void WriteFile(const QString& path, const std::string& content) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(content.data(), static_cast<qint64>(content.size()));
}

void ShellTest::SetUp() {
  ASSERT_TRUE(dir_.isValid());
  previousDir_ = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir_.path()));
  sim::ResetDesktop();
  sim::ResetProcesses();
  QLocale::setDefault(QLocale::c());
}

void ShellTest::TearDown() {
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The temporary directory is removed when dir_ is destroyed, after this method, so the program
  // has to leave it first.
  QDir::setCurrent(previousDir_);
  QLocale::setDefault(QLocale::c());
  sim::ResetDesktop();
  sim::ResetProcesses();
}

QString ShellTest::ConfigPath() const { return dir_.filePath(QStringLiteral("config.json")); }

FakeRun::~FakeRun() {
  End();
  if (thread_.joinable()) thread_.join();
}

void FakeRun::Start(const CancellationToken& token, Completed completed) {
  Started = true;
  if (options_.EndOnStop) {
    // Registered before the thread starts. If the token is already cancelled, the callback runs at
    // once, and the thread then finds end_ set and does not wait.
    onCancel_ = std::make_unique<std::stop_callback<std::function<void()>>>(
        token.StopToken(), std::function<void()>([this] { End(); }));
  }
  thread_ = std::thread([this, completed = std::move(completed)] {
    if (!options_.Error) {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [this] { return end_; });
    }
    // Set before the callback, so code reacting to the completion already sees the run as ended.
    // The callback runs on this thread.
    Ended = true;
    completed(options_.Error);
  });
}

void FakeRun::Stop() {
  ++StopCalls;
  if (options_.EndOnStop) End();
}

void FakeRun::End() {
  std::lock_guard<std::mutex> lock(mutex_);
  end_ = true;
  cv_.notify_all();
}

}  // namespace zelvo::shell::test
