// The OCR thread's loop, run on the test's own thread with a virtual clock: the pacing of
// captures, storing (an empty result too), the callback, failures, the performance warning.
// Frames come from the real capture of a simulated game window.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "automation/OcrThreadLoop.h"
#include "game_window/ScreenCapture.h"
#include "platform/log.h"
#include "platform/sim/desktop.h"
#include "tests/automation/support/AutomationTestSupport.h"

namespace zelvo {
namespace {

class OcrThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetSimulation();
    sim::WindowOptions w = sim::WindowOptions::Framed(320, 200);
    w.Title = "game";
    window_ = sim::NewWindow(w);
    script_ = std::make_shared<test::RecognizerScript>();
    recognizer_ = script_->Factory(script_)();
    parts_.Interval = 500;
    parts_.Capture = [this] {
      ++captures_;
      return ScreenCapture::CaptureWindow(window_);
    };
    parts_.Recognizer = recognizer_.get();
    parts_.Store = [this](const OcrResultPtr& r) {
      stored_.push_back(r);
      storeTimes_.push_back(Now());
    };
    parts_.Callback = [this](const OcrResultPtr& r) { called_.push_back(r); };
  }
  void TearDown() override { test::ResetSimulation(); }

  // Runs the loop on this thread until the capture numbered `captures` has had its turn.
  void RunUntil(int captures) {
    auto previous = parts_.Capture;
    parts_.Capture = [this, previous, captures] {
      auto frame = previous();
      if (captures_ >= captures) stop_ = true;
      return frame;
    };
    RunOcrThreadLoop(parts_, stop_);
  }

  VirtualClock clock_;
  ScopedClock scoped_{clock_};
  HWND window_ = nullptr;
  std::shared_ptr<test::RecognizerScript> script_;
  std::unique_ptr<IOcrRecognizer> recognizer_;
  OcrLoopParts parts_;
  std::atomic<bool> stop_{false};
  int captures_ = 0;
  std::vector<OcrResultPtr> stored_;
  std::vector<Clock::time_point> storeTimes_;
  std::vector<OcrResultPtr> called_;
};

TEST_F(OcrThreadTest, FirstCaptureAtOnceThenPacedStartToStart) {
  const Clock::time_point start = Now();
  std::vector<double> starts;
  script_->Steady = test::EmptyResult();
  script_->DuringRecognize = [&] {
    starts.push_back(std::chrono::duration<double, std::milli>(Now() - start).count());
    // The second recognition takes 120 ms, the third 1200 ms.
    if (starts.size() == 2) SleepMs(120);
    if (starts.size() == 3) SleepMs(1200);
  };
  LogCapture log;
  RunUntil(5);
  ASSERT_EQ(starts.size(), 5u);
  EXPECT_EQ(starts[0], 0.0);      // at once
  EXPECT_EQ(starts[1], 500.0);    // quick turn: exactly one interval later on 50 ms steps
  EXPECT_EQ(starts[2], 1020.0);   // 120 ms turn: the first 50 ms step at or past 500 ms
  EXPECT_EQ(starts[3], 2270.0);   // after a 1200 ms turn: 50 ms after it ended
  EXPECT_EQ(starts[4], 2770.0);
  EXPECT_EQ(log.Lines().front(), "[OCR线程] 启动");
  EXPECT_EQ(log.Lines().back(), "[OCR线程] 停止");
}

TEST_F(OcrThreadTest, EmptyResultIsStoredAndPassedOn) {
  OcrResultPtr empty = test::EmptyResult();
  script_->Steady = empty;
  RunUntil(1);
  ASSERT_EQ(stored_.size(), 1u);
  EXPECT_EQ(stored_[0], empty);
  ASSERT_EQ(called_.size(), 1u);
  EXPECT_EQ(called_[0], empty);
}

TEST_F(OcrThreadTest, FailedCaptureOrNoResultStoresNothing) {
  script_->Steady = test::MakeResult({"坠入深渊"});
  sim::MinimizeWindow(window_);
  RunUntil(2);
  EXPECT_EQ(script_->Recognitions.load(), 0);
  EXPECT_TRUE(stored_.empty());
  EXPECT_TRUE(called_.empty());

  sim::MinimizeWindow(window_, false);
  script_->Steady = nullptr;
  captures_ = 0;
  stop_ = false;
  RunUntil(2);
  EXPECT_EQ(script_->Recognitions.load(), 2);
  EXPECT_TRUE(stored_.empty());
  EXPECT_TRUE(called_.empty());
}

TEST_F(OcrThreadTest, CallbackAndTurnErrorsAreLoggedAndTheLoopGoesOn) {
  script_->Steady = test::EmptyResult();
  parts_.Callback = [](const OcrResultPtr&) { throw std::runtime_error("回调坏了"); };
  int n = 0;
  script_->DuringRecognize = [&] {
    if (++n == 2) throw std::runtime_error("识别坏了");
  };
  LogCapture log;
  clock_.ClearSleeps();
  RunUntil(3);
  EXPECT_EQ(test::CountLines(log, "[OCR线程] 回调错误: 回调坏了"), 2);
  EXPECT_EQ(test::CountLines(log, "[OCR线程] 错误: 识别坏了"), 1);
  EXPECT_EQ(stored_.size(), 2u);  // the failed recognition stored nothing
  // After the error: 100 ms, then the 50 ms of every turn.
  const std::vector<int64_t> sleeps = clock_.Sleeps();
  bool found = false;
  for (size_t i = 0; i + 1 < sleeps.size(); ++i) found = found || (sleeps[i] == 100 && sleeps[i + 1] == 50);
  EXPECT_TRUE(found);
}

TEST_F(OcrThreadTest, SlowTurnWritesFiveWarningLines) {
  script_->Steady = test::EmptyResult();
  script_->DuringRecognize = [] { SleepMs(1150); };
  parts_.Capture = [this, capture = parts_.Capture] {
    SleepMs(20);
    return capture();
  };
  parts_.Store = [](const OcrResultPtr&) { SleepMs(5); };
  parts_.Callback = [](const OcrResultPtr&) { SleepMs(25); };
  LogCapture log;
  RunUntil(1);
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end() - 1),
            (std::vector<std::string>{"[OCR线程] 性能警告: 总耗时 1200ms > 1000ms", "  - 截图: 20.0ms",
                                      "  - 识别: 1150.0ms", "  - 锁定: 5.0ms", "  - 回调: 25.0ms"}));
}

TEST_F(OcrThreadTest, TurnJustUnderTwiceTheIntervalWritesNoWarning) {
  script_->Steady = test::EmptyResult();
  script_->DuringRecognize = [] { SleepMs(1000); };
  LogCapture log;
  RunUntil(1);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"[OCR线程] 启动", "[OCR线程] 停止"}));
}

}  // namespace
}  // namespace zelvo
