#pragma once
// Convex hull (Graham scan) and minimum-area enclosing rectangle, in single precision.

#include <span>
#include <vector>

#include "ocr/OcrTypes.h"

namespace zelvo {

class GeometryExtensions {
 public:
  static bool ccw(PointF a, PointF b, PointF c);
  static float polarAngle(PointF a, PointF b);

  // The hull's points from the last pushed to the pivot; fewer than 3 points unchanged.
  // Throws std::invalid_argument for no points.
  static std::vector<PointF> GrahamScan(std::span<const PointF> points);

  // Four corners [maxProj + off, minProj + off, maxProj, minProj] (going round visits
  // 0, 1, 3, 2), or two points for degenerate input. Throws std::invalid_argument for no
  // points.
  static std::vector<PointF> MinimumAreaRectangle(std::span<const PointF> points);
  static std::vector<PointF> ParametricPerpendicularProjection(std::span<const PointF> polygon);

  // |c2 - c3| and |c2 - c0|; throws std::out_of_range for fewer than four corners.
  static void GetSize(std::span<const PointF> rectangle, float& first, float& second);
};

// Orders points by X, then Y; NaN before every number.
struct PdfPointXYComparer {
  static int Compare(PointF p1, PointF p2);
  bool operator()(PointF a, PointF b) const { return Compare(a, b) < 0; }
};

}  // namespace zelvo
