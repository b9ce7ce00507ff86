#pragma once
// Direction of text-line crops (upright or turned by 180 degrees).

#include <array>
#include <span>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ocr/pipeline/ModelSession.h"
#include "ocr/pipeline/OcrRecords.h"

namespace zelvo {

class TextClassifier {
 public:
  std::array<float, 3> ChannelMean{127.5f, 127.5f, 127.5f};
  std::array<float, 3> ChannelScale{1.0f / 127.5f, 1.0f / 127.5f, 1.0f / 127.5f};

  TextClassifier() = default;
  TextClassifier(const TextClassifier&) = delete;
  TextClassifier& operator=(const TextClassifier&) = delete;

  // Throws FileNotFoundError "Classifier model file does not exist: '<path>'.".
  void InitModel(const std::string& path, int numThread, bool useGpu);
  void InitModel(std::span<const std::uint8_t> model, int numThread, bool useGpu);
  bool IsLoaded() const { return session_.IsLoaded(); }

  // One angle per crop, in crop order; without doAngle every crop is "not classified".
  std::vector<Angle> GetAngles(const std::vector<cv::Mat>& crops, bool doAngle, bool mostAngle);
  Angle GetAngle(const cv::Mat& crop);
  // Throws std::out_of_range for fewer than `classCount` values.
  static Angle ScoreToAngle(std::span<const float> values, int classCount);
  // Gives every entry the majority direction: 1 when n x 0.5 <= the sum of the indices.
  static void ApplyMostAngle(std::vector<Angle>& angles);

  void Dispose() { session_.Reset(); }

 private:
  ModelSession session_;
  std::vector<float> tensor_;
};

}  // namespace zelvo
