#pragma once
// The body of the run's "OCR Thread": captures the game window at a fixed pace, recognises
// each frame, stores the result and hands it to the run's callback.

#include <atomic>
#include <functional>
#include <optional>

#include "automation/OcrRecognizer.h"
#include "platform/frame.h"

namespace zelvo {

struct OcrLoopParts {
  int Interval = 500;  // ms between capture starts
  std::function<std::optional<Frame>()> Capture;
  IOcrRecognizer* Recognizer = nullptr;  // null: nothing is recognised
  // Stores the result as the latest one (takes the run's lock).
  std::function<void(const OcrResultPtr&)> Store;
  // The run's callback; errors it throws are logged and the turn goes on.
  std::function<void(const OcrResultPtr&)> Callback;
};

// Runs until `stopRequested` is seen at the top of a turn. Never ends because of an error.
void RunOcrThreadLoop(const OcrLoopParts& parts, const std::atomic<bool>& stopRequested);

}  // namespace zelvo
