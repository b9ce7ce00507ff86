/*
 * Decides for text-line crops which of two directions they have. GetAngles sends the crops one by
 * one through GetAngle, which resizes, normalises, runs the model and lets ScoreToAngle pick the
 * class; ApplyMostAngle can then replace the single results by a vote. A model must be loaded
 * through InitModel first. The calls share the tensor_ buffer, so one object must not classify on
 * two threads at once.
 */
#include "ocr/pipeline/TextClassifier.h"

#include <stdexcept>

#include "ocr/pipeline/FileUtil.h"
#include "ocr/pipeline/OcrUtils.h"
#include "platform/clock.h"

namespace zelvo {

void TextClassifier::InitModel(const std::string& path, int numThread, bool useGpu) {
  if (!RegularFileExists(path)) throw FileNotFoundError("Classifier model file does not exist: '" + path + "'.");
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  InitModel(bytes, numThread, useGpu);
}

void TextClassifier::InitModel(std::span<const std::uint8_t> model, int numThread, bool useGpu) {
  session_.Load(model, numThread, useGpu, "[TextClassifier] ");
}

std::vector<Angle> TextClassifier::GetAngles(const std::vector<cv::Mat>& crops, bool doAngle, bool mostAngle) {
  std::vector<Angle> angles(crops.size());
  if (!doAngle) {
    for (Angle& a : angles) a = Angle{-1, 0.0f, 0.0f};
    return angles;
  }
  for (size_t k = 0; k < crops.size(); ++k) angles[k] = GetAngle(crops[k]);
  if (mostAngle) ApplyMostAngle(angles);
  return angles;
}

void TextClassifier::ApplyMostAngle(std::vector<Angle>& angles) {
  int sum = 0;
  for (const Angle& a : angles) sum += a.Index;
  const float half = static_cast<float>(angles.size()) * 0.5f;
  // A tie goes to 1: four crops with sum 2 give 1, three with sum 1 give 0.
  const int index = static_cast<double>(half) <= static_cast<double>(sum) ? 1 : 0;
  for (Angle& a : angles) a.Index = index;
}

Angle TextClassifier::GetAngle(const cv::Mat& crop) {
  const auto start = Now();
  {
    const cv::Mat resized = OcrUtils::ResizeHighQuality(crop, 192, 48);
    OcrUtils::SubtractMeanNormalize(resized, ChannelMean, ChannelScale, tensor_);
  }
  // A failed run yields index 0 with score 0, so one crop cannot stop the batch, yet it still
  // votes for 0. Errors from the resizing above do reach the caller.
  try {
    const int64_t shape[4] = {1, 3, 48, 192};
    const ModelSession::Output out = session_.Run(tensor_.data(), tensor_.size(), shape);
    Angle angle = ScoreToAngle(std::span<const float>(out.Data, out.Count), 2);
    angle.Time = static_cast<float>(ElapsedMs(start));
    return angle;
  } catch (...) {
    return Angle{0, 0.0f, static_cast<float>(ElapsedMs(start))};
  }
}

Angle TextClassifier::ScoreToAngle(std::span<const float> values, int classCount) {
  if (classCount < 1 || values.size() < static_cast<size_t>(classCount))
    throw std::out_of_range("Index was outside the bounds of the array.");
  int index = 0;
  float best = values[0];
  for (int i = 1; i < classCount; ++i) {
    // Strict comparison: equal scores keep the lower index.
    if (values[i] > best) {
      best = values[i];
      index = i;
    }
  }
  return Angle{index, best, 0.0f};
}

}  // namespace zelvo
