#pragma once
// Text detection: runs the DB detection model on a bitmap and turns its text-probability
// map into four-cornered boxes with scores.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "ocr/OcrTypes.h"
#include "ocr/pipeline/ModelSession.h"
#include "ocr/pipeline/OcrRecords.h"
#include "ocr/pipeline/PContour.h"

namespace zelvo {

class TextDetector {
 public:
  std::array<float, 3> ChannelMean{123.675f, 116.28f, 103.53f};
  std::array<float, 3> ChannelScale{0.017124753f, 0.017507002f, 0.017429195f};

  TextDetector() = default;
  TextDetector(const TextDetector&) = delete;
  TextDetector& operator=(const TextDetector&) = delete;

  // Throws FileNotFoundError "Detector model file does not exist: '<path>'.".
  void InitModel(const std::string& path, int numThread, bool useGpu);
  void InitModel(std::span<const std::uint8_t> model, int numThread, bool useGpu);
  bool IsLoaded() const { return session_.IsLoaded(); }
  const std::string& InputName() const { return session_.InputName(); }

  // Boxes in pixels of `src`, in contour order; none when there is no session or the run
  // or its post-processing fails. Resizing and normalisation failures are thrown.
  std::optional<std::vector<TextBox>> GetTextBoxes(const cv::Mat& src, const ScaleParam& scale, float boxScoreThresh,
                                                   float boxThresh, float unClipRatio);

  // The DB post-processing of a rows x cols probability map; none when the map is unusable
  // (too few values, a value that does not make a byte).
  static std::optional<std::vector<TextBox>> PostProcess(std::span<const float> probabilities, int rows, int cols,
                                                         const ScaleParam& scale, float boxScoreThresh,
                                                         float boxThresh, float unClipRatio);

  // The simplified outer borders of a dilated 8-bit binary map.
  static std::vector<std::vector<PointF>> FindContours(const cv::Mat& dilated);
  // Corners top-left, top-right, bottom-right, bottom-left and the shorter side. Throws
  // for points whose rectangle is degenerate.
  static std::pair<std::array<PointF, 4>, float> GetMiniBox(std::span<const PointF> points);
  static int CompareByX(PointF a, PointF b);
  // Mean byte inside the polygon / 255; 0 on any failure.
  static double GetScore(std::span<const PointF> contour, const cv::Mat& image);
  static std::optional<std::vector<PointF>> Unclip(std::span<const PointF> box, float unClipRatio);
  static float SignedPolygonArea(std::span<const PointF> points);
  static double LengthOfPoints(std::span<const PointF> points);

  void Dispose() { session_.Reset(); }

 private:
  ModelSession session_;
  std::vector<float> tensor_;
};

}  // namespace zelvo
