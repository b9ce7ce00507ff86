/*
 * Pixel work around the models: padding a frame, cutting a straightened crop per text box,
 * normalising pixels into a float tensor, resizing, and filling polygons in a mask. For crops,
 * GetPartImages calls GetRotateCropImage for each box, which gets a matrix from
 * GetPerspectiveTransform and applies it with WarpPerspective. An identity matrix has a special
 * role on that path: it means the cut-out is used without warping. Some functions return a view of
 * their input's pixels rather than a copy, so callers should not write into results blindly.
 */
#include "ocr/pipeline/OcrUtils.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include <opencv2/core/check.hpp>
#include <opencv2/imgproc.hpp>

namespace zelvo {
namespace {

// (int) of a double with saturation: NaN gives 0.
int SaturatingInt(double v) {
  // Casting NaN or a value outside int's range is undefined in C++, so these cases are settled
  // before the cast.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// Inverse as adjugate over determinant. The three cofactors of the first row give the determinant
// and are reused as the first column of the result. On false, out may be untouched or partly
// unusable, so callers must check the return value.
template <typename T>
bool Invert3x3Of(const T m[9], T out[9]) {
  const T c00 = m[4] * m[8] - m[5] * m[7];
  const T c01 = m[5] * m[6] - m[3] * m[8];
  const T c02 = m[3] * m[7] - m[4] * m[6];
  const T det = m[0] * c00 + m[1] * c01 + m[2] * c02;
  if (det == T(0) || !std::isfinite(det)) return false;
  const T inv = T(1) / det;
  out[0] = c00 * inv;
  out[1] = (m[2] * m[7] - m[1] * m[8]) * inv;
  out[2] = (m[1] * m[5] - m[2] * m[4]) * inv;
  out[3] = c01 * inv;
  out[4] = (m[0] * m[8] - m[2] * m[6]) * inv;
  out[5] = (m[2] * m[3] - m[0] * m[5]) * inv;
  out[6] = c02 * inv;
  out[7] = (m[1] * m[6] - m[0] * m[7]) * inv;
  out[8] = (m[0] * m[4] - m[1] * m[3]) * inv;
  // A tiny determinant passes the test above but can still overflow its reciprocal; this catches
  // it.
  for (int i = 0; i < 9; ++i)
    if (!std::isfinite(out[i])) return false;
  return true;
}

bool Invert3x3(const double m[9], double out[9]) { return Invert3x3Of(m, out); }
bool Invert3x3(const float m[9], float out[9]) { return Invert3x3Of(m, out); }

bool IsIdentity(const std::array<float, 9>& m) {
  // The comparison is exact on purpose: a matrix that is only close to identity still goes through
  // the warp.
  static constexpr std::array<float, 9> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  return m == kIdentity;
}

}  // namespace

// Writes (value - mean) * scale into three consecutive planes instead of interleaved pixels. In a
// 4 x 2 image a plane has 8 values, so the pixel at x = 1, y = 1 lands at 5, 13 and 21. Channels
// keep their stored order, a fourth is ignored, and a grey value fills all three planes.
void OcrUtils::SubtractMeanNormalize(const cv::Mat& bitmap, std::span<const float> mean, std::span<const float> scale,
                                     std::vector<float>& tensor) {
  const int type = bitmap.type();
  if (type != CV_8UC4 && type != CV_8UC1)
    throw std::invalid_argument("This image needs to be 'Bgra8888' or 'Gray8', but got '" + cv::typeToString(type) +
                                "'.");
  if (mean.size() < 3 || scale.size() < 3) throw std::out_of_range("Index was outside the bounds of the array.");
  const int w = bitmap.cols, h = bitmap.rows;
  const size_t plane = static_cast<size_t>(w) * static_cast<size_t>(h);
  // The plane pointers are taken after this, since resizing may move the buffer. A caller that
  // passes the same vector again reuses its capacity.
  tensor.resize(plane * 3);
  float* c0 = tensor.data();
  float* c1 = c0 + plane;
  float* c2 = c1 + plane;
  const float m0 = mean[0], m1 = mean[1], m2 = mean[2];
  const float s0 = scale[0], s1 = scale[1], s2 = scale[2];
  for (int y = 0; y < h; ++y) {
    // Rows are addressed one by one because a Mat that is a view into a larger image has gaps
    // between its rows.
    const std::uint8_t* row = bitmap.ptr<std::uint8_t>(y);
    const size_t base = static_cast<size_t>(y) * static_cast<size_t>(w);
    if (type == CV_8UC4) {
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* px = row + 4 * x;
        c0[base + x] = (static_cast<float>(px[0]) - m0) * s0;
        c1[base + x] = (static_cast<float>(px[1]) - m1) * s1;
        c2[base + x] = (static_cast<float>(px[2]) - m2) * s2;
      }
    } else {
      for (int x = 0; x < w; ++x) {
        const float v = static_cast<float>(row[x]);
        c0[base + x] = (v - m0) * s0;
        c1[base + x] = (v - m1) * s1;
        c2[base + x] = (v - m2) * s2;
      }
    }
  }
}

std::vector<float> OcrUtils::SubtractMeanNormalize(const cv::Mat& bitmap, std::span<const float> mean,
                                                   std::span<const float> scale) {
  std::vector<float> tensor;
  SubtractMeanNormalize(bitmap, mean, scale, tensor);
  return tensor;
}

// Without padding the result shares its pixels with the input; otherwise it is a new image with
// all channels of the border at 255. Padding 50 turns 1920 x 1080 into 2020 x 1180.
cv::Mat OcrUtils::MakePadding(const cv::Mat& bitmap, int padding) {
  if (padding <= 0) return bitmap;
  cv::Mat out(bitmap.rows + 2 * padding, bitmap.cols + 2 * padding, bitmap.type(), cv::Scalar::all(255));
  bitmap.copyTo(out(cv::Rect(padding, padding, bitmap.cols, bitmap.rows)));
  return out;
}

// The result can be shorter than textBoxes, as boxes without points or with a failed crop are left
// out. Each part therefore carries its box's index, and callers must not match by position.
std::vector<PartImage> OcrUtils::GetPartImages(const cv::Mat& src, const std::vector<TextBox>& textBoxes) {
  if (src.empty()) throw std::invalid_argument("Source bitmap cannot be null (Parameter 'src')");
  std::vector<PartImage> parts;
  parts.reserve(textBoxes.size());
  for (size_t i = 0; i < textBoxes.size(); ++i) {
    const TextBox& box = textBoxes[i];
    if (box.Points.empty()) continue;
    try {
      parts.push_back(PartImage{i, GetRotateCropImage(src, box.Points)});
    } catch (const std::exception&) {
      // This box gets no crop; the others go on.
    }
  }
  return parts;
}

// Cuts the box's bounding rectangle, then warps the quadrilateral inside it to an upright
// rectangle. Needs corners in the order top-left, top-right, bottom-right, bottom-left. When
// neither warp nor rotation is needed, the result is a view into src.
cv::Mat OcrUtils::GetRotateCropImage(const cv::Mat& src, const std::vector<PointI>& points) {
  if (points.size() < 4) throw std::out_of_range("Index was outside the bounds of the array.");
  PointI p[4] = {points[0], points[1], points[2], points[3]};
  int left = p[0].X, top = p[0].Y, right = p[0].X, bottom = p[0].Y;
  for (const PointI& q : p) {
    left = std::min(left, q.X);
    top = std::min(top, q.Y);
    right = std::max(right, q.X);
    bottom = std::max(bottom, q.Y);
  }
  // The subset, clipped to the source; right and bottom excluded.
  const int l = std::max(left, 0), t = std::max(top, 0);
  const int r = std::min(right, src.cols), b = std::min(bottom, src.rows);
  if (r <= l || b <= t) throw std::runtime_error("Could not extract image subset.");
  // Only a header on the source's pixels; nothing is copied.
  cv::Mat subset = src(cv::Rect(l, t, r - l, b - t));

  for (PointI& q : p) {
    q.X -= left;
    q.Y -= top;
  }
  auto length = [](PointI a, PointI c) {
    // Widened before squaring: a difference of 50000 squares to 2500000000, which no longer fits a
    // 32-bit int.
    const std::int64_t dx = static_cast<std::int64_t>(a.X) - c.X, dy = static_cast<std::int64_t>(a.Y) - c.Y;
    return SaturatingInt(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
  };
  // Only the top and left sides set the crop's size; the opposite sides are stretched or squeezed
  // to match.
  const int width = length(p[0], p[1]);
  const int height = length(p[0], p[3]);

  auto pf = [](PointI q) { return PointF{static_cast<float>(q.X), static_cast<float>(q.Y)}; };
  // A zero width or height makes the divisions in there non-finite, and the answer is then the
  // identity, so such a box yields its plain bounding cut-out.
  const std::array<float, 9> m = GetPerspectiveTransform(pf(p[0]), pf(p[1]), pf(p[2]), pf(p[3]),
                                                         static_cast<float>(width), static_cast<float>(height));
  if (!IsIdentity(m) && (width <= 0 || height <= 0)) throw std::runtime_error("Could not create the crop bitmap.");
  const cv::Mat crop = IsIdentity(m) ? subset : WarpPerspective(subset, m, width, height);
  // Tall crops are laid on their side: 45 rows by 30 columns reaches the limit of 45 and becomes
  // 30 rows by 45 columns, while 40 by 30 stays.
  if (static_cast<double>(crop.rows) >= static_cast<double>(crop.cols) * 1.5) return BitmapRotateClockWise90(crop);
  return crop;
}

// Here m leads from source to result, with coordinates in which pixel 0 spans 0 to 1. Sampling
// needs the opposite direction, hence the inversion.
cv::Mat OcrUtils::WarpPerspective(const cv::Mat& src, const std::array<float, 9>& m, int width, int height) {
  if (width <= 0 || height <= 0 || src.empty()) throw std::runtime_error("Could not create the crop bitmap.");
  // Sampling map: a result pixel's centre goes through the inverse of m into the source.
  double md[9], inv[9];
  for (int i = 0; i < 9; ++i) md[i] = m[i];
  if (!Invert3x3(md, inv)) throw std::runtime_error("Could not create the crop bitmap.");
  // The same map between OpenCV's pixel-centred coordinates: T(-0.5) * inv * T(+0.5).
  double q[9];
  for (int row = 0; row < 3; ++row) {
    const double a = inv[row * 3 + 0], b = inv[row * 3 + 1], c = inv[row * 3 + 2];
    q[row * 3 + 0] = a;
    q[row * 3 + 1] = b;
    // Right-hand shift by +0.5; the next loop applies the left-hand shift by -0.5 and needs the
    // finished third row. For a pure scale of 2, the offset becomes 0 + 0.5 * 2 - 0.5 = 0.5, so
    // result pixel 0 samples midway between source pixels 0 and 1.
    q[row * 3 + 2] = c + 0.5 * (a + b);
  }
  for (int col = 0; col < 3; ++col) {
    q[0 * 3 + col] -= 0.5 * q[2 * 3 + col];
    q[1 * 3 + col] -= 0.5 * q[2 * 3 + col];
  }
  // Wraps q without copying, so q must live until the warp is done. WARP_INVERSE_MAP tells OpenCV
  // that the matrix already leads from result to source; without it OpenCV would invert it again.
  const cv::Mat qm(3, 3, CV_64F, q);
  cv::Mat out;
  cv::warpPerspective(src, out, qm, cv::Size(width, height), cv::INTER_CUBIC | cv::WARP_INVERSE_MAP,
                      cv::BORDER_REPLICATE);
  // Pixels whose centre maps outside the source are not reached: cleared to 0.
  const double sw = src.cols, sh = src.rows;
  const size_t pixelBytes = out.elemSize();
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = out.ptr<std::uint8_t>(y);
    for (int x = 0; x < width; ++x) {
      const double cx = x + 0.5, cy = y + 0.5;
      const double den = inv[6] * cx + inv[7] * cy + inv[8];
      const double sx = (inv[0] * cx + inv[1] * cy + inv[2]) / den;
      const double sy = (inv[3] * cx + inv[4] * cy + inv[5]) / den;
      // Written as negated conditions so that NaN coordinates count as outside too. The replicated
      // border has put edge colours there, and the fill overwrites all channels, alpha included.
      if (!(den > 0.0) || !(sx >= 0.0 && sx <= sw && sy >= 0.0 && sy <= sh))
        std::fill_n(row + x * pixelBytes, pixelBytes, std::uint8_t{0});
    }
  }
  return out;
}

// Returns the matrix from the quadrilateral to a width x height rectangle, built as the inverse of
// the easier opposite map. Identity is also the answer when no usable matrix exists.
std::array<float, 9> OcrUtils::GetPerspectiveTransform(PointF p0, PointF p1, PointF p2, PointF p3, float width,
                                                       float height) {
  // The unit square onto the quadrilateral, then the w x h rectangle onto the unit square.
  const float sx = p0.X - p1.X + p2.X - p3.X;
  const float sy = p0.Y - p1.Y + p2.Y - p3.Y;
  float a, b, c, d, e, f, g, h;
  // Zero sums mean a parallelogram, which needs no perspective terms: (0,0), (4,0), (5,2), (1,2)
  // gives 0 - 4 + 5 - 1 = 0 and 0 - 0 + 2 - 2 = 0.
  if (sx == 0.0f && sy == 0.0f) {
    a = p1.X - p0.X;
    b = p3.X - p0.X;
    c = p0.X;
    d = p1.Y - p0.Y;
    e = p3.Y - p0.Y;
    f = p0.Y;
    g = 0.0f;
    h = 0.0f;
  } else {
    const float dx1 = p1.X - p2.X, dx2 = p3.X - p2.X;
    const float dy1 = p1.Y - p2.Y, dy2 = p3.Y - p2.Y;
    // Zero when p1, p2 and p3 lie on one line; g and h are then not finite, and the check below
    // returns the identity.
    const float den = dx1 * dy2 - dx2 * dy1;
    g = (sx * dy2 - dx2 * sy) / den;
    h = (dx1 * sy - sx * dy1) / den;
    a = p1.X - p0.X + g * p1.X;
    b = p3.X - p0.X + h * p3.X;
    c = p0.X;
    d = p1.Y - p0.Y + g * p1.Y;
    e = p3.Y - p0.Y + h * p3.Y;
    f = p0.Y;
  }
  // Dividing the first column by width and the second by height lets the map take pixel
  // coordinates instead of 0 to 1.
  const float forward[9] = {a / width, b / height, c, d / width, e / height, f, g / width, h / height, 1.0f};
  float inv[9];
  bool ok = true;
  for (float v : forward) ok = ok && std::isfinite(v);
  if (!ok || !Invert3x3(forward, inv)) return {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Scaled so that the last element is 1 (the same projective map).
  std::array<float, 9> out;
  const float last = inv[8];
  // A last element of 0 cannot be scaled to 1, so the matrix is then left as it is.
  for (int i = 0; i < 9; ++i) out[i] = last != 0.0f ? inv[i] / last : inv[i];
  return out;
}

cv::Mat OcrUtils::BitmapRotateClockWise180(const cv::Mat& src) {
  cv::Mat out;
  cv::rotate(src, out, cv::ROTATE_180);
  return out;
}

cv::Mat OcrUtils::BitmapRotateClockWise90(const cv::Mat& src) {
  cv::Mat out;
  cv::rotate(src, out, cv::ROTATE_90_CLOCKWISE);
  return out;
}

// The result owns its pixels even when the size is unchanged. Area averaging is used only if
// neither side grows: 100 x 50 to 80 x 50 uses it, while 80 x 60 is interpolated cubically.
cv::Mat OcrUtils::ResizeHighQuality(const cv::Mat& src, int width, int height) {
  if (width <= 0 || height <= 0 || src.empty()) throw std::invalid_argument("Cannot resize to an empty bitmap.");
  cv::Mat out;
  if (width == src.cols && height == src.rows) {
    out = src.clone();
  } else {
    const bool shrinking = width <= src.cols && height <= src.rows;
    cv::resize(src, out, cv::Size(width, height), 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_CUBIC);
  }
  return out;
}

// Scanline fill with the non-zero winding rule, so areas where the outline overlaps itself in the
// same direction stay filled. Pixels outside the polygon keep their value, and parts beyond the
// mask are clipped.
void OcrUtils::FillPolygon(cv::Mat& mask, std::span<const PointF> polygon, std::uint8_t value) {
  CV_Assert(mask.type() == CV_8UC1);
  const size_t n = polygon.size();
  if (n < 3) return;
  float ymin = polygon[0].Y, ymax = polygon[0].Y;
  for (const PointF& p : polygon) {
    ymin = std::min(ymin, p.Y);
    ymax = std::max(ymax, p.Y);
  }
  // The row range may be slightly too wide; rows whose centre line meets no edge get no crossings
  // and stay unchanged.
  const int rowFirst = std::max(0, static_cast<int>(std::floor(ymin - 0.5f)));
  const int rowLast = std::min(mask.rows - 1, static_cast<int>(std::ceil(ymax)));
  struct Crossing {
    double x;
    int dir;
  };
  std::vector<Crossing> crossings;
  for (int y = rowFirst; y <= rowLast; ++y) {
    const double yc = y + 0.5;
    crossings.clear();
    for (size_t i = 0; i < n; ++i) {
      const PointF a = polygon[i], b = polygon[(i + 1) % n];
      int dir;
      // One end is inclusive and the other exclusive, so a vertex exactly on the centre line is
      // not counted twice where the outline passes through. Horizontal edges never match, which
      // also keeps the division below from having a zero divisor.
      if (a.Y <= yc && b.Y > yc)
        dir = 1;
      else if (b.Y <= yc && a.Y > yc)
        dir = -1;
      else
        continue;
      const double x = a.X + (yc - a.Y) * (static_cast<double>(b.X) - a.X) / (static_cast<double>(b.Y) - a.Y);
      crossings.push_back(Crossing{x, dir});
    }
    std::sort(crossings.begin(), crossings.end(), [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
    std::uint8_t* row = mask.ptr<std::uint8_t>(y);
    int winding = 0;
    for (size_t k = 0; k + 1 < crossings.size(); ++k) {
      winding += crossings[k].dir;
      if (winding == 0) continue;
      // Pixels whose centre x + 0.5 lies in [left, right).
      const double x0 = std::ceil(crossings[k].x - 0.5), x1 = std::ceil(crossings[k + 1].x - 0.5);
      const int from = static_cast<int>(std::max(0.0, x0));
      const int to = static_cast<int>(std::min(static_cast<double>(mask.cols), x1));
      for (int x = from; x < to; ++x) row[x] = value;
    }
  }
}

}  // namespace zelvo
