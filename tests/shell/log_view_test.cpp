// The log view: every thread's lines reach the box in batches, only the tail is kept, the
// clear button, and what the writer does with odd input.

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <atomic>
#include <thread>
#include <vector>

#include "ShellTestSupport.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace zelvo::shell::test {
namespace {

class LogViewTest : public ShellTest {
 protected:
  static QPlainTextEdit* Box(MainWindow& w) { return w.findChild<QPlainTextEdit*>(QStringLiteral("LogTextBox")); }
  static bool Shows(MainWindow& w, const QString& text) { return Box(w)->toPlainText().contains(text); }
};

TEST_F(LogViewTest, LinesFromOtherThreadsReachTheBoxWholeAndOnlyTheTailIsKept) {
  MainWindow window;
  constexpr int kThreads = 4;
  constexpr int kLines = 300;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) LogLine("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  }
  for (auto& w : writers) w.join();
  LogLine("done");
  ASSERT_TRUE(WaitUntil([&] { return Shows(window, "done"); }));

  const QStringList pieces = window.LogWriter()->Text().split('\n');
  EXPECT_LE(pieces.size(), 51);
  const QRegularExpression whole(QStringLiteral("^(thread [0-3] line \\d+\\r|done\\r|\\r?|\\[日志过长，已裁剪\\] \\.\\.\\.|\\[已跳过 \\d+ 行日志\\] \\.\\.\\.)$"));
  for (const QString& piece : pieces) {
    EXPECT_TRUE(whole.match(piece).hasMatch()) << piece.toStdString();
  }
  EXPECT_GT(window.LogWriter()->SkippedLines(), 0);
  EXPECT_EQ(pieces.back(), "");  // the text ends with a line end
  // The box shows the same text, one break per line end.
  EXPECT_EQ(Box(window)->toPlainText(), QString(window.LogWriter()->Text()).replace("\r\n", "\n"));
}

TEST_F(LogViewTest, OnlyLinesWrittenAfterTheWindowWasBuiltAreShown) {
  WriteFile(ConfigPath(), "{ broken");
  LogCapture before;
  LogLine("before the window");
  MainWindow window;
  LogLine("after the window");
  ASSERT_TRUE(WaitUntil([&] { return Shows(window, "after the window"); }));
  EXPECT_FALSE(Shows(window, "before the window"));
  // The window's own load failure waits for the view: shown there, and logged once.
  EXPECT_EQ(Box(window)->toPlainText().count("加载配置失败: "), 1);
  EXPECT_EQ(QString::fromStdString(before.Text()).count("加载配置失败: "), 1);
  // A sink installed before the window keeps receiving.
  EXPECT_TRUE(before.Contains("after the window"));
}

TEST_F(LogViewTest, ClearEmptiesTheBoxAndTheNextBatchStartsBelowAnEmptyLine) {
  MainWindow window;
  ASSERT_TRUE(ShowAndActivate(&window));
  for (int i = 0; i < 120; ++i) LogLine(std::string("l").append(std::to_string(i)));
  ASSERT_TRUE(WaitUntil([&] { return Shows(window, "l119"); }));
  const int skipped = window.LogWriter()->SkippedLines();
  EXPECT_GT(skipped, 0);

  Click(window.findChild<QPushButton*>(QStringLiteral("ClearLogButton")));
  EXPECT_TRUE(Box(window)->toPlainText().isEmpty());
  LogLine("after clear");
  ASSERT_TRUE(WaitUntil([&] { return Shows(window, "after clear"); }));
  EXPECT_EQ(window.LogWriter()->Text(), "\nafter clear\r\n");
  EXPECT_EQ(window.LogWriter()->SkippedLines(), skipped);  // not reset by the clear
}

// The writer's times, on the clock seam: the first tick 500 ms after the writer was made,
// then every 500 ms; a post at most once per 200 ms; text held back by that gap goes out
// with a later tick.
TEST_F(LogViewTest, TextHeldBackByTheMinimumGapIsShownLater) {
  using std::chrono::milliseconds;
  ManualClock clock;
  ScopedClock useClock(clock);
  QPlainTextEdit box;
  TextBoxWriter writer(&box);
  ASSERT_TRUE(clock.WaitForPause(milliseconds(500)));
  writer.WriteLine("first");
  clock.Advance(milliseconds(499));
  Pump(30);
  EXPECT_TRUE(writer.Text().isEmpty());
  clock.Advance(milliseconds(1));  // 500 ms: the first tick
  ASSERT_TRUE(WaitUntil([&] { return writer.Text().contains("first"); }));
  ASSERT_TRUE(clock.WaitForPause(milliseconds(500)));

  writer.WriteLine("second");
  clock.Advance(milliseconds(199));
  writer.Flush();  // 199 ms after the last post: held back
  Pump(30);
  EXPECT_FALSE(writer.Text().contains("second"));
  clock.Advance(milliseconds(1));
  writer.Flush();  // 200 ms after it
  ASSERT_TRUE(WaitUntil([&] { return writer.Text().contains("second"); }));

  writer.WriteLine("third");
  writer.Flush();  // right after a post: held back, not lost
  clock.Advance(milliseconds(299));
  Pump(30);
  EXPECT_FALSE(writer.Text().contains("third"));
  clock.Advance(milliseconds(1));  // 1000 ms: the second tick
  ASSERT_TRUE(WaitUntil([&] { return writer.Text().contains("third"); }));
  EXPECT_EQ(writer.Text(), QStringLiteral("\nfirst\r\n\nsecond\r\n\nthird\r\n"));
}

TEST_F(LogViewTest, WriterHandlesMissingStringsCharactersAndSplitSequences) {
  QPlainTextEdit box;
  TextBoxWriter writer(&box);
  writer.Write(static_cast<const char*>(nullptr));  // nothing
  writer.WriteLine(static_cast<const char*>(nullptr));  // a line end alone
  writer.Write('x');
  writer.Write(std::string_view("\xE6"));  // the first byte of 日
  writer.Flush();
  Pump(20);
  writer.Write(std::string_view("\x97\xA5\r\n"));
  writer.Dispose();  // one last flush, however soon after the previous one
  ASSERT_TRUE(WaitUntil([&] { return writer.Text().contains(QStringLiteral("日")); }));
  // Two batches: the second one starts on a line of its own.
  EXPECT_EQ(writer.Text(), QStringLiteral("\n\r\nx\n日\r\n"));
  EXPECT_FALSE(writer.Text().contains(QChar(0xFFFD)));
}

}  // namespace
}  // namespace zelvo::shell::test
