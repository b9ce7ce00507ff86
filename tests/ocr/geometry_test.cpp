// Border following, polygon simplification, convex hull and minimum-area rectangle:
// the worked examples, and OpenCV as an oracle on random inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ocr/pipeline/GeometryExtensions.h"
#include "ocr/pipeline/PContour.h"

namespace zelvo {
namespace {

using Pts = std::vector<PointF>;

Pts P(std::initializer_list<std::pair<float, float>> xy) {
  Pts out;
  for (auto [x, y] : xy) out.push_back(PointF{x, y});
  return out;
}

// Pixels are given as x, y and stored row by row: (3, 3) in an image 6 wide lands at 3 * 6 + 3 =
// 21.
std::vector<int32_t> Image(int w, int h, std::initializer_list<std::pair<int, int>> onesXY) {
  std::vector<int32_t> img(static_cast<size_t>(w * h), 0);
  for (auto [x, y] : onesXY) img[static_cast<size_t>(y * w + x)] = 1;
  return img;
}

// Both corners are inclusive, so 2 to 4 covers three pixels.
void FillRect(std::vector<int32_t>& img, int w, int x0, int y0, int x1, int y1, int v) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) img[static_cast<size_t>(y * w + x)] = v;
}

TEST(PContour, ThreeByThreeBlockAndItsSimplification) {
  const int w = 8, h = 8;
  std::vector<int32_t> img(w * h, 0);
  FillRect(img, w, 2, 2, 4, 4, 1);
  const auto contours = PContour::FindContours(img, w, h);
  ASSERT_EQ(contours.size(), 1u);
  EXPECT_FALSE(contours[0].IsHole);
  // The border starts at the first pixel met in raster order, goes down the left side first and
  // ends by repeating its start. The centre pixel is not part of it.
  EXPECT_EQ(contours[0].Points, P({{2, 2}, {2, 3}, {2, 4}, {3, 4}, {4, 4}, {4, 3}, {4, 2}, {3, 2}, {2, 2}}));
  // Points in the middle of a side lie on the segment and go; the corners and the closing point
  // stay.
  EXPECT_EQ(PContour::ApproxPolyDP(contours[0].GetSpan(), 1.0f), P({{2, 2}, {2, 4}, {4, 4}, {4, 2}, {2, 2}}));
}

TEST(PContour, FiveByFiveBlockWithAHole) {
  const int w = 9, h = 9;
  std::vector<int32_t> img(w * h, 0);
  FillRect(img, w, 2, 2, 6, 6, 1);
  img[4 * w + 4] = 0;
  const auto contours = PContour::FindContours(img, w, h);
  ASSERT_EQ(contours.size(), 2u);
  EXPECT_FALSE(contours[0].IsHole);
  EXPECT_EQ(contours[0].Points.front(), (PointF{2, 2}));
  EXPECT_TRUE(contours[1].IsHole);
  // A hole's border consists of the foreground pixels around the hole, not of the hole's own pixel
  // (4, 4). It starts on the left at (3, 4), and the diagonal neighbours are not visited.
  EXPECT_EQ(contours[1].Points, P({{3, 4}, {4, 3}, {5, 4}, {4, 5}, {3, 4}}));
}

TEST(PContour, SinglePixelAndRunOfThree) {
  {
    std::vector<int32_t> img = Image(6, 6, {{3, 3}});
    const auto contours = PContour::FindContours(img, 6, 6);
    ASSERT_EQ(contours.size(), 1u);
    // A single pixel gives one point, without a repeated closing point.
    EXPECT_EQ(contours[0].Points, P({{3, 3}}));
    // FindContours writes its marks into the image it is given, so callers must not expect the 0
    // and 1 values afterwards.
    EXPECT_EQ(img[3 * 6 + 3], -2);  // -NBD of the first border
  }
  {
    std::vector<int32_t> img = Image(8, 5, {{2, 2}, {3, 2}, {4, 2}});
    const auto contours = PContour::FindContours(img, 8, 5);
    ASSERT_EQ(contours.size(), 1u);
    // A line one pixel thick is followed out and back, so its inner pixel appears twice.
    EXPECT_EQ(contours[0].Points, P({{2, 2}, {3, 2}, {4, 2}, {3, 2}, {2, 2}}));
    // The first and last point are the same, so distances are measured from that point: (4, 2) is
    // 2 away, more than 1, and is kept. (3, 2) then lies on both halves and goes.
    EXPECT_EQ(PContour::ApproxPolyDP(contours[0].GetSpan(), 1.0f), P({{2, 2}, {4, 2}, {2, 2}}));
  }
}

TEST(PContour, ForegroundOnTheFrameIsErased) {
  const int w = 6, h = 5;
  std::vector<int32_t> img(w * h, 1);  // everything, the frame included
  const auto contours = PContour::FindContours(img, w, h);
  ASSERT_EQ(contours.size(), 1u);
  // With the outermost pixels erased, the border can only run through x 1 to 4 and y 1 to 3.
  for (const PointF& p : contours[0].Points) {
    EXPECT_GE(p.X, 1);
    EXPECT_LE(p.X, w - 2);
    EXPECT_GE(p.Y, 1);
    EXPECT_LE(p.Y, h - 2);
  }
  // The erasing is done in the caller's image; the top row is looked at here.
  for (int x = 0; x < w; ++x) EXPECT_EQ(img[x], 0);
}

TEST(PContour, ImageShorterThanItsSizeFails) {
  // A 4 x 4 image needs 16 values, and only 10 are there.
  std::vector<int32_t> img(10, 0);
  EXPECT_THROW(PContour::FindContours(img, 4, 4), std::out_of_range);
}

TEST(PContour, NeighbourIdsAndSearches) {
  // Positions are row and column, not x and y. Ids run counter-clockwise from 0 in the east: 2 is
  // north, one row up, and 5 is south-west.
  EXPECT_EQ(PContour::NeighborIdToIndex(5, 5, 0), std::make_pair(5, 6));
  EXPECT_EQ(PContour::NeighborIdToIndex(5, 5, 2), std::make_pair(4, 5));
  EXPECT_EQ(PContour::NeighborIdToIndex(5, 5, 5), std::make_pair(6, 4));
  try {
    PContour::NeighborIdToIndex(0, 0, 8);
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_NE(std::string(e.what()).find("Could not find position for id '8'. Value should be between 0 and 7 inclusive."),
              std::string::npos);
  }
  EXPECT_EQ(PContour::NeighborIndexToId(5, 5, 6, 6), 7);
  // Row 7 is two rows away from row 5, so it is no neighbour.
  EXPECT_EQ(PContour::NeighborIndexToId(5, 5, 7, 5), -1);

  // Around (2, 2): ones at north (1, 2) and south (3, 2).
  std::vector<int32_t> img = Image(5, 5, {{2, 1}, {2, 3}});
  // The centre is row 2, column 2, and the search starts at its east neighbour. The last argument
  // skips that many neighbours, here the start itself. Going counter-clockwise, the north pixel in
  // row 1 comes first.
  const auto ccw = PContour::ccwNon0(img, 5, 5, 2, 2, 2, 3, 1);  // from east, after it
  EXPECT_TRUE(ccw.Ok);
  EXPECT_EQ(ccw.Row, 1);
  // Clockwise from the same start, the south pixel in row 3 comes first. An offset of 0 examines
  // the start as well, which is 0 in this image.
  const auto cw = PContour::cwNon0(img, 5, 5, 2, 2, 2, 3, 0);
  EXPECT_TRUE(cw.Ok);
  EXPECT_EQ(cw.Row, 3);
  std::vector<int32_t> empty(25, 0);
  // After a full turn without a hit, Ok is false and both positions are -1.
  const auto none = PContour::ccwNon0(empty, 5, 5, 2, 2, 2, 3, 0);
  EXPECT_FALSE(none.Ok);
  EXPECT_EQ(none.Row, -1);
  EXPECT_EQ(none.Col, -1);
}

TEST(PContour, ApproxPolyDPEdges) {
  // Two or fewer points come back unchanged.
  EXPECT_EQ(PContour::ApproxPolyDP(P({{0, 0}, {5, 5}}), 1.0f), P({{0, 0}, {5, 5}}));
  // A point exactly epsilon from the segment is dropped; a farther one splits.
  EXPECT_EQ(PContour::ApproxPolyDP(P({{0, 0}, {5, 1}, {10, 0}}), 1.0f), P({{0, 0}, {10, 0}}));
  // 1.5 is more than the tolerance of 1, so the middle point is kept and the line is split there.
  EXPECT_EQ(PContour::ApproxPolyDP(P({{0, 0}, {5, 1.5f}, {10, 0}}), 1.0f), P({{0, 0}, {5, 1.5f}, {10, 0}}));
  // A segment without length counts as a point: the distance from (3, 4) to (0, 0) is 5.
  EXPECT_FLOAT_EQ(PContour::PointDistanceToSegment({3, 4}, {0, 0}, {0, 0}), 5.0f);
  // The foot of the perpendicular would lie before the start, so the distance to the end point (0,
  // 0) counts: sides 3 and 4 give 5. The next case is the same past the far end.
  EXPECT_FLOAT_EQ(PContour::PointDistanceToSegment({-3, 4}, {0, 0}, {10, 0}), 5.0f);
  EXPECT_FLOAT_EQ(PContour::PointDistanceToSegment({13, 4}, {0, 0}, {10, 0}), 5.0f);
}

TEST(PContour, LongBorderDoesNotExhaustTheStack) {
  // A zig-zag line of 30000 points splits at every point: simplification must not recurse.
  Pts pts;
  // The heights alternate between 0 and 3, so no point comes within the tolerance of 1 and all of
  // them have to be kept.
  for (int i = 0; i < 30000; ++i) pts.push_back(PointF{static_cast<float>(i), static_cast<float>((i % 2) * 3)});
  EXPECT_EQ(PContour::ApproxPolyDP(pts, 1.0f).size(), pts.size());
}

// Sorted, deduplicated points of one border, for comparing sets of borders.
std::vector<std::pair<int, int>> Key(const std::vector<cv::Point>& pts) {
  // Two tracers may start elsewhere, run the other way or repeat the closing point. Sorting and
  // removing repeats leaves just the set of pixels. The sort must come first, because unique only
  // drops neighbours that are equal.
  std::vector<std::pair<int, int>> k;
  for (const auto& p : pts) k.emplace_back(p.x, p.y);
  std::sort(k.begin(), k.end());
  k.erase(std::unique(k.begin(), k.end()), k.end());
  return k;
}

std::vector<std::pair<int, int>> Key(const Contour& c) {
  std::vector<cv::Point> pts;
  for (const PointF& p : c.Points) pts.emplace_back(static_cast<int>(p.X), static_cast<int>(p.Y));
  return Key(pts);
}

// Random images of blobs and noise, frame cleared, against OpenCV's border following.
TEST(PContour, BordersMatchOpenCvOnRandomImages) {
  // The fixed seed gives the same images on every run, so a trial number from a failure can be run
  // again.
  std::mt19937 rng(20240611);
  for (int trial = 0; trial < 400; ++trial) {
    // Widths run from 8 to 47 and heights from 8 to 37.
    const int w = 8 + static_cast<int>(rng() % 40), h = 8 + static_cast<int>(rng() % 30);
    const double density = 0.2 + 0.6 * (rng() % 1000) / 1000.0;
    cv::Mat img = cv::Mat::zeros(h, w, CV_8UC1);
    // Even trials are pure noise with 20 to 80 percent foreground; odd ones are overlapping
    // rectangles.
    if (trial % 2 == 0) {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.at<uint8_t>(y, x) = (rng() % 1000) < density * 1000 ? 1 : 0;
    } else {
      for (int k = 0; k < 6; ++k) {
        const int x = static_cast<int>(rng() % w), y = static_cast<int>(rng() % h);
        // Rectangles may reach past the image and are clipped by OpenCV. Every third one draws 0
        // and so cuts gaps and holes into the earlier ones.
        cv::rectangle(img, cv::Rect(x, y, 1 + static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 9)),
                      cv::Scalar(k % 3 == 2 ? 0 : 1), cv::FILLED);
      }
    }
    // FindContours erases foreground on the frame and OpenCV does not follow that rule, so the
    // frame is cleared for both.
    img.row(0).setTo(0);
    img.row(h - 1).setTo(0);
    img.col(0).setTo(0);
    img.col(w - 1).setTo(0);

    std::vector<std::vector<cv::Point>> cvContours;
    std::vector<cv::Vec4i> hierarchy;
    // RETR_CCOMP sorts the borders into outer ones and holes, and CHAIN_APPROX_NONE keeps every
    // pixel, as FindContours does.
    cv::findContours(img.clone(), cvContours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE);
    // The fourth hierarchy entry is the parent's index. It is negative for an outer border and set
    // for a hole.
    std::vector<std::vector<std::pair<int, int>>> cvOuter, cvHoles;
    for (size_t i = 0; i < cvContours.size(); ++i)
      (hierarchy[i][3] < 0 ? cvOuter : cvHoles).push_back(Key(cvContours[i]));

    std::vector<int32_t> ints(static_cast<size_t>(w * h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ints[static_cast<size_t>(y * w + x)] = img.at<uint8_t>(y, x);
    std::vector<std::vector<std::pair<int, int>>> outer, holes;
    for (const Contour& c : PContour::FindContours(ints, w, h)) (c.IsHole ? holes : outer).push_back(Key(c));

    // The two tracers may list their borders in different orders, so each list is sorted before
    // the comparison.
    std::sort(cvOuter.begin(), cvOuter.end());
    std::sort(outer.begin(), outer.end());
    std::sort(cvHoles.begin(), cvHoles.end());
    std::sort(holes.begin(), holes.end());
    ASSERT_EQ(outer, cvOuter) << "outer borders differ in trial " << trial;
    ASSERT_EQ(holes, cvHoles) << "hole borders differ in trial " << trial;
  }
}

// A ring whose right side bulges: the 0-pixel east of (3, 2) is not examined while the
// outer border passes (3, 2), so the pixel is not marked as traced there and the hole's
// border still starts at it (as a hole, not as a second outer border).
TEST(PContour, HoleNextToABulgeStaysAHole) {
  const int w = 6, h = 5;
  std::vector<int32_t> img = Image(w, h, {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {3, 2}, {4, 2}, {1, 3}, {2, 3}, {3, 3}});
  const auto contours = PContour::FindContours(img, w, h);
  ASSERT_EQ(contours.size(), 2u);
  EXPECT_FALSE(contours[0].IsHole);
  EXPECT_TRUE(contours[1].IsHole);
  // The hole is the pixel (2, 2); these are its four direct neighbours, in the sorted order that
  // Key returns.
  std::vector<std::pair<int, int>> expected{{1, 2}, {2, 1}, {2, 3}, {3, 2}};
  EXPECT_EQ(Key(contours[1]), expected);
}

TEST(PContour, OuterBordersComeInRasterOrderOfTheirFirstPixel) {
  const int w = 30, h = 12;
  std::vector<int32_t> img(w * h, 0);
  FillRect(img, w, 20, 2, 25, 4, 1);  // upper, right
  FillRect(img, w, 2, 3, 6, 8, 1);    // lower start, far left
  const auto contours = PContour::FindContours(img, w, h);
  ASSERT_EQ(contours.size(), 2u);
  // The scan goes row by row, so the block starting in row 2 comes before the one starting in row
  // 3, although that one lies much farther left.
  EXPECT_EQ(contours[0].Points.front(), (PointF{20, 2}));
  EXPECT_EQ(contours[1].Points.front(), (PointF{2, 3}));
}

TEST(GeometryExtensions, SquareExample) {
  const Pts pts = P({{2, 2}, {2, 4}, {4, 4}, {4, 2}, {2, 2}});
  const Pts distinct = P({{2, 2}, {2, 4}, {4, 4}, {4, 2}});
  EXPECT_EQ(GeometryExtensions::GrahamScan(distinct), P({{2, 4}, {4, 4}, {4, 2}, {2, 2}}));
  const Pts rect = GeometryExtensions::MinimumAreaRectangle(pts);
  // The corners do not go round the rectangle: 0 and 1 share a side, as do 2 and 3, while 1 and 2
  // are opposite. Code that walks them in order would cross the diagonal.
  EXPECT_EQ(rect, P({{4, 2}, {2, 2}, {4, 4}, {2, 4}}));
  float a = 0, b = 0;
  GeometryExtensions::GetSize(rect, a, b);
  EXPECT_FLOAT_EQ(a, 2.0f);
  EXPECT_FLOAT_EQ(b, 2.0f);
}

TEST(GeometryExtensions, DiamondExample) {
  const Pts pts = P({{10, 2}, {14, 6}, {12, 8}, {8, 4}, {10, 2}});
  EXPECT_EQ(GeometryExtensions::GrahamScan(P({{10, 2}, {14, 6}, {12, 8}, {8, 4}})),
            P({{12, 8}, {14, 6}, {10, 2}, {8, 4}}));
  const Pts rect = GeometryExtensions::MinimumAreaRectangle(pts);
  ASSERT_EQ(rect.size(), 4u);
  const Pts expected = P({{10, 2}, {8, 4}, {14, 6}, {12, 8}});
  for (size_t i = 0; i < 4; ++i) {
    // The corners come from projections in floating point, so the slanted case is compared with a
    // tolerance.
    EXPECT_NEAR(rect[i].X, expected[i].X, 1e-4) << i;
    EXPECT_NEAR(rect[i].Y, expected[i].Y, 1e-4) << i;
  }
  float a = 0, b = 0;
  GeometryExtensions::GetSize(rect, a, b);
  // a is the distance between corners 0 and 1, the root of 4 + 4. b is the one between corners 0
  // and 2, the root of 16 + 16.
  EXPECT_NEAR(a, 2.828427f, 1e-5);
  EXPECT_NEAR(b, 5.656854f, 1e-5);
}

TEST(GeometryExtensions, DegenerateInputs) {
  // Two points come back as they are, even when they are equal.
  EXPECT_EQ(GeometryExtensions::MinimumAreaRectangle(P({{3, 3}, {3, 3}})), P({{3, 3}, {3, 3}}));
  EXPECT_EQ(GeometryExtensions::MinimumAreaRectangle(P({{3, 3}, {7, 1}})), P({{3, 3}, {7, 1}}));
  // Points on one line have no area, so only the two ends come back. Callers must be ready for
  // fewer than four corners.
  EXPECT_EQ(GeometryExtensions::MinimumAreaRectangle(P({{4, 2}, {2, 2}, {3, 2}, {5, 2}})), P({{2, 2}, {5, 2}}));
  EXPECT_EQ(GeometryExtensions::ParametricPerpendicularProjection(P({{0, 0}, {1, 0}, {2, 0}})),
            P({{0, 0}, {0, 0}, {0, 0}, {0, 0}}));
  // Starting at -1 shows that GetSize really writes the zeros.
  float a = -1, b = -1;
  GeometryExtensions::GetSize(P({{0, 0}, {0, 0}, {0, 0}, {0, 0}}), a, b);
  EXPECT_EQ(a, 0.0f);
  EXPECT_EQ(b, 0.0f);
  EXPECT_THROW(GeometryExtensions::GetSize(P({{0, 0}, {1, 0}}), a, b), std::out_of_range);
  EXPECT_EQ(GeometryExtensions::GrahamScan(P({{5, 5}, {1, 1}})), P({{5, 5}, {1, 1}}));  // not sorted
  EXPECT_THROW(GeometryExtensions::GrahamScan(Pts{}), std::invalid_argument);
  EXPECT_THROW(GeometryExtensions::MinimumAreaRectangle(Pts{}), std::invalid_argument);
  EXPECT_THROW(GeometryExtensions::ParametricPerpendicularProjection(Pts{}), std::invalid_argument);
}

// Repeated points are dropped keeping the first of each, whatever their number: the same
// rectangle as the hull and projection of the points' first occurrences.
TEST(GeometryExtensions, RepeatedPointsKeepTheirFirstOccurrence) {
  EXPECT_EQ(GeometryExtensions::MinimumAreaRectangle(P({{7, 1}, {3, 3}, {7, 1}, {3, 3}})), P({{7, 1}, {3, 3}}));
  // Points are compared by value, so -0 and 0 are the same, and the later one is dropped.
  EXPECT_EQ(GeometryExtensions::MinimumAreaRectangle(P({{0, 0}, {-0.0f, 0}, {5, 5}})), P({{0, 0}, {5, 5}}));
  std::mt19937 rng(5);
  for (int trial = 0; trial < 200; ++trial) {
    Pts pts;
    const int n = 1 + static_cast<int>(rng() % 30);
    // Only 36 positions exist for up to 30 points, so repeats are common.
    for (int i = 0; i < n; ++i) pts.push_back(PointF{static_cast<float>(rng() % 6), static_cast<float>(rng() % 6)});
    Pts firsts;
    // A plain search for earlier equals, kept simple as the reference for the result under test.
    for (const PointF& p : pts)
      if (std::find(firsts.begin(), firsts.end(), p) == firsts.end()) firsts.push_back(p);
    EXPECT_EQ(GeometryExtensions::MinimumAreaRectangle(pts),
              GeometryExtensions::ParametricPerpendicularProjection(GeometryExtensions::GrahamScan(firsts)))
        << "trial " << trial;
  }
}

TEST(GeometryExtensions, ComparerAndCcw) {
  // X decides alone when it differs, so the larger Y of the first point does not matter. Y counts
  // only when X is equal, as in the next case.
  EXPECT_EQ(PdfPointXYComparer::Compare({1, 5}, {2, 0}), -1);
  EXPECT_EQ(PdfPointXYComparer::Compare({2, 5}, {2, 0}), 1);
  EXPECT_EQ(PdfPointXYComparer::Compare({2, 0}, {2, 0}), 0);
  // NaN sorts before every number, even a hugely negative one, which keeps the order defined for
  // sorting.
  EXPECT_EQ(PdfPointXYComparer::Compare({std::nanf(""), 0}, {-1e30f, 0}), -1);
  EXPECT_FALSE(GeometryExtensions::ccw({0, 0}, {1, 1}, {2, 2}));  // collinear
}

// The rectangle's area and sides against OpenCV's rotating calipers on random clouds.
TEST(GeometryExtensions, MinimumAreaRectangleMatchesOpenCv) {
  std::mt19937 rng(77);
  for (int trial = 0; trial < 500; ++trial) {
    const int n = 3 + static_cast<int>(rng() % 40);
    Pts pts;
    std::vector<cv::Point2f> cvPts;
    // Each cloud fills a box with half sides sx and sy, turned by angle and moved to (cx, cy). The
    // angle runs from 0 to 6.27, nearly a full turn.
    const float cx = static_cast<float>(rng() % 500), cy = static_cast<float>(rng() % 500);
    const float sx = 1.0f + static_cast<float>(rng() % 200), sy = 1.0f + static_cast<float>(rng() % 60);
    const float angle = static_cast<float>(rng() % 628) / 100.0f;
    for (int i = 0; i < n; ++i) {
      // The inner part runs from -1 to 1: a draw of 0 gives -1 and one of 2000 gives 1.
      const float u = (static_cast<float>(rng() % 2001) / 1000.0f - 1.0f) * sx;
      const float v = (static_cast<float>(rng() % 2001) / 1000.0f - 1.0f) * sy;
      const PointF p{std::round(cx + u * std::cos(angle) - v * std::sin(angle)),
                     std::round(cy + u * std::sin(angle) + v * std::cos(angle))};
      pts.push_back(p);
      cvPts.emplace_back(p.X, p.Y);
    }
    const Pts rect = GeometryExtensions::MinimumAreaRectangle(pts);
    const cv::RotatedRect expected = cv::minAreaRect(cvPts);
    const float expectedArea = expected.size.width * expected.size.height;
    if (rect.size() < 4) {  // every point on one line
      // OpenCV has to agree that the points enclose no area.
      EXPECT_NEAR(expectedArea, 0.0f, 1e-3f) << trial;
      continue;
    }
    float a = 0, b = 0;
    GeometryExtensions::GetSize(rect, a, b);
    // The tolerance grows with the area, with a fixed part for small ones: an area of 1000 allows
    // 1.05.
    const float tol = 1e-3f * std::max(1.0f, expectedArea) + 0.05f;
    EXPECT_NEAR(a * b, expectedArea, tol) << "trial " << trial;
    // Which side is called width can differ between the two results, so the shorter and longer
    // sides are compared.
    const float lo = std::min(a, b), hi = std::max(a, b);
    const float elo = std::min(expected.size.width, expected.size.height);
    const float ehi = std::max(expected.size.width, expected.size.height);
    // Several rectangles can share the least area; the sides are compared when both
    // rectangles lie the same way.
    const double ours = std::fmod(std::atan2(rect[3].Y - rect[2].Y, rect[3].X - rect[2].X) * 180.0 / CV_PI + 360.0, 90.0);
    // Turning a rectangle by 90 degrees gives the same directions, so both angles are reduced to
    // the range from 0 to 90.
    const double theirs = std::fmod(static_cast<double>(expected.angle) + 360.0, 90.0);
    // Angles wrap at 90: 89.8 and 0.1 differ by 89.7, but the real turn is 90 - 89.7 = 0.3.
    const double turn = std::min(std::fabs(ours - theirs), 90.0 - std::fabs(ours - theirs));
    if (expectedArea > 1.0f && turn < 0.5) {
      EXPECT_NEAR(lo, elo, 1e-2f * std::max(1.0f, elo) + 0.02f) << "trial " << trial;
      EXPECT_NEAR(hi, ehi, 1e-2f * std::max(1.0f, ehi) + 0.02f) << "trial " << trial;
    }
    // Every point lies inside (or on) the rectangle.
    const PointF c0 = rect[2], e1{rect[3].X - rect[2].X, rect[3].Y - rect[2].Y},
                 e2{rect[0].X - rect[2].X, rect[0].Y - rect[2].Y};
    // Dividing by the squared lengths turns the projections below into fractions of a side: 0 at
    // corner 2 and 1 at the neighbouring corner. A point is inside when both fractions lie between
    // 0 and 1, with a small margin for rounding.
    const float l1 = e1.X * e1.X + e1.Y * e1.Y, l2 = e2.X * e2.X + e2.Y * e2.Y;
    for (const PointF& p : pts) {
      const float t1 = ((p.X - c0.X) * e1.X + (p.Y - c0.Y) * e1.Y) / l1;
      const float t2 = ((p.X - c0.X) * e2.X + (p.Y - c0.Y) * e2.Y) / l2;
      EXPECT_GE(t1, -1e-3f);
      EXPECT_LE(t1, 1 + 1e-3f);
      EXPECT_GE(t2, -1e-3f);
      EXPECT_LE(t2, 1 + 1e-3f);
    }
  }
}

}  // namespace
}  // namespace zelvo
