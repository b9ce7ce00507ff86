/*
 * Adapts OcrEngine to the IOcrRecognizer interface behind a factory, so callers see neither the
 * class nor its engine options.
 */
#include "automation/OcrEngineRecognizer.h"

#include <optional>

namespace zelvo {
namespace {

class OcrEngineRecognizer final : public IOcrRecognizer {
 public:
  OcrEngineRecognizer() : engine_(true) {}

  void Initialize() override { engine_.Initialize(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 16); }

  OcrResultPtr Recognize(const Frame& frame) override {
    // Wrapped in a new shared object, so the result is never null here; an engine error reaches
    // the caller.
    return std::make_shared<const OcrEngine::OcrResult>(engine_.Recognize(frame));
  }

  void Release() override { engine_.Dispose(); }

 private:
  OcrEngine engine_;
};

}  // namespace

std::unique_ptr<IOcrRecognizer> CreateOcrEngineRecognizer() { return std::make_unique<OcrEngineRecognizer>(); }

}  // namespace zelvo
