#pragma once
// The log view's writer: collects the text that any thread writes, and a 500 ms timer of
// its own moves it to the UI thread in batches that are merged into the log box with a cap
// on the number of lines and a cut when the text grows long.

#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/cancellation.h"
#include "platform/clock.h"

namespace zelvo::shell {

class TextBoxWriter : public QObject {
 public:
  static constexpr const char* NewLine = "\r\n";
  static constexpr int FlushIntervalMs = 500;
  static constexpr int MinPostIntervalMs = 200;
  static constexpr int MaxPieces = 100;
  static constexpr int MaxLength = 300;
  static constexpr int PiecesAfterCut = 50;

  // Lives on the UI thread (the box's); the first tick comes 500 ms after construction.
  explicit TextBoxWriter(QPlainTextEdit* textBox, QObject* parent = nullptr);
  ~TextBoxWriter() override;
  TextBoxWriter(const TextBoxWriter&) = delete;
  TextBoxWriter& operator=(const TextBoxWriter&) = delete;

  // Any thread.
  void Write(char c);
  void Write(std::string_view text);
  void Write(const char* text);  // null writes nothing
  void WriteLine(std::string_view text);
  void WriteLine(const char* text);  // null writes the line end alone

  // Hands the buffered text to the UI thread (at most once per 200 ms).
  void Flush() { Flush(false); }

  // UI thread only.
  void AppendToTextBox(const QString& text);
  void ClearLogButton_Click();
  int SkippedLines() const { return skippedLines_; }
  // The box's text as merged, line ends included (the box itself shows "\r\n" as one break).
  const QString& Text() const { return text_; }

  // Stops the ticks and makes one last flush.
  void Dispose();

 private:
  // `last`: the final flush, which nothing follows, so it does not keep the 200 ms gap.
  void Flush(bool last);
  void TimerLoop(CancellationToken token);
  void Show();

  QPointer<QPlainTextEdit> textBox_;
  std::string buffer_;
  std::thread flushTimer_;
  CancellationTokenSource timerStop_;
  std::mutex bufferLock_;  // guards buffer_ and lastFlushTime_
  int skippedLines_ = 0;
  Clock::time_point lastFlushTime_ = Clock::time_point::min();
  QString text_;
  bool disposed_ = false;
};

// The cap and the cut of a merge: `current` is the box's text, `text` the new batch.
// Adds the dropped lines to `skippedLines` and returns the box's new text.
QString MergeLogText(const QString& current, const QString& text, int& skippedLines);

}  // namespace zelvo::shell
