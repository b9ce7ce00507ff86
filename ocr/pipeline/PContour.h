#pragma once
// Border following (Suzuki and Abe) on an integer image and Ramer-Douglas-Peucker
// polygon simplification.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "ocr/OcrTypes.h"

namespace zelvo {

struct Contour {
  std::vector<PointF> Points;  // border pixels in tracing order (X column, Y row)
  bool IsHole = false;
  std::span<const PointF> GetSpan() const { return Points; }
};

class PContour {
 public:
  // Traces every border of the non-zero regions of `image` (width x height values, row
  // major). Works in place: clears the image's frame and writes border labels into it.
  // Throws std::out_of_range when the image holds fewer than width x height values.
  static std::vector<Contour> FindContours(std::vector<int32_t>& image, int width, int height);

  // Row and column of neighbour `id` (0 east, counting counter-clockwise on the screen).
  static std::pair<int, int> NeighborIdToIndex(int row, int col, int id);
  // Id of (row, col) as a neighbour of the centre, or -1.
  static int NeighborIndexToId(int centerRow, int centerCol, int row, int col);

  struct Found {
    bool Ok = false;
    int Row = -1;
    int Col = -1;
  };
  // First non-zero neighbour counter-clockwise (or clockwise) from the start pixel's id
  // plus the offset.
  static Found ccwNon0(const std::vector<int32_t>& image, int width, int height, int centerRow, int centerCol,
                       int startRow, int startCol, int offset);
  static Found cwNon0(const std::vector<int32_t>& image, int width, int height, int centerRow, int centerCol,
                      int startRow, int startCol, int offset);

  static float PointDistanceToSegment(PointF p, PointF a, PointF b);
  static std::vector<PointF> ApproxPolyDP(std::span<const PointF> points, float epsilon);
};

}  // namespace zelvo
