/*
 * Sends each chunk of log text to the installed sink or to standard output, one at a time under a
 * single mutex. The sink runs while that mutex is held, so it must not log or change the sink
 * itself. A capture is such a sink, guarding its text with a second mutex that is taken after the
 * first.
 */
#include "platform/log.h"

#include <cstdio>

namespace zelvo {
namespace {

std::mutex& LogMutex() {
  static std::mutex m;
  return m;
}

LogSink& Sink() {
  static LogSink sink;
  return sink;
}

void Emit(std::string_view chunk) {
  std::lock_guard<std::mutex> lock(LogMutex());
  if (Sink()) {
    Sink()(chunk);
  } else {
    std::fwrite(chunk.data(), 1, chunk.size(), stdout);
    std::fflush(stdout);
  }
}

}  // namespace

void LogLine(std::string_view line) {
  std::string chunk;
  chunk.reserve(line.size() + 2);
  chunk.append(line);
  chunk.append("\r\n");
  Emit(chunk);
}

void LogWrite(std::string_view text) {
  if (!text.empty()) Emit(text);
}

LogSink SetLogSink(LogSink sink) {
  // Taking the lock waits for a chunk in progress, so the old sink is idle once this returns.
  std::lock_guard<std::mutex> lock(LogMutex());
  LogSink previous = std::move(Sink());
  Sink() = std::move(sink);
  return previous;
}

LogCapture::LogCapture() {
  previous_ = SetLogSink([this](std::string_view chunk) {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.append(chunk);
  });
}

// Captures must end in reverse order of creation, because each restores the sink it replaced.
LogCapture::~LogCapture() { SetLogSink(std::move(previous_)); }

std::string LogCapture::Text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_;
}

std::vector<std::string> LogCapture::Lines() const {
  std::string text = Text();
  std::vector<std::string> lines;
  size_t start = 0;
  // Only CR LF ends a line: "a\r\nb" gives "a" and "b", and a lone "\r" stays inside its line.
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

bool LogCapture::Contains(std::string_view needle) const {
  return Text().find(needle) != std::string::npos;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  text_.clear();
}

}  // namespace zelvo
