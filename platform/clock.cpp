/*
 * Provides the process-wide clock and its real, virtual and scaled forms. Callers reach the
 * current clock through one atomic pointer, which a scoped guard swaps and later restores. The
 * real and scaled clocks pause the thread in a shared cancellable wait, while the virtual clock
 * moves its own time under a mutex and uses that wait only for its optional real pause.
 */
#include "platform/clock.h"

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <thread>

namespace zelvo {
namespace {

RealClock& TheRealClock() {
  static RealClock clock;
  return clock;
}

// Null stands for the real clock. The pointer does not own its target.
std::atomic<Clock*> g_clock{nullptr};

// Waits up to d or until the token is cancelled; true when cancelled.
bool WaitCancellable(std::chrono::nanoseconds d, const CancellationToken& token) {
  if (token.IsCancellationRequested()) return true;
  // Without a stop state nothing can interrupt the wait, so a plain sleep is enough.
  if (!token.CanBeCanceled()) {
    std::this_thread::sleep_for(d);
    return false;
  }
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock<std::mutex> lock(m);
  // The predicate stays false, so a spurious wake-up does not end the wait; only the deadline or a
  // stop request does.
  cv.wait_for(lock, token.StopToken(), d, [] { return false; });
  return token.IsCancellationRequested();
}

}  // namespace

Clock& GetClock() {
  Clock* c = g_clock.load(std::memory_order_acquire);
  return c ? *c : TheRealClock();
}

int64_t ElapsedMs(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(GetClock().Now() - since).count();
}

std::string LocalTimeHms() {
  std::time_t t = std::chrono::system_clock::to_time_t(GetClock().WallNow());
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

void RealClock::Sleep(std::chrono::milliseconds d) {
  if (d.count() > 0) std::this_thread::sleep_for(d);
}

void RealClock::Sleep(std::chrono::milliseconds d, const CancellationToken& token) {
  // A pause of zero or less still checks the token, so it throws when already cancelled.
  if (WaitCancellable(d.count() > 0 ? d : std::chrono::milliseconds(0), token)) {
    throw OperationCanceledException();
  }
}

Clock::time_point VirtualClock::Now() {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

std::chrono::system_clock::time_point VirtualClock::WallNow() {
  // A fixed local date whose time of day follows the virtual clock.
  std::lock_guard<std::mutex> lock(mutex_);
  // The starting value of 1000 hours reads as 11 February 1970, 16:00 UTC.
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(now_.time_since_epoch()));
}

void VirtualClock::Advance(std::chrono::milliseconds d) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ += d;
}

void VirtualClock::Sleep(std::chrono::milliseconds d) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sleeps_.push_back(d.count());
    if (d.count() > 0) now_ += d;
  }
  // The real sleep happens after the lock is released, so other threads can read the time
  // meanwhile. With a divisor of 10, a pause of 50 ms sleeps 5000 microseconds.
  if (realDivisor_ > 0 && d.count() > 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(d.count() * 1000 / realDivisor_));
  } else {
    std::this_thread::yield();
  }
}

void VirtualClock::Sleep(std::chrono::milliseconds d, const CancellationToken& token) {
  // A token cancelled beforehand leaves the clock and the record untouched, whereas a pause
  // cancelled midway has already been counted in full.
  token.ThrowIfCancellationRequested();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sleeps_.push_back(d.count());
    if (d.count() > 0) now_ += d;
  }
  if (realDivisor_ > 0 && d.count() > 0) {
    if (WaitCancellable(std::chrono::microseconds(d.count() * 1000 / realDivisor_), token)) {
      throw OperationCanceledException();
    }
  } else {
    std::this_thread::yield();
  }
  token.ThrowIfCancellationRequested();
}

std::vector<int64_t> VirtualClock::Sleeps() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sleeps_;
}

void VirtualClock::ClearSleeps() {
  std::lock_guard<std::mutex> lock(mutex_);
  sleeps_.clear();
}

ScaledClock::ScaledClock(double factor)
    : factor_(factor > 0 ? factor : 1.0), origin_(std::chrono::steady_clock::now()) {}

Clock::time_point ScaledClock::Now() {
  auto real = std::chrono::steady_clock::now() - origin_;
  // With a factor of 10, two real seconds after construction read as 1000 hours plus 20 seconds.
  auto scaled = std::chrono::duration_cast<duration>(real * factor_);
  return time_point(std::chrono::hours(1000)) + scaled;
}

void ScaledClock::Sleep(std::chrono::milliseconds d) {
  if (d.count() > 0) {
    std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::nanoseconds>(d) / factor_);
  }
}

void ScaledClock::Sleep(std::chrono::milliseconds d, const CancellationToken& token) {
  auto real = d.count() > 0 ? std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::duration_cast<std::chrono::nanoseconds>(d) / factor_)
                            : std::chrono::nanoseconds(0);
  if (WaitCancellable(real, token)) throw OperationCanceledException();
}

// Nested guards must end in reverse order, since each puts back the pointer it found. The
// installed clock must outlive its guard.
ScopedClock::ScopedClock(Clock& clock) : previous_(g_clock.exchange(&clock)) {}
ScopedClock::~ScopedClock() { g_clock.store(previous_); }

}  // namespace zelvo
