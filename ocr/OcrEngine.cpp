#include "ocr/OcrEngine.h"

#include <stdexcept>

#include "platform/clock.h"
#include "platform/log.h"

namespace zelvo {

class OcrPipeline {};

OcrEngine::OcrResult::OcrResult() : Id(Guid::NewGuid()), Timestamp(GetClock().WallNow()) {}

OcrEngine::OcrEngine(bool useGpu) : OcrEngine(useGpu, OcrPipelineOptions::Default()) {}

OcrEngine::OcrEngine(bool useGpu, const OcrPipelineOptions& options) : options_(options), useGpu_(useGpu) {}

OcrEngine::~OcrEngine() { Dispose(); }

void OcrEngine::Initialize(const std::optional<std::string>&, const std::optional<std::string>&,
                           const std::optional<std::string>&, const std::optional<std::string>&, int) {
  throw std::runtime_error("OCR engine not built yet");
}

bool OcrEngine::IsInitialized() const { return pipeline_ != nullptr; }

OcrEngine::OcrResult OcrEngine::Recognize(const Frame& bitmap) { return Recognize(&bitmap); }

OcrEngine::OcrResult OcrEngine::Recognize(const Frame*) {
  if (!pipeline_) throw std::logic_error("OCR 引擎未初始化，请先调用 Initialize()");
  return OcrResult();
}

void OcrEngine::Dispose() {
  if (disposed_) return;
  pipeline_.reset();
  disposed_ = true;
}

PointF OcrEngine::CalculateCenter(const std::vector<PointI>& points) {
  float sx = 0.0f, sy = 0.0f;
  for (const PointI& p : points) {
    sx += static_cast<float>(p.X);
    sy += static_cast<float>(p.Y);
  }
  const float n = static_cast<float>(points.size());
  return PointF{sx / n, sy / n};
}

std::vector<PointF> OcrEngine::ConvertPoints(const std::vector<PointI>& points) {
  std::vector<PointF> out;
  out.reserve(points.size());
  for (const PointI& p : points) out.push_back(PointF{static_cast<float>(p.X), static_cast<float>(p.Y)});
  return out;
}

}  // namespace zelvo
