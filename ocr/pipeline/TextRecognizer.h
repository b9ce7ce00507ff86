#pragma once
// Reads the text of line crops with the CTC recognition model and the dictionary's keys.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "ocr/pipeline/ModelSession.h"
#include "ocr/pipeline/OcrRecords.h"

namespace zelvo {

class TextRecognizer {
 public:
  std::array<float, 3> ChannelMean{127.5f, 127.5f, 127.5f};
  std::array<float, 3> ChannelScale{1.0f / 127.5f, 1.0f / 127.5f, 1.0f / 127.5f};
  // Key 0 "#" is the CTC blank; then the dictionary's lines; last " ".
  std::vector<std::string> Keys;

  TextRecognizer() = default;
  TextRecognizer(const TextRecognizer&) = delete;
  TextRecognizer& operator=(const TextRecognizer&) = delete;

  // Throws FileNotFoundError for a missing model ("Recognizer model file does not exist:
  // '<path>'.") before a missing dictionary ("Recognizer keys file does not exist: ...").
  void InitModel(const std::string& modelPath, const std::string& keysPath, int numThread, bool useGpu);
  // Throws when the dictionary's key count differs from the model's class count.
  void InitModel(std::span<const std::uint8_t> model, std::string_view keysText, int numThread, bool useGpu);
  bool IsLoaded() const { return session_.IsLoaded(); }

  static std::vector<std::string> InitKeys(std::string_view keysText);

  std::vector<TextLine> GetTextLines(const std::vector<cv::Mat>& crops);
  TextLine GetTextLine(const cv::Mat& crop);
  // Greedy CTC decoding of steps x classes values; throws std::out_of_range when there are
  // fewer values.
  TextLine ScoreToTextLine(std::span<const float> values, int64_t steps, int64_t classes) const;
  static TextLine ScoreToTextLine(std::span<const float> values, int64_t steps, int64_t classes,
                                  const std::vector<std::string>& keys);
  // The model input width of a crop: its width scaled to a height of 48.
  static int InputWidth(int cropWidth, int cropHeight);

  void Dispose() { session_.Reset(); }

 private:
  ModelSession session_;
  std::vector<float> tensor_;
};

}  // namespace zelvo
