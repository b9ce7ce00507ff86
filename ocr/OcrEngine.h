#pragma once
// The automation's only door into text recognition: one captured frame in, the recognised
// text regions out. This header is free of OpenCV and ONNX Runtime.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ocr/OcrTypes.h"
#include "ocr/pipeline/OcrPipelineOptions.h"
#include "platform/frame.h"
#include "platform/guid.h"

namespace zelvo {

// One recognised text.
struct OcrTextRegion {
  // The recognised characters joined without separator; may be empty.
  std::string Text;
  // Four corners in pixels of the recognised frame: top-left, top-right, bottom-right,
  // bottom-left. Whole numbers; not clamped to the frame (up to 50 pixels outside it).
  std::vector<PointF> Points;
  // The detector's box score, 0 to 1 (not a recognition probability).
  float Confidence = 0.0f;
  Guid Id = Guid::NewGuid();
  // Mean of Points; the point that clicks aim at.
  PointF Center;
};

class OcrPipeline;

class OcrEngine {
 public:
  using OcrTextRegion = zelvo::OcrTextRegion;

  // One recognition pass. An empty result has no regions and its own new Id.
  class OcrResult {
   public:
    OcrResult();
    std::vector<OcrTextRegion> Regions;  // in the detector's box order, never sorted
    Guid Id;                             // new for every result
    std::chrono::system_clock::time_point Timestamp;  // wall clock at construction
  };

  // Logs the engine line; the default options when none are given.
  explicit OcrEngine(bool useGpu);
  OcrEngine(bool useGpu, const OcrPipelineOptions& options);
  ~OcrEngine();  // disposes
  OcrEngine(const OcrEngine&) = delete;
  OcrEngine& operator=(const OcrEngine&) = delete;

  // Loads the three models and the dictionary, from the embedded files when all four are
  // present, else from the given paths (absent: the default files). Throws on failure;
  // the engine then stays uninitialised. A second call after a success does nothing.
  void Initialize(const std::optional<std::string>& detPath = std::nullopt,
                  const std::optional<std::string>& clsPath = std::nullopt,
                  const std::optional<std::string>& recPath = std::nullopt,
                  const std::optional<std::string>& keysPath = std::nullopt,
                  int numThread = 16);

  bool IsInitialized() const;

  // Recognises one frame (B, G, R, A, rows top-down). Never throws except when the engine
  // is not initialised (std::logic_error); any other failure gives an empty result.
  OcrResult Recognize(const Frame& bitmap);
  // As above; a null frame gives an empty result.
  OcrResult Recognize(const Frame* bitmap);

  // Releases the pipeline once.
  void Dispose();

  static PointF CalculateCenter(const std::vector<PointI>& points);
  static std::vector<PointF> ConvertPoints(const std::vector<PointI>& points);

  const OcrPipelineOptions& Options() const { return options_; }

 private:
  std::unique_ptr<OcrPipeline> pipeline_;
  OcrPipelineOptions options_;
  bool useGpu_ = false;
  bool disposed_ = false;
};

}  // namespace zelvo
