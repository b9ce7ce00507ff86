/*
 * Turns a 0/1 integer image into lists of border pixels and thins such lists to fewer points.
 * FindContours scans row by row for pixels where a border starts and follows the border back to
 * that pixel, writing labels into the image that the rest of the scan reads to tell traced sides
 * from new ones. ApproxPolyDP then simplifies a point list, measuring with PointDistanceToSegment.
 * Tracing and the public search helpers share one numbering of the eight neighbours.
 */
#include "ocr/pipeline/PContour.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace zelvo {
namespace {

// Row and column steps of the neighbour ids 0..7 (east, then counter-clockwise on screen).
constexpr int kDRow[8] = {0, -1, -1, -1, 0, 1, 1, 1};
constexpr int kDCol[8] = {1, 1, 0, -1, -1, -1, 0, 1};

// % keeps the sign of its left operand, so 8 is added before the second %: -1 becomes 7, the id
// one clockwise step from 0.
int Mod8(int v) { return ((v % 8) + 8) % 8; }

int32_t ValueAt(const std::vector<int32_t>& image, int width, int height, int row, int col) {
  if (row < 0 || col < 0 || row >= height || col >= width) return 0;
  return image[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col)];
}

PContour::Found Search(const std::vector<int32_t>& image, int width, int height, int centerRow, int centerCol,
                       int startRow, int startCol, int offset, int direction) {
  const int g = PContour::NeighborIndexToId(centerRow, centerCol, startRow, startCol);
  if (g < 0) throw std::invalid_argument("The start pixel is not a neighbour of the centre.");
  for (int k = 0; k < 8; ++k) {
    // Offset 0 tests the start pixel first; offset 1 leaves it for last, since eight steps from g
    // lead back to g.
    const int id = Mod8(g + direction * (offset + k));
    const auto [r, c] = PContour::NeighborIdToIndex(centerRow, centerCol, id);
    if (ValueAt(image, width, height, r, c) != 0) return PContour::Found{true, r, c};
  }
  return PContour::Found{};
}

}  // namespace

std::pair<int, int> PContour::NeighborIdToIndex(int row, int col, int id) {
  if (id < 0 || id > 7)
    throw std::out_of_range("Could not find position for id '" + std::to_string(id) +
                            "'. Value should be between 0 and 7 inclusive. (Parameter 'id')");
  return {row + kDRow[id], col + kDCol[id]};
}

int PContour::NeighborIndexToId(int centerRow, int centerCol, int row, int col) {
  const int dr = row - centerRow, dc = col - centerCol;
  for (int id = 0; id < 8; ++id)
    if (kDRow[id] == dr && kDCol[id] == dc) return id;
  return -1;
}

PContour::Found PContour::ccwNon0(const std::vector<int32_t>& image, int width, int height, int centerRow,
                                  int centerCol, int startRow, int startCol, int offset) {
  return Search(image, width, height, centerRow, centerCol, startRow, startCol, offset, +1);
}

PContour::Found PContour::cwNon0(const std::vector<int32_t>& image, int width, int height, int centerRow,
                                 int centerCol, int startRow, int startCol, int offset) {
  return Search(image, width, height, centerRow, centerCol, startRow, startCol, offset, -1);
}

// Expects pixels of 0 or 1: labels start at 2 and share the image with the pixels, so a larger
// input value would pass for a traced pixel. A followed border repeats its start pixel as its last
// point; an isolated pixel gives a single point.
std::vector<Contour> PContour::FindContours(std::vector<int32_t>& image, int width, int height) {
  std::vector<Contour> contours;
  if (width <= 0 || height <= 0) return contours;
  const size_t w = static_cast<size_t>(width);
  if (image.size() < w * static_cast<size_t>(height))
    throw std::out_of_range("The image holds fewer than width x height values.");

  // Clear the frame: the outermost rows and columns never belong to a border.
  for (int r = 1; r + 1 < height; ++r) {
    image[r * w] = 0;
    image[r * w + w - 1] = 0;
  }
  for (size_t c = 0; c < w; ++c) {
    image[c] = 0;
    image[(height - 1) * w + c] = 0;
  }

  int32_t* img = image.data();
  // Needs no bounds check: traced pixels are non-zero, so they lie inside the cleared frame and
  // their eight neighbours exist.
  auto at = [img, w](int r, int c) -> int32_t& { return img[static_cast<size_t>(r) * w + static_cast<size_t>(c)]; };
  auto idOf = [](int dr, int dc) {
    for (int id = 0; id < 8; ++id)
      if (kDRow[id] == dr && kDCol[id] == dc) return id;
    return -1;
  };

  int32_t nbd = 1;
  for (int i = 1; i + 1 < height; ++i) {
    for (int j = 1; j + 1 < width; ++j) {
      const int32_t f = at(i, j);
      if (f == 0) continue;
      bool hole;
      int i2, j2;
      // A 1 with background to its west opens an outer border. Otherwise background to the east
      // opens a hole border, unless a negative label shows that side as traced. In a 3 x 3 ring,
      // the middle pixel of the left side is labelled 2 by the outer border and so still opens the
      // hole.
      if (f == 1 && at(i, j - 1) == 0) {
        hole = false;
        i2 = i;
        j2 = j - 1;
      } else if (f >= 1 && at(i, j + 1) == 0) {
        hole = true;
        i2 = i;
        j2 = j + 1;
      } else {
        continue;
      }
      ++nbd;
      Contour contour;
      contour.IsHole = hole;
      contour.Points.push_back(PointF{static_cast<float>(j), static_cast<float>(i)});

      // Clockwise from (i2, j2) around (i, j) for the first non-zero neighbour.
      int i1 = -1, j1 = -1;
      {
        const int g = idOf(i2 - i, j2 - j);
        for (int k = 0; k < 8; ++k) {
          const int id = Mod8(g - k);
          if (at(i + kDRow[id], j + kDCol[id]) != 0) {
            i1 = i + kDRow[id];
            j1 = j + kDCol[id];
            break;
          }
        }
      }
      if (i1 < 0) {
        at(i, j) = -nbd;
        contours.push_back(std::move(contour));
        continue;
      }

      i2 = i1;
      j2 = j1;
      int i3 = i, j3 = j;
      for (;;) {
        // Counter-clockwise around (i3, j3), starting after (i2, j2), which comes last.
        const int g = idOf(i2 - i3, j2 - j3);
        int i4 = -1, j4 = -1;
        bool eastExamined = false;
        // k = 8 comes back to (i2, j2), which is non-zero, so the search succeeds there at the
        // latest. That is how the trace turns round at the tip of a line one pixel wide.
        for (int k = 1; k <= 8; ++k) {
          const int id = Mod8(g + k);
          const int r = i3 + kDRow[id], c = j3 + kDCol[id];
          if (at(r, c) != 0) {
            i4 = r;
            j4 = c;
            break;
          }
          if (id == 0) eastExamined = true;
        }
        if (i4 < 0) throw std::runtime_error("Could not find first counter clockwise non-zero element in neighborhood.");
        contour.Points.push_back(PointF{static_cast<float>(j4), static_cast<float>(i4)});

        // A 0-pixel to the east that this search examined lies outside this border:
        // the pixel's right side is traced. One that was not examined belongs to another
        // background component, whose border still has to start here.
        if (eastExamined)
          at(i3, j3) = -nbd;
        else if (at(i3, j3) == 1)
          at(i3, j3) = nbd;

        // Reaching the start pixel is not enough, as a border can pass through it more than once;
        // it must be entered from (i1, j1). Two pixels A and B side by side give the points A, B,
        // A.
        if (i4 == i && j4 == j && i3 == i1 && j3 == j1) break;
        i2 = i3;
        j2 = j3;
        i3 = i4;
        j3 = j4;
      }
      contours.push_back(std::move(contour));
    }
  }
  return contours;
}

float PContour::PointDistanceToSegment(PointF p, PointF a, PointF b) {
  const float dx = b.X - a.X, dy = b.Y - a.Y;
  const float len2 = dx * dx + dy * dy;
  // Position of the projection of p along a to b. A zero-length segment takes -1, which selects a.
  // For a = (0, 0), b = (10, 0), p = (3, 4), t is 0.3 and the distance 4.
  const float t = len2 != 0.0f ? ((p.X - a.X) * dx + (p.Y - a.Y) * dy) / len2 : -1.0f;
  float nx, ny;
  if (t < 0.0f) {
    nx = a.X;
    ny = a.Y;
  } else if (t > 1.0f) {
    nx = b.X;
    ny = b.Y;
  } else {
    nx = a.X + t * dx;
    ny = a.Y + t * dy;
  }
  const float ex = p.X - nx, ey = p.Y - ny;
  return std::sqrt(ex * ex + ey * ey);
}

std::vector<PointF> PContour::ApproxPolyDP(std::span<const PointF> points, float epsilon) {
  const size_t n = points.size();
  if (n < 3) return std::vector<PointF>(points.begin(), points.end());

  // The recursive split, run with an explicit stack so that a long border cannot exhaust
  // the call stack: a point is kept when some range splits at it.
  std::vector<char> keep(n, 0);
  keep[0] = keep[n - 1] = 1;
  std::vector<std::pair<size_t, size_t>> ranges{{0, n - 1}};
  while (!ranges.empty()) {
    // On a closed border the first range has equal ends, so its first split falls at the point
    // farthest from the start.
    const auto [lo, hi] = ranges.back();
    ranges.pop_back();
    if (hi - lo < 2) continue;
    size_t index = lo + 1;
    float dmax = PointDistanceToSegment(points[index], points[lo], points[hi]);
    for (size_t i = lo + 2; i < hi; ++i) {
      const float d = PointDistanceToSegment(points[i], points[lo], points[hi]);
      if (d > dmax) {
        dmax = d;
        index = i;
      }
    }
    if (dmax > epsilon) {
      keep[index] = 1;
      ranges.emplace_back(index, hi);
      ranges.emplace_back(lo, index);
    }
  }
  std::vector<PointF> out;
  for (size_t i = 0; i < n; ++i)
    if (keep[i]) out.push_back(points[i]);
  return out;
}

}  // namespace zelvo
