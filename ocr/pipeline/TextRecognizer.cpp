/*
 * Scales a line crop to a height of 48, normalises it into a float tensor, runs the model and
 * decodes the class scores of each time step into characters. Loading has to come first, because a
 * class index only has meaning as a position in Keys, and the two are checked against each other
 * before Keys is replaced. The tensor buffer is a member refilled by each recognition, so
 * overlapping calls on one instance would overwrite each other's input.
 */
#include "ocr/pipeline/TextRecognizer.h"

#include <stdexcept>

#include "ocr/pipeline/FileUtil.h"
#include "ocr/pipeline/OcrUtils.h"
#include "platform/clock.h"

namespace zelvo {

void TextRecognizer::InitModel(const std::string& modelPath, const std::string& keysPath, int numThread,
                               bool useGpu) {
  if (!RegularFileExists(modelPath))
    throw FileNotFoundError("Recognizer model file does not exist: '" + modelPath + "'.");
  if (!RegularFileExists(keysPath)) throw FileNotFoundError("Recognizer keys file does not exist: '" + keysPath + "'.");
  const std::vector<std::uint8_t> bytes = ReadFileBytes(modelPath);
  const std::string keys = ReadUtf8Text(keysPath);
  InitModel(bytes, keys, numThread, useGpu);
}

void TextRecognizer::InitModel(std::span<const std::uint8_t> model, std::string_view keysText, int numThread,
                               bool useGpu) {
  session_.Load(model, numThread, useGpu, "[TextRecognizer] ");
  std::vector<std::string> keys = InitKeys(keysText);
  const std::vector<int64_t> shape = session_.FirstOutputShape();
  // An empty shape or a last dimension of zero or less gives no class count to compare, so the
  // check is skipped. On a mismatch the session is reset before the throw, so the new model is not
  // left paired with keys that do not fit it.
  if (!shape.empty() && shape.back() > 0 && static_cast<size_t>(shape.back()) != keys.size()) {
    session_.Reset();
    throw std::runtime_error("Recognizer keys do not match the model: the dictionary gives " +
                             std::to_string(keys.size()) + " keys, the model has " + std::to_string(shape.back()) +
                             " classes.");
  }
  Keys = std::move(keys);
}

// A key's position is its class index, so a blank line in the middle is kept as an empty key,
// while a final line break adds none. For example "a\r\nb\n" gives "#", "a", "b", " ".
std::vector<std::string> TextRecognizer::InitKeys(std::string_view text) {
  std::vector<std::string> keys{"#"};
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = pos;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    keys.emplace_back(text.substr(pos, end - pos));
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
      pos = end + 2;
    else
      pos = end + 1;
  }
  keys.emplace_back(" ");
  return keys;
}

std::vector<TextLine> TextRecognizer::GetTextLines(const std::vector<cv::Mat>& crops) {
  std::vector<TextLine> lines;
  lines.reserve(crops.size());
  for (const cv::Mat& crop : crops) lines.push_back(GetTextLine(crop));
  return lines;
}

// A crop 200 wide and 24 high has a factor of 2, so its input width is 400.
int TextRecognizer::InputWidth(int cropWidth, int cropHeight) {
  const float factor = 48.0f / static_cast<float>(cropHeight);
  return SaturatingTruncate(static_cast<float>(cropWidth) * factor);
}

TextLine TextRecognizer::GetTextLine(const cv::Mat& crop) {
  const auto start = Now();
  const int width = InputWidth(crop.cols, crop.rows);
  {
    const cv::Mat resized = OcrUtils::ResizeHighQuality(crop, width, 48);
    OcrUtils::SubtractMeanNormalize(resized, ChannelMean, ChannelScale, tensor_);
  }
  // A failed run, an unexpected shape or a decoding error ends as an empty line that still carries
  // its time, so one bad crop does not stop the batch. Resizing and normalising stand outside the
  // try, and their exceptions reach the caller.
  try {
    const int64_t shape[4] = {1, 3, 48, width};
    const ModelSession::Output out = session_.Run(tensor_.data(), tensor_.size(), shape);
    if (out.Shape.size() < 3) throw std::runtime_error("The recognition output has fewer than three dimensions.");
    TextLine line = ScoreToTextLine(std::span<const float>(out.Data, out.Count), out.Shape[1], out.Shape[2]);
    line.Time = static_cast<float>(ElapsedMs(start));
    return line;
  } catch (...) {
    TextLine line;
    line.Time = static_cast<float>(ElapsedMs(start));
    return line;
  }
}

TextLine TextRecognizer::ScoreToTextLine(std::span<const float> values, int64_t steps, int64_t classes) const {
  return ScoreToTextLine(values, steps, classes, Keys);
}

TextLine TextRecognizer::ScoreToTextLine(std::span<const float> v, int64_t steps, int64_t classes,
                                         const std::vector<std::string>& keys) {
  // Dividing the value count by classes avoids the overflow that steps * classes could cause.
  if (steps < 0 || classes < 0 || (classes > 0 && static_cast<uint64_t>(steps) > v.size() / static_cast<uint64_t>(classes)))
    throw std::out_of_range("The output holds fewer values than steps x classes.");
  std::vector<std::string> chars;
  std::vector<float> scores;
  int64_t previous = 0;
  for (int64_t t = 0; t < steps; ++t) {
    const float* row = v.data() + t * classes;
    int64_t best = 0;
    float bestValue = -1000.0f;
    for (int64_t j = 0; j < classes; ++j) {
      if (row[j] > bestValue) {
        bestValue = row[j];
        best = j;
      }
    }
    // Repeats collapse only while they are adjacent: best indexes 5, 5, 0, 5 emit key 5 twice,
    // because the blank also updates previous.
    if (best > 0 && static_cast<uint64_t>(best) < keys.size() && (t == 0 || best != previous)) {
      chars.push_back(keys[static_cast<size_t>(best)]);
      scores.push_back(bestValue);
    }
    previous = best;
  }
  TextLine line;
  line.Chars = std::move(chars);
  line.CharScores = std::move(scores);
  return line;
}

}  // namespace zelvo
