/*
 * Tests the log writer, the replaceable clock, cancellation and GUID creation. The log tests
 * redirect output to a capture or a sink of their own and compare exact text. The clock tests
 * install a virtual clock for a scope, so sleeps cost no real time, except where a cancellation
 * has to arrive during a real wait.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "platform/cancellation.h"
#include "platform/clock.h"
#include "platform/guid.h"
#include "platform/log.h"

using namespace zelvo;

TEST(LogWriter, LinesFromManyThreadsNeverInterleave) {
  LogCapture capture;
  constexpr int kThreads = 8, kLines = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Each thread has its own letter and length, from 40 'a' for thread 0 to 47 'h' for thread
      // 7, so a line mixed from two threads cannot match.
      std::string body(40 + t, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) LogLine("[T" + std::to_string(t) + "] " + body);
    });
  }
  for (auto& th : threads) th.join();
  auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  for (const auto& line : lines) {
    ASSERT_GE(line.size(), 5u);
    // Reads one digit after "[T", so kThreads must not exceed 10.
    int t = line[2] - '0';
    EXPECT_EQ(line, "[T" + std::to_string(t) + "] " + std::string(40 + t, static_cast<char>('a' + t)));
  }
  // Every line ends with CR LF, and nothing else is in the text.
  EXPECT_EQ(capture.Text().size(), static_cast<size_t>(kThreads) * kLines * 2 +
                                       [&] { size_t n = 0; for (auto& l : lines) n += l.size(); return n; }());
}

TEST(LogWriter, PartialWritesAndProgressPassThroughUnchanged) {
  LogCapture capture;
  LogWrite("  搜索中 ");
  LogWrite("\r  进度: 50%");
  LogLine("");
  LogLine("完成");
  EXPECT_EQ(capture.Text(), "  搜索中 \r  进度: 50%\r\n完成\r\n");
}

TEST(LogWriter, SinkIsRestoredAfterCapture) {
  std::string outer;
  auto previous = SetLogSink([&](std::string_view s) { outer.append(s); });
  {
    LogCapture inner;
    LogLine("inner");
    EXPECT_TRUE(inner.Contains("inner"));
  }
  LogLine("outer");
  // The sink holds a reference to the local `outer`, so it has to be replaced before the test
  // returns.
  SetLogSink(previous);
  EXPECT_EQ(outer, "outer\r\n");
}

TEST(Clock, VirtualClockAdvancesOnSleepAndRecords) {
  VirtualClock clock;
  ScopedClock scoped(clock);
  auto t0 = Now();
  SleepMs(50);
  SleepMs(20);
  EXPECT_EQ(ElapsedMs(t0), 70);
  EXPECT_EQ(clock.Sleeps(), (std::vector<int64_t>{50, 20}));
}

TEST(Clock, CancelledSleepThrowsBeforeAndDuring) {
  CancellationTokenSource cts;
  cts.Cancel();
  VirtualClock virt;
  {
    ScopedClock scoped(virt);
    EXPECT_THROW(SleepMs(10, cts.Token()), OperationCanceledException);
  }
  // The virtual clock's scope has ended, so this sleep waits in real time. The cancel comes after
  // about 20 ms; the 30 s bound is far below the 60 s sleep yet leaves room for a slow machine.
  CancellationTokenSource live;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    live.Cancel();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(SleepMs(60'000, live.Token()), OperationCanceledException);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  canceller.join();
}

TEST(Cancellation, LinkedSourceFollowsParentNotTheOtherWay) {
  CancellationTokenSource parent;
  auto child = CancellationTokenSource::CreateLinked(parent.Token());
  child->Cancel();
  EXPECT_FALSE(parent.IsCancellationRequested());
  auto child2 = CancellationTokenSource::CreateLinked(parent.Token());
  parent.Cancel();
  EXPECT_TRUE(child2->Token().IsCancellationRequested());
  EXPECT_FALSE(CancellationToken::None().IsCancellationRequested());
}

TEST(Guid, Version4AndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    auto s = Guid::NewGuid().ToString();
    ASSERT_EQ(s.size(), 36u);
    // In the 8-4-4-4-12 layout the third group starts at 8 + 1 + 4 + 1 = 14 with the version
    // digit, and the fourth at 14 + 4 + 1 = 19 with the variant, whose top bits 10 allow only 8,
    // 9, a or b.
    EXPECT_EQ(s[14], '4');
    EXPECT_NE(std::string("89ab").find(s[19]), std::string::npos);
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 1000u);
}
