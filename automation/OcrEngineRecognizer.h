#pragma once
// The real recogniser: OcrEngine with the embedded models (library zelvo_automation_ocr,
// built only where the OCR engine is).

#include <memory>

#include "automation/OcrRecognizer.h"

namespace zelvo {

// A new OcrEngine asking for the GPU, with the default pipeline options; Initialize loads
// the embedded models with 16 threads.
std::unique_ptr<IOcrRecognizer> CreateOcrEngineRecognizer();

}  // namespace zelvo
