#pragma once
// The one log writer: every subsystem writes its lines here. A whole line (with CR LF) or
// a partial chunk is emitted atomically; the output goes to standard output unless a sink
// (the log view, a test) has been installed.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

// Receives each chunk exactly as written (lines include their "\r\n").
using LogSink = std::function<void(std::string_view)>;

// Writes `line` followed by "\r\n" as one chunk.
void LogLine(std::string_view line);
// Writes `text` as it stands (partial lines, "\r" progress).
void LogWrite(std::string_view text);
// Installs a sink; an empty function restores standard output. Returns the previous sink.
LogSink SetLogSink(LogSink sink);

// Collects everything logged while it lives (tests).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string Text() const;
  // Complete lines without their line ends; a trailing partial line is included.
  std::vector<std::string> Lines() const;
  bool Contains(std::string_view needle) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::string text_;
  LogSink previous_;
};

}  // namespace zelvo
