/*
 * Runs one recognition pass and turns its parts into blocks. Detect pads the frame and computes
 * the detector's scale, then DetectOnce finds boxes, cuts a crop for each, turns crops that are
 * upside down, reads them and hands everything to AssembleBlocks. Crops, angles and lines run in
 * parallel by position, while a separate index leads from a crop back to its box. InitModels has
 * to come before the first pass.
 */
#include "ocr/pipeline/OcrPipeline.h"

#include <algorithm>
#include <cmath>

#include "ocr/pipeline/OcrUtils.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace zelvo {

// The longer side gets the target length and the other follows in proportion, cut to an integer.
// For 2020 x 1180 and target 1124 that is 1124 x 656, then 1088 x 608 after rounding.
ScaleParam ScaleParam::GetScaleParam(int width, int height, int targetSize) {
  ScaleParam s;
  s.SrcWidth = width;
  s.SrcHeight = height;
  const float target = static_cast<float>(targetSize);
  if (width > height) {
    s.DstWidth = targetSize;
    s.DstHeight = static_cast<int>(target / static_cast<float>(width) * static_cast<float>(height));
  } else {
    s.DstHeight = targetSize;
    s.DstWidth = static_cast<int>(target / static_cast<float>(height) * static_cast<float>(width));
  }
  // A multiple of 32 stays; any other side above 32 goes one block below the multiple under it, so
  // 1124 gives (35 - 1) * 32 = 1088, and smaller results are raised to 32.
  auto round32 = [](int side) { return side % 32 == 0 ? side : std::max((side / 32 - 1) * 32, 32); };
  s.DstWidth = round32(s.DstWidth);
  s.DstHeight = round32(s.DstHeight);
  // Taken from the rounded sizes, so the two factors can differ slightly: 1088 / 2020 is about
  // 0.539 and 608 / 1180 about 0.515.
  s.ScaleWidth = static_cast<float>(s.DstWidth) / static_cast<float>(width);
  s.ScaleHeight = static_cast<float>(s.DstHeight) / static_cast<float>(height);
  return s;
}

// Nothing is rolled back here when a later component throws; those before it stay initialised.
void OcrPipeline::InitModels(const std::string& detPath, const std::string& clsPath, const std::string& recPath,
                             const std::string& keysPath, int numThread, bool useGpu) {
  detector_.InitModel(detPath, numThread, useGpu);
  classifier_.InitModel(clsPath, numThread, useGpu);
  recognizer_.InitModel(recPath, keysPath, numThread, useGpu);
}

void OcrPipeline::InitModels(std::span<const std::uint8_t> det, std::span<const std::uint8_t> cls,
                             std::span<const std::uint8_t> rec, std::string_view keysText, int numThread,
                             bool useGpu) {
  detector_.InitModel(det, numThread, useGpu);
  classifier_.InitModel(cls, numThread, useGpu);
  recognizer_.InitModel(rec, keysText, numThread, useGpu);
}

// With padding 50 and ImgResize 1024, a 1920 x 1080 frame gives GetScaleParam(2020, 1180, 1124). A
// frame whose longer side is below ImgResize keeps its own size as the target, so it is not
// enlarged.
ScaleParam OcrPipeline::DetectorScale(int width, int height, const OcrPipelineOptions& options) {
  const int maxSide = std::max(width, height);
  const int resize = (options.ImgResize > 0 && options.ImgResize <= maxSide) ? options.ImgResize : maxSide;
  const int p = options.Padding;
  const int border = p > 0 ? 2 * p : 0;
  return ScaleParam::GetScaleParam(width + border, height + border, resize + 2 * p);
}

OcrResult OcrPipeline::Detect(const cv::Mat& frame, const OcrPipelineOptions& options) {
  const int width = frame.cols, height = frame.rows;
  const int p = options.Padding;
  const FrameRect rect{p, p, width + p, height + p};
  // With p <= 0 this is the frame itself; otherwise a copy released when the pass ends.
  const cv::Mat padded = OcrUtils::MakePadding(frame, p);
  // Takes the unpadded size, because DetectorScale adds the borders itself; the padded size would
  // count them twice.
  const ScaleParam scale = DetectorScale(width, height, options);
  return DetectOnce(padded, rect, scale, options.BoxScoreThresh, options.BoxThresh, options.UnClipRatio,
                    options.DoAngle, options.MostAngle);
}

OcrResult OcrPipeline::DetectOnce(const cv::Mat& padded, FrameRect rect, const ScaleParam& scale,
                                  float boxScoreThresh, float boxThresh, float unClipRatio, bool doAngle,
                                  bool mostAngle) {
  if (padded.empty()) return OcrResult{};
  const auto start = Now();

  std::optional<std::vector<TextBox>> boxes =
      detector_.GetTextBoxes(padded, scale, boxScoreThresh, boxThresh, unClipRatio);
  const float dbNetTime = static_cast<float>(ElapsedMs(start));
  // Without boxes the result is a default one, so its times are 0 even though detection ran.
  if (!boxes || boxes->empty()) return OcrResult{};

  // Each crop keeps the index of the box it was cut from.
  std::vector<PartImage> parts;
  try {
    parts = OcrUtils::GetPartImages(padded, *boxes);
  } catch (const std::exception& e) {
    LogLine(std::string("[OcrPipeline] Error extracting part images: ") + e.what());
    return OcrResult{};
  }
  if (parts.empty()) return OcrResult{};

  std::vector<cv::Mat> crops;
  crops.reserve(parts.size());
  // Only the images are moved out; parts keeps its BoxIndex values, which are needed further down.
  for (PartImage& part : parts) crops.push_back(std::move(part.Image));

  // Turning has to happen before recognition, which reads the crops as they are. The second bound
  // allows for fewer angles than crops.
  const std::vector<Angle> angles = classifier_.GetAngles(crops, doAngle, mostAngle);
  for (size_t k = 0; k < crops.size() && k < angles.size(); ++k)
    if (angles[k].Index == 1) crops[k] = OcrUtils::BitmapRotateClockWise180(crops[k]);

  std::vector<TextLine> lines = recognizer_.GetTextLines(crops);
  crops.clear();

  std::vector<size_t> boxIndex;
  boxIndex.reserve(parts.size());
  for (const PartImage& part : parts) boxIndex.push_back(part.BoxIndex);
  OcrResult result = AssembleBlocks(*boxes, boxIndex, angles, lines, rect);
  result.DbNetTime = dbNetTime;
  // Includes the detection time, but not the padding, which Detect does before this clock starts.
  result.DetectTime = static_cast<float>(ElapsedMs(start));
  return result;
}

// Changes its inputs: box points are shifted in place and characters are moved out of the lines. A
// box index must therefore occur only once, or that box would be shifted twice; GetPartImages
// gives each index at most once.
OcrResult OcrPipeline::AssembleBlocks(std::vector<TextBox>& boxes, const std::vector<size_t>& boxIndex,
                                      const std::vector<Angle>& angles, std::vector<TextLine>& lines, FrameRect rect) {
  OcrResult result;
  result.TextBlocks.reserve(lines.size());
  for (size_t k = 0; k < lines.size() && k < boxIndex.size(); ++k) {
    if (boxIndex[k] >= boxes.size()) continue;
    TextBox& box = boxes[boxIndex[k]];
    for (PointI& point : box.Points) {
      // Moves from padded to frame pixels without clamping: with Left 50, a corner at X 45 becomes
      // -5.
      point.X -= rect.Left;
      point.Y -= rect.Top;
    }
    const Angle angle = k < angles.size() ? angles[k] : Angle{};
    TextLine& line = lines[k];
    TextBlock block;
    block.BoxPoints = box.Points;
    block.BoxScore = box.Score;
    block.AngleIndex = angle.Index;
    block.AngleScore = angle.Score;
    block.AngleTime = angle.Time;
    // A failed recognition still yields a block, with empty lists, so it adds an empty line to
    // StrRes.
    block.Chars = line.Chars ? std::move(*line.Chars) : std::vector<std::string>{};
    block.CharScores = line.CharScores ? std::move(*line.CharScores) : std::vector<float>{};
    block.LineTime = line.Time;
    block.BlockTime = line.Time + angle.Time;
    result.TextBlocks.push_back(std::move(block));
  }
  for (const TextBlock& block : result.TextBlocks) {
    for (const std::string& c : block.Chars) result.StrRes += c;
    result.StrRes += "\r\n";
  }
  return result;
}

// The destructor calls this too, so after an explicit call each component's Dispose runs a second
// time.
void OcrPipeline::Dispose() {
  classifier_.Dispose();
  recognizer_.Dispose();
  detector_.Dispose();
}

}  // namespace zelvo
