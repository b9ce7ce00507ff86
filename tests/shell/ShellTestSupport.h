#pragma once
// Helpers of the window tests: event pumping, the window's dialogs, a temporary working
// directory and a run that the test controls.

#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "shell/MainWindow.h"
#include "shell/MessageDialog.h"
#include "shell/RunSession.h"

namespace zelvo::shell::test {

// Runs the event loop until `done` holds or `timeoutMs` has passed; returns done().
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 15000);
// Runs the event loop for a while.
void Pump(int ms = 50);

struct SeenDialog {
  QString Title;
  QString Text;
  QSize Size;
  bool WordWrap = false;
};
// The message dialogs open over `owner`, oldest first.
std::vector<MessageDialog*> OpenDialogs(QWidget* owner);
// Closes the oldest open dialog with its "确定" button; none when no dialog is open.
std::optional<SeenDialog> CloseDialog(QWidget* owner);

// A person's hand on the shown window, through the window system as the toolkit receives
// real input: a click lands on whatever control is at that point of the window, and a key
// goes to the control that has the focus.
void Click(QWidget* target, Qt::MouseButton button = Qt::LeftButton, QPoint at = {});
void PressKey(QWidget* inWindow, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Shows the window and waits until it can take input.
bool ShowAndActivate(QWidget* window);

// Share of the image's pixels whose colour is far from grey: a colour glyph has many, text
// drawn in one colour on a plain background has none off the line between the two.
double ColouredShare(const QImage& image);

// A clock whose time moves only when the test says so: every pause waits until the test
// has advanced the time past its end (or its token is cancelled).
class ManualClock : public Clock {
 public:
  time_point Now() override;
  void Sleep(std::chrono::milliseconds d) override;
  void Sleep(std::chrono::milliseconds d, const CancellationToken& token) override;
  void Advance(std::chrono::milliseconds d);
  // Waits, pumping the event loop, until a pause of `d` is under way.
  bool WaitForPause(std::chrono::milliseconds d, int timeoutMs = 15000);

 private:
  bool Pausing(std::chrono::milliseconds d);
  std::mutex mutex_;
  std::condition_variable_any changed_;
  time_point now_{std::chrono::hours(1000)};
  std::vector<int64_t> pausing_;  // lengths of the pauses under way
};

std::string ReadFile(const QString& path);
void WriteFile(const QString& path, const std::string& content);

// Each test works in a fresh directory (config.json lives in the working directory) on a
// fresh simulated desktop.
class ShellTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  QString ConfigPath() const;

  QTemporaryDir dir_;
  QString previousDir_;
};

// A run the test drives: it ends when stopped or cancelled (unless told to ignore both),
// with an error if one was set, or when the test ends it.
class FakeRun : public RunSession {
 public:
  struct Options {
    bool EndOnStop = true;
    std::optional<std::string> Error;  // ends at once with this error
  };
  explicit FakeRun(Options options) : options_(std::move(options)) {}
  ~FakeRun() override;
  void Start(const CancellationToken& token, Completed completed) override;
  void Stop() override;
  void End();  // ends the run now

  std::atomic<int> StopCalls{0};
  std::atomic<bool> Started{false};
  std::atomic<bool> Ended{false};

 private:
  Options options_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool end_ = false;
  std::thread thread_;
  std::unique_ptr<std::stop_callback<std::function<void()>>> onCancel_;
};

// Makes FakeRuns with the given options and keeps them for the test to look at.
struct FakeRuns {
  FakeRun::Options Next;
  std::vector<std::shared_ptr<FakeRun>> Made;
  RunSessionFactory Factory() {
    return [this] {
      auto run = std::make_shared<FakeRun>(Next);
      Made.push_back(run);
      return run;
    };
  }
};

}  // namespace zelvo::shell::test
