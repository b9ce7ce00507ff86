// Random stops, seeded: whole runs against the simulated game, each stopped at a random
// instant the way the shell stops (Stop, then the run's token), some after a fault: the
// window vanishes, the process is gone, memory reads fail, capture fails, the recogniser
// throws, posting to the window fails for a moment. After every stop nothing is held in the
// game window, input is not blocked, every thread of the run has ended, and the stop came
// within the shell's 10 s wait (measured on the run's clock).
//
// Stops fall anywhere in a whole run: a seed draws the stop as a fraction of the run's
// length on its clock, which a complete run played first measures (slow builds take longer
// on their clock too).
//
// ZELVO_STOP_SEED=<seed> replays one seed; ZELVO_STOP_RUNS=<n> sets the number of runs,
// ZELVO_STOP_BASE=<seed> the first seed, ZELVO_STOP_RUN_MS=<ms> the run's length instead of
// measuring it (with the seed, the same stop and fault instants), ZELVO_STOP_CLOCK_FACTOR=<f>
// how much faster than real time the clock runs (a slow build needs less, or its own
// slowness counts tenfold).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <random>
#include <thread>

#include "platform/sim/desktop.h"
#include "platform/sim/processes.h"
#include "tests/automation/support/GameRun.h"

namespace zelvo {
namespace {

using test::GameRun;
using test::GameRunOptions;
using test::GameScreen;

enum class Fault { None, WindowVanishes, ProcessGone, MemoryReadsFail, CaptureFails, RecognizerThrows, PostingFails };

const char* Name(Fault f) {
  switch (f) {
    case Fault::None: return "none";
    case Fault::WindowVanishes: return "the window vanishes";
    case Fault::ProcessGone: return "the process is gone";
    case Fault::MemoryReadsFail: return "memory reads fail";
    case Fault::CaptureFails: return "capture fails";
    case Fault::RecognizerThrows: return "the recogniser throws";
    case Fault::PostingFails: return "posting fails for a moment";
  }
  return "?";
}

struct StopCase {
  std::uint64_t Seed = 0;
  std::int64_t StopAtMs = 0;   // on the run's clock, from the start
  Fault Injected = Fault::None;
  std::int64_t FaultAtMs = 0;
};

// A stop anywhere from the start to the run's arrival back on the main menu, `runMs` later.
StopCase CaseOf(std::uint64_t seed, std::int64_t runMs) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> fraction(0.0, 1.0);
  StopCase c;
  c.Seed = seed;
  c.StopAtMs = std::llround(fraction(random) * static_cast<double>(runMs));
  const int f = std::uniform_int_distribution<int>(0, 11)(random);
  c.Injected = f < 6 ? Fault::None : static_cast<Fault>(f - 5);
  c.FaultAtMs = std::llround(fraction(random) * static_cast<double>(c.StopAtMs));
  if (c.Injected == Fault::PostingFails) {
    // Posting fails for a moment before the stop and through the run's own end, and works
    // again when the machine is destroyed: what failed to be released must be released then.
    c.FaultAtMs = std::max<std::int64_t>(0, c.StopAtMs - std::uniform_int_distribution<std::int64_t>(100, 3000)(random));
  }
  return c;
}

void Inject(Fault fault, GameRun& run) {
  switch (fault) {
    case Fault::None: return;
    case Fault::WindowVanishes: sim::RemoveWindow(run.Game().Window()); return;
    case Fault::ProcessGone: sim::EndProcess(run.Game().ProcessId()); return;
    case Fault::MemoryReadsFail: sim::SetFault(sim::KernelFault::ReadProcessMemory, true); return;
    case Fault::CaptureFails: sim::SetFault(sim::UserCall::GetWindowRect, true); return;
    case Fault::RecognizerThrows: run.Game().RecognizerFails = true; return;
    case Fault::PostingFails: sim::SetFault(sim::UserCall::PostMessage, true); return;
  }
}

struct Outcome {
  std::int64_t StopMs = -1;
  std::string Problems;
};

Outcome Play(const StopCase& c, double clockFactor) {
  GameRunOptions options;
  options.ClockFactor = clockFactor;
  GameRun run(options);
  const Clock::time_point start = Now();
  run.Start();
  auto waitUntil = [&](std::int64_t ms) {
    while (ElapsedMs(start) < ms) std::this_thread::sleep_for(std::chrono::microseconds(200));
  };
  waitUntil(c.FaultAtMs);
  Inject(c.Injected, run);
  waitUntil(c.StopAtMs);
  Outcome out;
  out.StopMs = run.StopAsShell(std::chrono::seconds(30), [] { sim::SetFault(sim::UserCall::PostMessage, false); });
  if (out.StopMs < 0) {
    out.Problems = "the run did not end; ";
    return out;
  }
  // Nothing reaches a window that is gone: the game keeps what it last saw.
  out.Problems = run.Leftovers(c.Injected != Fault::WindowVanishes);
  // A fault during start-up ends the run before its threads start.
  const bool looped = run.Log().Contains("=== 主循环启动 ===");
  if (looped && (!run.Log().Contains("[OCR线程] 停止") || !run.Log().Contains("[防AFK线程] 停止"))) {
    out.Problems += "a thread did not write its stop line; ";
  }
  if (out.StopMs > 10000) out.Problems += "the stop took " + std::to_string(out.StopMs) + " ms; ";
  return out;
}

std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// The length of a complete run on its clock: from the start to its arrival back on the main
// menu, played once.
std::int64_t RunLengthMs(double clockFactor) {
  if (const std::uint64_t given = EnvNumber("ZELVO_STOP_RUN_MS", 0)) return static_cast<std::int64_t>(given);
  GameRunOptions options;
  options.ClockFactor = clockFactor;
  GameRun run(options);
  run.Start();
  const std::string problems = run.PlayBackToMainMenuAfter(GameScreen::Details, std::chrono::seconds(120));
  EXPECT_EQ(problems, "") << "the complete run that measures the length";
  return run.ArrivedAtMs();
}

void PlaySeeds(std::uint64_t runs, double clockFactor) {
  std::vector<std::uint64_t> seeds;
  if (const char* one = std::getenv("ZELVO_STOP_SEED"); one && *one) {
    seeds.push_back(std::strtoull(one, nullptr, 10));
  } else {
    const std::uint64_t base = EnvNumber("ZELVO_STOP_BASE", 20261221);
    for (std::uint64_t i = 0; i < EnvNumber("ZELVO_STOP_RUNS", runs); ++i) seeds.push_back(base + i);
  }
  const std::int64_t runMs = RunLengthMs(clockFactor);
  ASSERT_GT(runMs, 0);
  std::int64_t longest = 0;
  int faults = 0;
  for (std::uint64_t seed : seeds) {
    const StopCase c = CaseOf(seed, runMs);
    const Outcome out = Play(c, clockFactor);
    faults += c.Injected != Fault::None ? 1 : 0;
    longest = std::max(longest, out.StopMs);
    EXPECT_EQ(out.Problems, "") << "seed " << seed << " (stop at " << c.StopAtMs << " ms of a " << runMs
                                << " ms run, fault: " << Name(c.Injected) << " at " << c.FaultAtMs
                                << " ms); replay with ZELVO_STOP_SEED=" << seed << " ZELVO_STOP_RUN_MS=" << runMs;
  }
  std::cout << "[stops] runs " << seeds.size() << " over a run of " << runMs << " ms, with a fault " << faults
            << ", longest stop " << longest << " ms on the run's clock\n";
}

TEST(RandomStopTest, SeededStopsLeaveNothingHeldAndEndEveryThread) {
  PlaySeeds(16, static_cast<double>(EnvNumber("ZELVO_STOP_CLOCK_FACTOR", 20)));
}

}  // namespace
}  // namespace zelvo
