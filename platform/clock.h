#pragma once
// The time seam: every interval, time-out and pause goes through the process clock, so
// tests can install a virtual or a scaled clock instead of sleeping for real.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/cancellation.h"

namespace zelvo {

class Clock {
 public:
  using duration = std::chrono::steady_clock::duration;
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  // Monotonic time for intervals, time-outs and caches.
  virtual time_point Now() = 0;
  // Local wall clock, only for log prefixes and time stamps.
  virtual std::chrono::system_clock::time_point WallNow() { return std::chrono::system_clock::now(); }
  // A pause that cannot be cancelled.
  virtual void Sleep(std::chrono::milliseconds d) = 0;
  // A cancellable pause: throws OperationCanceledException when the token is cancelled
  // before or during the pause.
  virtual void Sleep(std::chrono::milliseconds d, const CancellationToken& token) = 0;
};

// The clock in force; the real one unless a test installed another.
Clock& GetClock();

// Convenience wrappers on the clock in force.
inline Clock::time_point Now() { return GetClock().Now(); }
inline void SleepMs(int64_t ms) { GetClock().Sleep(std::chrono::milliseconds(ms)); }
inline void SleepMs(int64_t ms, const CancellationToken& token) {
  GetClock().Sleep(std::chrono::milliseconds(ms), token);
}
// Milliseconds elapsed since `since` on the clock in force.
int64_t ElapsedMs(Clock::time_point since);

// "HH:mm:ss" of the local wall clock.
std::string LocalTimeHms();

class RealClock : public Clock {
 public:
  time_point Now() override { return std::chrono::steady_clock::now(); }
  void Sleep(std::chrono::milliseconds d) override;
  void Sleep(std::chrono::milliseconds d, const CancellationToken& token) override;
};

// Time moves only when somebody sleeps; every pause is recorded. Optionally each pause
// also sleeps d / realDivisor for real, so threads polling it do not spin.
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(int64_t realDivisor = 0) : realDivisor_(realDivisor) {}
  time_point Now() override;
  std::chrono::system_clock::time_point WallNow() override;
  void Sleep(std::chrono::milliseconds d) override;
  void Sleep(std::chrono::milliseconds d, const CancellationToken& token) override;
  void Advance(std::chrono::milliseconds d);
  // Pauses taken so far, in milliseconds, in order.
  std::vector<int64_t> Sleeps() const;
  void ClearSleeps();

 private:
  mutable std::mutex mutex_;
  time_point now_{std::chrono::hours(1000)};
  std::vector<int64_t> sleeps_;
  int64_t realDivisor_;
};

// Real time sped up by a factor: a pause of d sleeps d / factor, and Now() runs factor
// times faster than the steady clock. Safe for many threads at once.
class ScaledClock : public Clock {
 public:
  explicit ScaledClock(double factor);
  time_point Now() override;
  void Sleep(std::chrono::milliseconds d) override;
  void Sleep(std::chrono::milliseconds d, const CancellationToken& token) override;

 private:
  double factor_;
  std::chrono::steady_clock::time_point origin_;
};

// Installs a clock for the lifetime of the guard (tests).
class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

}  // namespace zelvo
