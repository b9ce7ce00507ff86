#include "shell/TextBoxWriter.h"

#include <QMetaObject>
#include <QStringList>
#include <QTextCursor>

namespace zelvo::shell {
namespace {

// Length of the buffer's leading part that ends on a whole UTF-8 sequence; an incomplete
// sequence at the end waits for the rest of its bytes.
std::size_t CompleteUtf8Prefix(const std::string& s) {
  std::size_t n = s.size();
  for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
    unsigned char c = static_cast<unsigned char>(s[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    std::size_t need = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    return back < need ? n - back : n;
  }
  return n;
}

}  // namespace

QString MergeLogText(const QString& current, const QString& text, int& skippedLines) {
  QStringList pieces = current.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
  pieces += text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
  if (pieces.size() > TextBoxWriter::MaxPieces) {
    skippedLines += static_cast<int>(pieces.size() - TextBoxWriter::MaxPieces);
    pieces = pieces.mid(pieces.size() - TextBoxWriter::MaxPieces);
    pieces.prepend(QStringLiteral("[已跳过 %1 行日志] ...").arg(skippedLines));
  }
  QString joined = pieces.join(QLatin1Char('\n'));
  if (joined.size() > TextBoxWriter::MaxLength) {
    QStringList again = joined.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    if (again.size() > TextBoxWriter::PiecesAfterCut) again = again.mid(again.size() - TextBoxWriter::PiecesAfterCut);
    return QStringLiteral("[日志过长，已裁剪] ...\n") + again.join(QLatin1Char('\n'));
  }
  return joined;
}

TextBoxWriter::TextBoxWriter(QPlainTextEdit* textBox, QObject* parent) : QObject(parent), textBox_(textBox) {
  flushTimer_ = std::thread([this, token = timerStop_.Token()] { TimerLoop(token); });
}

TextBoxWriter::~TextBoxWriter() { Dispose(); }

void TextBoxWriter::TimerLoop(CancellationToken token) {
  for (;;) {
    try {
      SleepMs(FlushIntervalMs, token);
    } catch (const OperationCanceledException&) {
      return;
    }
    Flush();
  }
}

void TextBoxWriter::Write(char c) {
  std::lock_guard<std::mutex> lock(bufferLock_);
  buffer_.push_back(c);
}

void TextBoxWriter::Write(std::string_view text) {
  std::lock_guard<std::mutex> lock(bufferLock_);
  buffer_.append(text);
}

void TextBoxWriter::Write(const char* text) {
  if (text == nullptr) return;
  Write(std::string_view(text));
}

void TextBoxWriter::WriteLine(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text);
  line.append(NewLine);
  Write(std::string_view(line));
}

void TextBoxWriter::WriteLine(const char* text) { WriteLine(text ? std::string_view(text) : std::string_view()); }

void TextBoxWriter::Flush(bool last) {
  QString text;
  {
    std::lock_guard<std::mutex> lock(bufferLock_);
    if (buffer_.empty()) return;
    const auto now = Now();
    if (!last && lastFlushTime_ != Clock::time_point::min() &&
        now - lastFlushTime_ < std::chrono::milliseconds(MinPostIntervalMs)) {
      return;  // goes out with a later flush
    }
    std::size_t whole = last ? buffer_.size() : CompleteUtf8Prefix(buffer_);
    if (whole == 0) return;
    text = QString::fromUtf8(buffer_.data(), static_cast<qsizetype>(whole));
    buffer_.erase(0, whole);
    lastFlushTime_ = now;
  }
  // Posted events run on the UI thread in the order they were posted.
  QMetaObject::invokeMethod(this, [this, text] { AppendToTextBox(text); }, Qt::QueuedConnection);
}

void TextBoxWriter::AppendToTextBox(const QString& text) {
  if (!textBox_) return;
  try {
    // The box is read-only, so its text is what was last merged, unless it was emptied.
    const QString current = textBox_->document()->isEmpty() ? QString() : text_;
    text_ = MergeLogText(current, text, skippedLines_);
    Show();
  } catch (...) {
    try {
      text_ = QStringLiteral("[日志重置] ") + QString::fromStdString(LocalTimeHms()) + QStringLiteral("\n") + text;
      skippedLines_ = 0;
      Show();
    } catch (...) {
    }
  }
}

void TextBoxWriter::Show() {
  QString shown = text_;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  textBox_->setPlainText(shown);
  textBox_->moveCursor(QTextCursor::End);
  textBox_->ensureCursorVisible();
}

void TextBoxWriter::ClearLogButton_Click() {
  text_.clear();
  if (textBox_) textBox_->clear();
}

void TextBoxWriter::Dispose() {
  if (disposed_) return;
  disposed_ = true;
  timerStop_.Cancel();
  if (flushTimer_.joinable()) flushTimer_.join();
  Flush(true);
}

}  // namespace zelvo::shell
