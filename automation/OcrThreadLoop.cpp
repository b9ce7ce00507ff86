/*
 * Runs the capture, recognise, store and callback steps one after another on the calling thread
 * until a stop flag is seen. The result is stored before the callback gets it, so a callback that
 * asks for the latest result can already find it. The steps are timed, and a slow pass logs how
 * its time was split. An error in a turn is logged and the next turn follows.
 */
#include "automation/OcrThreadLoop.h"

#include <chrono>
#include <string>

#include "automation/TextFormat.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace zelvo {
namespace {

using automation_detail::CurrentExceptionMessage;
using automation_detail::FormatFixed;

double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Now() - t).count();
}

}  // namespace

void RunOcrThreadLoop(const OcrLoopParts& parts, const std::atomic<bool>& stopRequested) {
  LogLine("[OCR线程] 启动");
  const int interval = parts.Interval;
  // Widened to 64 bits before the doubling so a large interval can't overflow; 500 ms gives a
  // limit of 1000 ms.
  const std::int64_t limit = 2 * static_cast<std::int64_t>(interval);
  bool captured = false;  // no capture yet: the first one is due at once
  Clock::time_point lastStart{};

  while (!stopRequested.load()) {
    std::optional<Frame> frame;
    try {
      // The pace runs from start to start: with 500 ms and a pass of 300 ms, the rest is slept in
      // 50 ms slices, so a stop request is noticed soon.
      if (captured && MsSince(lastStart) < static_cast<double>(interval)) {
        SleepMs(50);
        continue;
      }
      const Clock::time_point passStart = Now();
      // Set before the capture, so a capture that throws still waits out the interval instead of
      // being retried at once.
      lastStart = passStart;
      captured = true;

      Clock::time_point t = Now();
      if (parts.Capture) frame = parts.Capture();
      const double captureMs = MsSince(t);

      if (frame && parts.Recognizer) {
        t = Now();
        OcrResultPtr result = parts.Recognizer->Recognize(*frame);
        const double recognizeMs = MsSince(t);

        if (result) {
          t = Now();
          if (parts.Store) parts.Store(result);
          const double lockMs = MsSince(t);

          t = Now();
          if (parts.Callback) {
            try {
              parts.Callback(result);
            } catch (...) {
              LogLine("[OCR线程] 回调错误: " + CurrentExceptionMessage());
            }
          }
          const double callbackMs = MsSince(t);

          const double totalMs = MsSince(passStart);
          if (totalMs > static_cast<double>(limit)) {
            LogLine("[OCR线程] 性能警告: 总耗时 " + FormatFixed(totalMs, 0) + "ms > " + std::to_string(limit) + "ms");
            LogLine("  - 截图: " + FormatFixed(captureMs, 1) + "ms");
            LogLine("  - 识别: " + FormatFixed(recognizeMs, 1) + "ms");
            LogLine("  - 锁定: " + FormatFixed(lockMs, 1) + "ms");
            LogLine("  - 回调: " + FormatFixed(callbackMs, 1) + "ms");
          }
        }
      }
    } catch (...) {
      frame.reset();
      LogLine("[OCR线程] 错误: " + CurrentExceptionMessage());
      SleepMs(100);
    }
    frame.reset();
    SleepMs(50);
  }
  LogLine("[OCR线程] 停止");
}

}  // namespace zelvo
