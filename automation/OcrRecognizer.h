#pragma once
// The run's door into text recognition. The run owns one recogniser, made by a factory when
// it starts; the real one wraps OcrEngine (automation/OcrEngineRecognizer.h, only where the
// OCR engine is built), tests put in recognisers that return scripted results.

#include <functional>
#include <memory>

#include "ocr/OcrEngine.h"
#include "platform/frame.h"

namespace zelvo {

// A stored recognition result is never changed: every holder shares the same object and a
// replaced result stays valid for whoever still holds it.
using OcrResultPtr = std::shared_ptr<const OcrEngine::OcrResult>;

class IOcrRecognizer {
 public:
  virtual ~IOcrRecognizer() = default;
  // Loads the models. Throws on failure; the error's message is logged.
  virtual void Initialize() = 0;
  // One recognition of one frame; null when it gives no result.
  virtual OcrResultPtr Recognize(const Frame& frame) = 0;
  // Releases the engine. Called at most once, never while a recognition runs.
  virtual void Release() = 0;
};

// Makes the run's recogniser (not yet initialised).
using OcrRecognizerFactory = std::function<std::unique_ptr<IOcrRecognizer>()>;

}  // namespace zelvo
