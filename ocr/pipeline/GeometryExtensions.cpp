/*
 * Finds the smallest rectangle, at any rotation, that encloses a set of points.
 * MinimumAreaRectangle drops repeated points, GrahamScan reduces the rest to their convex hull,
 * and ParametricPerpendicularProjection tries a rectangle on each hull edge and keeps the
 * smallest. GetSize measures such a rectangle and relies on the corner order written by the
 * projection step. Nothing is stored between calls.
 */
#include "ocr/pipeline/GeometryExtensions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace zelvo {
namespace {

// Plain < would make NaN equivalent to every number and break the strict weak ordering that the
// sorts need, so NaN gets a fixed place and equals only another NaN.
int CompareFloat(float a, float b) {
  const bool na = std::isnan(a), nb = std::isnan(b);
  if (na || nb) return na == nb ? 0 : (na ? -1 : 1);
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

int PdfPointXYComparer::Compare(PointF p1, PointF p2) {
  const int x = CompareFloat(p1.X, p2.X);
  return x != 0 ? x : CompareFloat(p1.Y, p2.Y);
}

// Compares the two products of a cross product. (0,0), (1,0), (0,1) gives 1 > 0, a left turn with
// Y up; (0,0), (1,0), (2,0) gives 0 > 0, so points on a straight line count as no turn.
bool GeometryExtensions::ccw(PointF a, PointF b, PointF c) {
  const float left = (b.X - a.X) * (c.Y - a.Y);
  const float right = (c.X - a.X) * (b.Y - a.Y);
  return left > right;
}

// GrahamScan passes its leftmost point as a, so for finite input the angles run from -pi/2 to pi/2
// and the fmod leaves them as they are.
float GeometryExtensions::polarAngle(PointF a, PointF b) {
  return std::fmod(std::atan2(b.Y - a.Y, b.X - a.X), 3.1415927f);
}

std::vector<PointF> GeometryExtensions::GrahamScan(std::span<const PointF> input) {
  if (input.empty())
    throw std::invalid_argument(
        "GrahamScan(): points cannot be null and must contain at least one point. (Parameter 'points')");
  if (input.size() < 3) return std::vector<PointF>(input.begin(), input.end());

  std::vector<PointF> points(input.begin(), input.end());
  std::stable_sort(points.begin(), points.end(), PdfPointXYComparer{});
  // The pivot has the smallest X and, among those, the smallest Y, so with finite input it is a
  // hull corner.
  const PointF p0 = points[0];

  struct Entry {
    float angle;
    PointF point;
  };
  std::vector<Entry> entries;
  entries.reserve(points.size() - 1);
  for (size_t i = 1; i < points.size(); ++i) entries.push_back(Entry{polarAngle(p0, points[i]), points[i]});
  // Groups by angle, ascending; within a group the sorted order is kept.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.angle < b.angle; });

  std::vector<PointF> kept;
  kept.reserve(entries.size());
  for (size_t i = 0; i < entries.size();) {
    size_t j = i;
    // Of several points in the same direction from the pivot, only the farthest can be a hull
    // corner; the nearer ones are dropped here.
    PointF best = entries[i].point;
    float bestD = -1.0f;
    for (; j < entries.size() && entries[j].angle == entries[i].angle; ++j) {
      const float dx = entries[j].point.X - p0.X, dy = entries[j].point.Y - p0.Y;
      const float d = dx * dx + dy * dy;
      if (d > bestD) {
        bestD = d;
        best = entries[j].point;
      }
    }
    // NaN differs from itself, so the inner loop did not move; without this step i would stay put
    // and the outer loop would not end.
    if (j == i) ++j;  // an angle that is not a number forms a group of its own
    kept.push_back(best);
    i = j;
  }

  // All points lie on one ray from the pivot, so the hull is a segment; the stack below needs two
  // kept points to start.
  if (kept.size() == 1) return {p0, kept[0]};

  std::vector<PointF> stack{p0, kept[0], kept[1]};
  for (size_t k = 2; k < kept.size(); ++k) {
    // Points that no longer make a strict left turn towards p are popped first; the size check
    // protects the read of the second-last element and keeps the pivot on the stack.
    const PointF p = kept[k];
    while (stack.size() > 1 && !ccw(stack[stack.size() - 2], stack.back(), p)) stack.pop_back();
    stack.push_back(p);
  }
  std::reverse(stack.begin(), stack.end());
  return stack;
}

std::vector<PointF> GeometryExtensions::MinimumAreaRectangle(std::span<const PointF> points) {
  if (points.empty())
    throw std::invalid_argument(
        "MinimumAreaRectangle(): points cannot be null and must contain at least one point. (Parameter 'points')");
  // Repeated points found through a sorted index (a long border has hundreds of thousands),
  // the first occurrence of each kept in input order.
  std::vector<size_t> order(points.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return PdfPointXYComparer::Compare(points[a], points[b]) < 0;
  });
  std::vector<char> repeated(points.size(), 0);
  // The stable sort puts the lowest input index first in each run of equal points, so that one
  // survives: for A, B, A the third entry is marked and A, B remain.
  for (size_t k = 1, first = 0; k < order.size(); ++k) {
    if (PdfPointXYComparer::Compare(points[order[first]], points[order[k]]) != 0)
      first = k;
    else if (points[order[k]] == points[order[first]])
      repeated[order[k]] = 1;
  }
  std::vector<PointF> distinct;
  distinct.reserve(points.size());
  for (size_t i = 0; i < points.size(); ++i)
    if (!repeated[i]) distinct.push_back(points[i]);
  const std::vector<PointF> hull = GrahamScan(distinct);
  return ParametricPerpendicularProjection(hull);
}

// A minimum-area rectangle has a side along a hull edge, so trying each edge is enough. All
// vertices are projected onto the edge's line, with t = 0 at p[i] and t = 1 at p[j]; the extreme
// projections give the length and the farthest vertex gives the height.
std::vector<PointF> GeometryExtensions::ParametricPerpendicularProjection(std::span<const PointF> p) {
  const size_t n = p.size();
  if (n == 0)
    throw std::invalid_argument(
        "ParametricPerpendicularProjection(): polygon cannot be null and must contain at least one point. "
        "(Parameter 'polygon')");
  if (n == 1) return {p[0], p[0]};
  if (n == 2) return {p[0], p[1]};

  float best = std::numeric_limits<float>::infinity();
  PointF rect[4] = {};
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    const float dx = p[j].X - p[i].X, dy = p[j].Y - p[i].Y;
    const float inv = 1.0f / (dx * dx + dy * dy);
    float tmin = 1.0f, tmax = 0.0f, dmax = 0.0f;
    bool haveFar = false;
    size_t far = 0;
    PointF minProj{}, maxProj{}, farProj{};
    for (size_t k = 0; k < n; ++k) {
      const float t = ((p[k].X - p[i].X) * dx + (p[k].Y - p[i].Y) * dy) * inv;
      const PointF q{p[i].X + t * dx, p[i].Y + t * dy};
      const float ex = q.X - p[k].X, ey = q.Y - p[k].Y;
      const float e = ex * ex + ey * ey;
      if (t < tmin) {
        tmin = t;
        minProj = q;
      }
      if (t > tmax) {
        tmax = t;
        maxProj = q;
      }
      if (e > dmax) {
        dmax = e;
        far = k;
        farProj = q;
        haveFar = true;
      }
    }
    // No vertex lies off the line. An edge of zero length also ends here, because its t values are
    // NaN and fail each comparison above.
    if (!haveFar) continue;
    const PointF off{p[far].X - farProj.X, p[far].Y - farProj.Y};
    const float lx = maxProj.X - minProj.X, ly = maxProj.Y - minProj.Y;
    // This is the squared area, which orders rectangles just as the area does and needs no root: a
    // 4 x 2 rectangle gives 16 * 4 = 64. On a tie the earlier edge stays.
    const float a = (lx * lx + ly * ly) * dmax;
    if (a < best) {
      best = a;
      rect[0] = PointF{maxProj.X + off.X, maxProj.Y + off.Y};
      rect[1] = PointF{minProj.X + off.X, minProj.Y + off.Y};
      rect[2] = maxProj;
      rect[3] = minProj;
    }
  }
  return {rect[0], rect[1], rect[2], rect[3]};
}

// With corners from the projection step, first is the length along the chosen hull edge and second
// the height across it; first is not necessarily the longer one.
void GeometryExtensions::GetSize(std::span<const PointF> r, float& first, float& second) {
  if (r.size() < 4) throw std::out_of_range("Index was outside the bounds of the array.");
  const float ax = r[2].X - r[3].X, ay = r[2].Y - r[3].Y;
  const float bx = r[2].X - r[0].X, by = r[2].Y - r[0].Y;
  first = std::sqrt(ax * ax + ay * ay);
  second = std::sqrt(bx * bx + by * by);
}

}  // namespace zelvo
