/*
 * Finds text boxes in a picture from a per-pixel probability map. GetTextBoxes resizes and
 * normalises the picture into the shared tensor_ buffer, runs the model and hands the map to
 * PostProcess. There the map is thresholded and dilated, outer contours are traced, and each
 * contour passes through a minimal rectangle, a score, an outward offset and a second rectangle
 * before its corners are scaled back to the source picture. A model must be loaded first, and
 * because of the shared buffer one object serves one detection at a time.
 */
#include "ocr/pipeline/TextDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include <clipper.hpp>
#include <opencv2/imgproc.hpp>

#include "ocr/pipeline/FileUtil.h"
#include "ocr/pipeline/GeometryExtensions.h"
#include "ocr/pipeline/OcrUtils.h"

namespace zelvo {

void TextDetector::InitModel(const std::string& path, int numThread, bool useGpu) {
  if (!RegularFileExists(path)) throw FileNotFoundError("Detector model file does not exist: '" + path + "'.");
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  InitModel(bytes, numThread, useGpu);
}

void TextDetector::InitModel(std::span<const std::uint8_t> model, int numThread, bool useGpu) {
  session_.Load(model, numThread, useGpu, "[TextDetector] ");
}

// An empty optional means that detection did not take place or failed; an empty vector means that
// it ran and found no box. Errors from resizing and normalising are thrown to the caller, as they
// occur before the try block.
std::optional<std::vector<TextBox>> TextDetector::GetTextBoxes(const cv::Mat& src, const ScaleParam& scale,
                                                               float boxScoreThresh, float boxThresh,
                                                               float unClipRatio) {
  if (!session_.IsLoaded() || session_.InputName().empty()) return std::nullopt;
  {
    const cv::Mat resized = OcrUtils::ResizeHighQuality(src, scale.DstWidth, scale.DstHeight);
    OcrUtils::SubtractMeanNormalize(resized, ChannelMean, ChannelScale, tensor_);
  }
  try {
    // Batch, channels, height, width: height comes before width here, the reverse of the resize
    // call.
    const int64_t shape[4] = {1, 3, scale.DstHeight, scale.DstWidth};
    const ModelSession::Output out = session_.Run(tensor_.data(), tensor_.size(), shape);
    return PostProcess(std::span<const float>(out.Data, out.Count), scale.DstHeight, scale.DstWidth, scale,
                       boxScoreThresh, boxThresh, unClipRatio);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::vector<TextBox>> TextDetector::PostProcess(std::span<const float> probabilities, int rows, int cols,
                                                              const ScaleParam& scale, float boxScoreThresh,
                                                              float boxThresh, float unClipRatio) {
  if (rows <= 0 || cols <= 0) return std::nullopt;
  const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(cols);
  if (probabilities.size() < count) return std::nullopt;

  cv::Mat byteMap(rows, cols, CV_8UC1);
  cv::Mat binary(rows, cols, CV_8UC1);
  for (int r = 0; r < rows; ++r) {
    const float* p = probabilities.data() + static_cast<size_t>(r) * static_cast<size_t>(cols);
    std::uint8_t* bytes = byteMap.ptr<std::uint8_t>(r);
    std::uint8_t* bin = binary.ptr<std::uint8_t>(r);
    for (int c = 0; c < cols; ++c) {
      const float v = std::nearbyint(p[c] * 255.0f);  // ties to even
      // Written as a negated range test so that NaN fails it too. One bad value rejects the whole
      // map: 1.01 * 255 rounds to 258 and is refused, while 1.001 * 255 rounds to 255 and passes.
      if (!(v >= 0.0f && v <= 255.0f)) return std::nullopt;
      bytes[c] = static_cast<std::uint8_t>(v);
      // Compares the unrounded probability. The 0/1 values survive the dilation below, and the
      // border tracing relies on them.
      bin[c] = p[c] > boxThresh ? 1 : 0;
    }
  }

  cv::Mat dilated;
  cv::dilate(binary, dilated, cv::Mat::ones(3, 3, CV_8UC1), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
             cv::Scalar::all(0));

  std::vector<TextBox> boxes;
  for (const std::vector<PointF>& contour : FindContours(dilated)) {
    // Two points or fewer enclose no area, as with the single point of an isolated pixel.
    if (contour.size() <= 2) continue;
    try {
      const auto [box, side] = GetMiniBox(contour);
      // Measured in pixels of the map, before scaling. The negated test also drops a NaN side.
      if (!(side >= 3.0f)) continue;
      // The contour comes from the dilated map but the score from the undilated probabilities, so
      // the added rim usually lowers the mean.
      const double score = GetScore(contour, byteMap);
      if (!(score >= static_cast<double>(boxScoreThresh))) continue;
      const std::optional<std::vector<PointF>> polygon = Unclip(box, unClipRatio);
      if (!polygon) continue;
      const auto [box2, side2] = GetMiniBox(*polygon);
      if (!(side2 >= 5.0f)) continue;

      TextBox out;
      out.Points.reserve(4);
      for (const PointF& corner : box2) {
        // Dividing undoes the resize: with ScaleWidth 0.5, x = 100 in the map becomes 200 in the
        // source. The upper limit is the width itself, so a corner may lie one past the last pixel
        // column.
        const int x = std::clamp(SaturatingTruncate(corner.X / scale.ScaleWidth), 0, scale.SrcWidth);
        const int y = std::clamp(SaturatingTruncate(corner.Y / scale.ScaleHeight), 0, scale.SrcHeight);
        out.Points.push_back(PointI{x, y});
      }
      out.Score = static_cast<float>(score);
      boxes.push_back(std::move(out));
    } catch (const std::exception&) {
      // A degenerate contour (its points on one line) drops only itself.
    }
  }
  return boxes;
}

std::vector<std::vector<PointF>> TextDetector::FindContours(const cv::Mat& dilated) {
  const int rows = dilated.rows, cols = dilated.cols;
  std::vector<int32_t> image(static_cast<size_t>(rows) * static_cast<size_t>(cols));
  for (int r = 0; r < rows; ++r) {
    const std::uint8_t* src = dilated.ptr<std::uint8_t>(r);
    int32_t* dst = image.data() + static_cast<size_t>(r) * static_cast<size_t>(cols);
    for (int c = 0; c < cols; ++c) dst[c] = src[c];
  }
  std::vector<std::vector<PointF>> out;
  // Width comes first in this call, hence cols before rows. The copy in image is overwritten with
  // labels, while the caller's bitmap stays unchanged.
  for (const Contour& contour : PContour::FindContours(image, cols, rows)) {
    if (contour.IsHole) continue;
    out.push_back(PContour::ApproxPolyDP(contour.GetSpan(), 1.0f));
  }
  return out;
}

int TextDetector::CompareByX(PointF a, PointF b) {
  if (a.X > b.X) return 1;
  if (a.X == b.X) return 0;
  return -1;
}

// Returns the corners as top left, top right, bottom right, bottom left, plus the shorter side.
// Sorting by X separates the left pair from the right pair, and within a pair the smaller Y is the
// top. The diamond (5, 0), (10, 5), (5, 10), (0, 5) comes back in just that order.
std::pair<std::array<PointF, 4>, float> TextDetector::GetMiniBox(std::span<const PointF> points) {
  const std::vector<PointF> rect = GeometryExtensions::MinimumAreaRectangle(points);
  float a = 0.0f, b = 0.0f;
  GeometryExtensions::GetSize(rect, a, b);
  const float side = std::min(a, b);

  std::array<PointF, 4> r{rect[0], rect[1], rect[2], rect[3]};
  std::stable_sort(r.begin(), r.end(), [](PointF p, PointF q) { return CompareByX(p, q) < 0; });
  PointF tl, tr, br, bl;
  if (r[1].Y > r[0].Y) {
    tl = r[0];
    bl = r[1];
  } else {
    tl = r[1];
    bl = r[0];
  }
  if (r[3].Y > r[2].Y) {
    tr = r[2];
    br = r[3];
  } else {
    tr = r[3];
    br = r[2];
  }
  return {{tl, tr, br, bl}, side};
}

// Mean probability, 0 to 1, of the map pixels inside the contour. Failures count as score 0 and
// are not thrown, so the caller's threshold decides about them.
double TextDetector::GetScore(std::span<const PointF> contour, const cv::Mat& image) {
  try {
    if (contour.empty() || image.type() != CV_8UC1) return 0.0;
    auto toShort = [](float v) {
      return static_cast<std::int16_t>(std::clamp(SaturatingTruncate(v), -32768, 32767));
    };
    std::int16_t xmin = 9999, ymin = 9999, xmax = 0, ymax = 0;
    for (const PointF& p : contour) {
      if (p.X < static_cast<float>(xmin)) xmin = toShort(p.X);
      if (p.X > static_cast<float>(xmax)) xmax = toShort(p.X);
      if (p.Y < static_cast<float>(ymin)) ymin = toShort(p.Y);
      if (p.Y > static_cast<float>(ymax)) ymax = toShort(p.Y);
    }
    // Both ends belong to the box, hence + 1: columns 3 to 7 make a width of 5.
    const int w = xmax - xmin + 1, h = ymax - ymin + 1;
    if (w <= 0 || h <= 0 || xmin < 0 || ymin < 0 || xmin + w > image.cols || ymin + h > image.rows) return 0.0;
    const cv::Mat cut = image(cv::Rect(xmin, ymin, w, h));

    cv::Mat mask = cv::Mat::zeros(h, w, CV_8UC1);
    std::vector<PointF> moved(contour.begin(), contour.end());
    for (PointF& p : moved) {
      // The mask covers the bounding box alone, so the contour moves to its origin and mask and
      // cut line up pixel by pixel.
      p.X -= static_cast<float>(xmin);
      p.Y -= static_cast<float>(ymin);
    }
    OcrUtils::FillPolygon(mask, moved, 255);

    double sum = 0.0;
    size_t count = 0;
    for (int r = 0; r < h; ++r) {
      const std::uint8_t* m = mask.ptr<std::uint8_t>(r);
      const std::uint8_t* v = cut.ptr<std::uint8_t>(r);
      for (int c = 0; c < w; ++c) {
        if (m[c] != 0) {
          sum += v[c];
          ++count;
        }
      }
    }
    // Bytes 255 and 51 under the mask give 306 / 2 / 255 = 0.6.
    return count == 0 ? 0.0 : sum / static_cast<double>(count) / 255.0;
  } catch (...) {
    return 0.0;
  }
}

std::optional<std::vector<PointF>> TextDetector::Unclip(std::span<const PointF> box, float unClipRatio) {
  const std::vector<PointF> rect = GeometryExtensions::MinimumAreaRectangle(box);
  float a = 0.0f, b = 0.0f;
  GeometryExtensions::GetSize(rect, a, b);
  if (a < 1.001f && b < 1.001f) return std::nullopt;

  ClipperLib::Path path;
  path.reserve(box.size());
  for (const PointF& p : box)
    path.emplace_back(static_cast<ClipperLib::cInt>(std::llround(p.X)), static_cast<ClipperLib::cInt>(std::llround(p.Y)));
  const float area = std::fabs(SignedPolygonArea(box)) * unClipRatio;
  // The offset grows with area over perimeter, so thick boxes gain more than thin ones. A 100 x 20
  // box with ratio 1.5 gives 2000 * 1.5 / 240 = 12.5 pixels on each side.
  const double distance = static_cast<double>(area) / LengthOfPoints(box);

  ClipperLib::ClipperOffset offset(2.0, 0.0);
  // Round joins turn the corners into arcs, so the result has many points; the caller fits a
  // rectangle to it again.
  offset.AddPath(path, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  ClipperLib::Paths solution;
  offset.Execute(solution, distance);
  if (solution.empty()) return std::nullopt;

  std::vector<PointF> out;
  out.reserve(solution[0].size());
  for (const ClipperLib::IntPoint& p : solution[0])
    out.push_back(PointF{static_cast<float>(static_cast<int32_t>(p.X)), static_cast<float>(static_cast<int32_t>(p.Y))});
  return out;
}

float TextDetector::SignedPolygonArea(std::span<const PointF> p) {
  const size_t n = p.size();
  if (n == 0) return 0.0f;
  float area = 0.0f;
  // Signed trapezoid between the edge and the X axis. With Y pointing down, corners listed
  // clockwise on the screen give a negative sum, which is why Unclip takes the absolute value.
  for (size_t i = 0; i + 1 < n; ++i) area += (p[i + 1].X - p[i].X) * (p[i + 1].Y + p[i].Y) * 0.5f;
  area += (p[0].X - p[n - 1].X) * (p[0].Y + p[n - 1].Y) * 0.5f;
  return area;
}

double TextDetector::LengthOfPoints(std::span<const PointF> p) {
  const size_t n = p.size();
  if (n == 0) return 0.0;
  double length = 0.0;
  for (size_t i = 0; i < n; ++i) {
    // The modulo adds the closing edge from the last point to the first.
    const PointF a = p[i], b = p[(i + 1) % n];
    const double dx = static_cast<double>(b.X) - a.X, dy = static_cast<double>(b.Y) - a.Y;
    length += std::sqrt(dx * dx + dy * dy);
  }
  return length;
}

}  // namespace zelvo
