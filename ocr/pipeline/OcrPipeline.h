#pragma once
// One recognition pass over a frame: white padding, detection, one straightened crop per
// box, optional direction fix, recognition, and one block per box in the frame's pixels.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "ocr/pipeline/OcrPipelineOptions.h"
#include "ocr/pipeline/OcrRecords.h"
#include "ocr/pipeline/TextClassifier.h"
#include "ocr/pipeline/TextDetector.h"
#include "ocr/pipeline/TextRecognizer.h"

namespace zelvo {

// One recognised box.
struct TextBlock {
  std::vector<PointI> BoxPoints;  // in the frame's pixels
  float BoxScore = 0.0f;
  int AngleIndex = -1;
  float AngleScore = 0.0f;
  float AngleTime = 0.0f;
  std::vector<std::string> Chars;
  std::vector<float> CharScores;
  float LineTime = 0.0f;
  float BlockTime = 0.0f;  // LineTime + AngleTime
};

// The pipeline's result of one pass (not the facade's OcrEngine::OcrResult).
struct OcrResult {
  std::vector<TextBlock> TextBlocks;
  float DbNetTime = 0.0f;   // ms of the detection step
  float DetectTime = 0.0f;  // ms of the whole pass
  std::string StrRes;       // each block's characters followed by CR LF
};

class OcrPipeline {
 public:
  OcrPipeline() = default;
  ~OcrPipeline() { Dispose(); }
  OcrPipeline(const OcrPipeline&) = delete;
  OcrPipeline& operator=(const OcrPipeline&) = delete;

  // Loads detector, classifier and recogniser in this order; the first failure is thrown.
  void InitModels(const std::string& detPath, const std::string& clsPath, const std::string& recPath,
                  const std::string& keysPath, int numThread, bool useGpu);
  void InitModels(std::span<const std::uint8_t> det, std::span<const std::uint8_t> cls,
                  std::span<const std::uint8_t> rec, std::string_view keysText, int numThread, bool useGpu);

  // Recognises a frame (CV_8UC4 or CV_8UC1). The frame is only read.
  OcrResult Detect(const cv::Mat& frame, const OcrPipelineOptions& options);

  // The detector's scaling for a frame of width x height: the frame padded by `Padding` on
  // every side (unpadded when it is 0 or less), brought to its longer side capped at
  // `ImgResize` plus both borders.
  static ScaleParam DetectorScale(int width, int height, const OcrPipelineOptions& options);

  // The frame's rectangle inside the padded image.
  struct FrameRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
  };
  OcrResult DetectOnce(const cv::Mat& padded, FrameRect rect, const ScaleParam& scale, float boxScoreThresh,
                       float boxThresh, float unClipRatio, bool doAngle, bool mostAngle);

  // One block per line k, made from the box that crop k was cut from (boxIndex[k]), its
  // angle and its line; the box is moved by the rectangle's left and top.
  static OcrResult AssembleBlocks(std::vector<TextBox>& boxes, const std::vector<size_t>& boxIndex,
                                  const std::vector<Angle>& angles, std::vector<TextLine>& lines, FrameRect rect);

  // Releases the sessions: classifier, recogniser, detector.
  void Dispose();

  TextDetector& Detector() { return detector_; }
  TextClassifier& Classifier() { return classifier_; }
  TextRecognizer& Recognizer() { return recognizer_; }

 private:
  TextDetector detector_;
  TextClassifier classifier_;
  TextRecognizer recognizer_;
};

}  // namespace zelvo
