#pragma once
// A clean simulated desktop per test, and a virtual clock whose pauses also appear in the
// desktop's call log ("sleep 50"), so a test can read calls and pauses as one timeline.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/sim/desktop.h"

namespace zelvo::testing {

class TimelineClock : public VirtualClock {
 public:
  explicit TimelineClock(int64_t realDivisor = 0) : VirtualClock(realDivisor) {}

  void Sleep(std::chrono::milliseconds d) override {
    Record(d);
    VirtualClock::Sleep(d);
  }
  void Sleep(std::chrono::milliseconds d, const CancellationToken& token) override {
    Record(d);
    VirtualClock::Sleep(d, token);
  }

  // The next pause of exactly this length throws instead (a failure inside an operation).
  void ThrowOnNextSleep(int64_t ms) { throwOn_.store(ms); }

 private:
  void Record(std::chrono::milliseconds d) {
    sim::Note("sleep " + std::to_string(d.count()));
    int64_t expected = d.count();
    if (throwOn_.compare_exchange_strong(expected, -1)) throw std::runtime_error("pause failed");
  }

  std::atomic<int64_t> throwOn_{-1};
};

class DesktopTest : public ::testing::Test {
 protected:
  DesktopTest() : scopedClock_(clock_) { sim::ResetDesktop(); }
  ~DesktopTest() override { sim::ResetDesktop(); }

  TimelineClock clock_;

 private:
  ScopedClock scopedClock_;
};

}  // namespace zelvo::testing
