#pragma once
// Bitmap operations of the pipeline. Bitmaps are cv::Mat of type CV_8UC4 (bytes B, G, R,
// A) or CV_8UC1 (grey). Every operation that makes a bitmap returns a new one, except where
// stated (a subset shares its source's pixels).

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <opencv2/core.hpp>

#include "ocr/OcrTypes.h"
#include "ocr/pipeline/OcrRecords.h"

namespace zelvo {

// One crop with the index of the box it was cut from.
struct PartImage {
  size_t BoxIndex = 0;
  cv::Mat Image;
};

class OcrUtils {
 public:
  // [1, 3, H, W] floats: channel c of pixel (x, y) = (byte c - mean[c]) * scale[c]; a grey
  // byte feeds all three channels. Throws std::invalid_argument for other bitmap types and
  // std::out_of_range for fewer than three means or factors.
  static std::vector<float> SubtractMeanNormalize(const cv::Mat& bitmap, std::span<const float> mean,
                                                  std::span<const float> scale);
  static void SubtractMeanNormalize(const cv::Mat& bitmap, std::span<const float> mean, std::span<const float> scale,
                                    std::vector<float>& tensor);

  // A (W + 2p) x (H + 2p) bitmap filled with opaque white, the source at (p, p); the source
  // itself (sharing its pixels) when p <= 0.
  static cv::Mat MakePadding(const cv::Mat& bitmap, int padding);

  // One straightened crop per box that can be cut, in box order, each with its box's index.
  // Throws std::invalid_argument for an empty source.
  static std::vector<PartImage> GetPartImages(const cv::Mat& src, const std::vector<TextBox>& textBoxes);

  // The crop of one box (first four points). Throws on fewer than four points, an empty or
  // outside rectangle, or a crop that cannot be made.
  static cv::Mat GetRotateCropImage(const cv::Mat& src, const std::vector<PointI>& points);

  // The inverse of the projective map that carries (0, 0), (w, 0), (w, h), (0, h) to p0..p3:
  // drawing through it lands the quadrilateral on the w x h rectangle. Row major, last
  // element 1; the identity when the map cannot be inverted.
  static std::array<float, 9> GetPerspectiveTransform(PointF p0, PointF p1, PointF p2, PointF p3, float width,
                                                      float height);

  // A width x height bitmap of `src` drawn through the matrix m (source to result); result
  // pixels whose centre maps outside the source are cleared to 0 (every byte).
  static cv::Mat WarpPerspective(const cv::Mat& src, const std::array<float, 9>& m, int width, int height);

  // Pixel (x, y) of the result = pixel (W - 1 - x, H - 1 - y) of the source.
  static cv::Mat BitmapRotateClockWise180(const cv::Mat& src);
  // H x W result; pixel (x, y) = pixel (y, H - 1 - x) of the source.
  static cv::Mat BitmapRotateClockWise90(const cv::Mat& src);

  // High-quality resampling: area averaging when shrinking in both directions, bicubic
  // otherwise.
  static cv::Mat ResizeHighQuality(const cv::Mat& src, int width, int height);

  // Non-antialiased fill with the non-zero winding rule: a pixel is set when its centre
  // (x + 0.5, y + 0.5) lies inside the closed polygon; a centre exactly on an edge counts
  // when the edge is the left end of the covered span, not when it is the right end.
  static void FillPolygon(cv::Mat& mask, std::span<const PointF> polygon, std::uint8_t value);
};

}  // namespace zelvo
