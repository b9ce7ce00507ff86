// Image utilities and the detector's post-processing on small synthetic inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ocr/pipeline/OcrPipeline.h"
#include "ocr/pipeline/OcrUtils.h"
#include "ocr/pipeline/TextClassifier.h"
#include "ocr/pipeline/TextDetector.h"
#include "ocr/pipeline/TextRecognizer.h"

namespace zelvo {
namespace {

// A BGRA image whose every pixel holds distinct bytes: B = x, G = y, R = x + y, A = 255.
cv::Mat Distinct(int w, int h) {
  cv::Mat m(h, w, CV_8UC4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.at<cv::Vec4b>(y, x) = cv::Vec4b(uint8_t(x), uint8_t(y), uint8_t(x + y), 255);
  return m;
}

bool SameImage(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return false;
  for (int y = 0; y < a.rows; ++y)
    if (std::memcmp(a.ptr(y), b.ptr(y), a.cols * a.elemSize()) != 0) return false;
  return true;
}

TEST(ScaleParam, WorkedSizes) {
  struct Row {
    int padW, padH, target, dstW, dstH;
    float sw, sh;
  };
  const Row rows[] = {
      {2020, 1180, 1124, 1088, 608, 0.538614f, 0.515254f}, {2660, 1540, 1124, 1088, 608, 0.409023f, 0.394805f},
      {1380, 820, 1124, 1088, 608, 0.788406f, 0.741463f},  {900, 700, 900, 864, 640, 0.96f, 0.914286f},
      {1180, 2020, 1124, 608, 1088, 0.515254f, 0.538614f}, {110, 110, 110, 64, 64, 0.581818f, 0.581818f},
  };
  for (const Row& r : rows) {
    const ScaleParam s = ScaleParam::GetScaleParam(r.padW, r.padH, r.target);
    EXPECT_EQ(s.SrcWidth, r.padW);
    EXPECT_EQ(s.SrcHeight, r.padH);
    EXPECT_EQ(s.DstWidth, r.dstW) << r.padW << "x" << r.padH;
    EXPECT_EQ(s.DstHeight, r.dstH) << r.padW << "x" << r.padH;
    EXPECT_NEAR(s.ScaleWidth, r.sw, 1e-6);
    EXPECT_NEAR(s.ScaleHeight, r.sh, 1e-6);
  }
  // A side that is already a multiple of 32 stays; a small one is at least 32.
  EXPECT_EQ(ScaleParam::GetScaleParam(640, 320, 640).DstHeight, 320);
  EXPECT_EQ(ScaleParam::GetScaleParam(1000, 40, 1000).DstHeight, 32);
}

// From the frame's own size: the padded frame is the source, and the target is the longer
// side, capped at 1024 only when it is larger, plus both borders.
TEST(ScaleParam, FramesGiveTheirDetectorInput) {
  struct Row {
    int w, h, padding, imgResize, srcW, srcH, dstW, dstH;
  };
  const Row rows[] = {
      {1920, 1080, 50, 1024, 2020, 1180, 1088, 608},  // target 1124
      {2560, 1440, 50, 1024, 2660, 1540, 1088, 608},
      {1280, 720, 50, 1024, 1380, 820, 1088, 608},
      {1080, 1920, 50, 1024, 1180, 2020, 608, 1088},
      {800, 600, 50, 1024, 900, 700, 864, 640},       // not enlarged: target 900
      {1020, 600, 50, 1024, 1120, 700, 1120, 640},    // target 1120, already a multiple of 32
      {1024, 500, 50, 1024, 1124, 600, 1088, 544},    // exactly the cap
      {1100, 300, 50, 1024, 1200, 400, 1088, 320},    // capped: target 1124, not 1200
      {10, 10, 50, 1024, 110, 110, 64, 64},
      {1920, 1080, 50, 0, 2020, 1180, 1984, 1120},    // no cap: target 2020
      {1920, 1080, 0, 1024, 1920, 1080, 1024, 576},   // no border: target 1024
      {1920, 1080, 20, 1024, 1960, 1120, 1024, 608},  // target 1064
  };
  for (const Row& r : rows) {
    OcrPipelineOptions options;
    options.Padding = r.padding;
    options.ImgResize = r.imgResize;
    const ScaleParam s = OcrPipeline::DetectorScale(r.w, r.h, options);
    const std::string at = std::to_string(r.w) + "x" + std::to_string(r.h) + " padding " + std::to_string(r.padding) +
                           " cap " + std::to_string(r.imgResize);
    EXPECT_EQ(s.SrcWidth, r.srcW) << at;
    EXPECT_EQ(s.SrcHeight, r.srcH) << at;
    EXPECT_EQ(s.DstWidth, r.dstW) << at;
    EXPECT_EQ(s.DstHeight, r.dstH) << at;
    EXPECT_FLOAT_EQ(s.ScaleWidth, static_cast<float>(r.dstW) / static_cast<float>(r.srcW)) << at;
    EXPECT_FLOAT_EQ(s.ScaleHeight, static_cast<float>(r.dstH) / static_cast<float>(r.srcH)) << at;
  }
  // The default options give the worked scale of a full HD frame.
  const ScaleParam hd = OcrPipeline::DetectorScale(1920, 1080, OcrPipelineOptions::Default());
  EXPECT_NEAR(hd.ScaleWidth, 0.538614f, 1e-6);
  EXPECT_NEAR(hd.ScaleHeight, 0.515254f, 1e-6);
}

TEST(OcrUtils, NormalisesOnePixel) {
  cv::Mat px(1, 1, CV_8UC4, cv::Scalar(255, 0, 128, 7));
  const TextDetector det;
  const std::vector<float> t = OcrUtils::SubtractMeanNormalize(px, det.ChannelMean, det.ChannelScale);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_NEAR(t[0], 2.2489083f, 1e-6);
  EXPECT_NEAR(t[1], -2.0357141f, 1e-6);
  EXPECT_NEAR(t[2], 0.42649242f, 1e-6);

  // The recogniser and the classifier map every byte onto -1 ... 1 around 127.5.
  const TextRecognizer rec;
  const TextClassifier cls;
  for (const auto& [name, mean, scale] : {std::tuple{"TextRecognizer", rec.ChannelMean, rec.ChannelScale},
                                          std::tuple{"TextClassifier", cls.ChannelMean, cls.ChannelScale}}) {
    const std::vector<float> v = OcrUtils::SubtractMeanNormalize(px, mean, scale);
    ASSERT_EQ(v.size(), 3u) << name;
    EXPECT_FLOAT_EQ(v[0], 1.0f) << name;
    EXPECT_FLOAT_EQ(v[1], -1.0f) << name;
    EXPECT_NEAR(v[2], 0.5f / 127.5f, 1e-7) << name;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(scale[c], 0.007843138f) << name;
  }

  // Planes: element [0, c, y, x]; a grey byte feeds the three channels.
  cv::Mat grey(2, 3, CV_8UC1);
  for (int i = 0; i < 6; ++i) grey.data[i] = uint8_t(i * 40);
  const float mean[3] = {0, 10, 20}, scale[3] = {1, 1, 0.5f};
  const std::vector<float> g = OcrUtils::SubtractMeanNormalize(grey, mean, scale);
  ASSERT_EQ(g.size(), 18u);
  EXPECT_FLOAT_EQ(g[0 * 6 + 1 * 3 + 2], 200.0f);
  EXPECT_FLOAT_EQ(g[1 * 6 + 1 * 3 + 2], 190.0f);
  EXPECT_FLOAT_EQ(g[2 * 6 + 1 * 3 + 2], 90.0f);

  try {
    OcrUtils::SubtractMeanNormalize(cv::Mat(2, 2, CV_8UC3), mean, scale);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), "This image needs to be 'Bgra8888' or 'Gray8', but got 'CV_8UC3'.");
  }
  const float shortMean[2] = {0, 0};
  EXPECT_THROW(OcrUtils::SubtractMeanNormalize(grey, shortMean, scale), std::out_of_range);
}

TEST(OcrUtils, PaddingAddsAnOpaqueWhiteBorder) {
  const cv::Mat frame = Distinct(1920, 1080);
  const cv::Mat same = OcrUtils::MakePadding(frame, 0);
  EXPECT_EQ(same.data, frame.data);
  EXPECT_EQ(OcrUtils::MakePadding(frame, -3).data, frame.data);

  const cv::Mat padded = OcrUtils::MakePadding(frame, 50);
  ASSERT_EQ(padded.cols, 2020);
  ASSERT_EQ(padded.rows, 1180);
  EXPECT_TRUE(SameImage(padded(cv::Rect(50, 50, 1920, 1080)), frame));
  cv::Mat border = padded.clone();
  border(cv::Rect(50, 50, 1920, 1080)).setTo(cv::Scalar::all(255));
  EXPECT_EQ(cv::countNonZero(border.reshape(1) != 255), 0);
}

TEST(OcrUtils, AxisAlignedBoxIsTheRegionItself) {
  const cv::Mat src = Distinct(200, 100);
  const cv::Mat crop = OcrUtils::GetRotateCropImage(src, {{10, 20}, {110, 20}, {110, 50}, {10, 50}});
  ASSERT_EQ(crop.cols, 100);
  ASSERT_EQ(crop.rows, 30);
  EXPECT_TRUE(SameImage(crop, src(cv::Rect(10, 20, 100, 30))));
  EXPECT_EQ(crop.data, src.ptr(20) + 10 * 4);  // shares the source's pixels
}

TEST(OcrUtils, TallCropsAreTurned) {
  const cv::Mat src = Distinct(100, 100);
  const cv::Mat turned = OcrUtils::GetRotateCropImage(src, {{10, 10}, {30, 10}, {30, 40}, {10, 40}});
  ASSERT_EQ(turned.cols, 30);
  ASSERT_EQ(turned.rows, 20);
  EXPECT_TRUE(SameImage(turned, OcrUtils::BitmapRotateClockWise90(src(cv::Rect(10, 10, 20, 30)))));
  const cv::Mat kept = OcrUtils::GetRotateCropImage(src, {{10, 10}, {30, 10}, {30, 39}, {10, 39}});
  EXPECT_EQ(kept.cols, 20);
  EXPECT_EQ(kept.rows, 29);
}

TEST(OcrUtils, RotationsAreExactPixelMaps) {
  const cv::Mat src = Distinct(3, 2);
  const cv::Mat r180 = OcrUtils::BitmapRotateClockWise180(src);
  const cv::Mat r90 = OcrUtils::BitmapRotateClockWise90(src);
  ASSERT_EQ(r180.size(), src.size());
  ASSERT_EQ(r90.cols, 2);
  ASSERT_EQ(r90.rows, 3);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(r180.at<cv::Vec4b>(y, x), src.at<cv::Vec4b>(1 - y, 2 - x));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(r90.at<cv::Vec4b>(y, x), src.at<cv::Vec4b>(1 - x, y));  // (y, H-1-x)
  EXPECT_EQ(r90.at<cv::Vec4b>(0, 1), src.at<cv::Vec4b>(0, 0));  // top-left lands top-right
}

TEST(OcrUtils, PerspectiveTransformLandsTheQuadOnTheRectangle) {
  const PointF p[4] = {{12, 5}, {60, 14}, {55, 40}, {8, 30}};
  const auto m = OcrUtils::GetPerspectiveTransform(p[0], p[1], p[2], p[3], 50, 25);
  EXPECT_EQ(m[8], 1.0f);
  const float expected[4][2] = {{0, 0}, {50, 0}, {50, 25}, {0, 25}};
  for (int i = 0; i < 4; ++i) {
    const float d = m[6] * p[i].X + m[7] * p[i].Y + m[8];
    EXPECT_NEAR((m[0] * p[i].X + m[1] * p[i].Y + m[2]) / d, expected[i][0], 1e-3) << i;
    EXPECT_NEAR((m[3] * p[i].X + m[4] * p[i].Y + m[5]) / d, expected[i][1], 1e-3) << i;
  }
  const std::array<float, 9> identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(OcrUtils::GetPerspectiveTransform({0, 0}, {40, 0}, {40, 10}, {0, 10}, 40, 10), identity);
  // All four corners on one point: no inverse, the identity.
  EXPECT_EQ(OcrUtils::GetPerspectiveTransform({5, 5}, {5, 5}, {5, 5}, {5, 5}, 10, 10), identity);
}

TEST(OcrUtils, SkewedCropSamplesAlongTheQuad) {
  // B = x, G = y: a linear ramp, so a sample shows where it was taken.
  const cv::Mat src = Distinct(120, 80);
  // A parallelogram sheared by 10 pixels over its width of 40.
  const cv::Mat crop = OcrUtils::GetRotateCropImage(src, {{20, 20}, {60, 30}, {60, 50}, {20, 40}});
  // Its subset starts at (20, 20); width = |p0 - p1| = 41, height = 20.
  ASSERT_EQ(crop.cols, 41);
  ASSERT_EQ(crop.rows, 20);
  for (int y = 1; y < crop.rows - 1; ++y) {
    for (int x = 1; x < crop.cols - 1; ++x) {
      const double u = (x + 0.5) / crop.cols, v = (y + 0.5) / crop.rows;
      const double sx = 20 + 40 * u, sy = 20 + 10 * u + 20 * v;  // the point P(x + .5, y + .5)
      const cv::Vec4b px = crop.at<cv::Vec4b>(y, x);
      EXPECT_NEAR(px[0], sx - 0.5, 1.01) << x << "," << y;
      EXPECT_NEAR(px[1], sy - 0.5, 1.01) << x << "," << y;
    }
  }
}

TEST(OcrUtils, UnreachedWarpPixelsAreCleared) {
  const cv::Mat src(10, 10, CV_8UC4, cv::Scalar(9, 9, 9, 255));
  // Moves the source 4 pixels to the right: the first four columns are not reached.
  const std::array<float, 9> shift{1, 0, 4, 0, 1, 0, 0, 0, 1};
  for (int round = 0; round < 3; ++round) {
    const cv::Mat out = OcrUtils::WarpPerspective(src, shift, 12, 10);
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 12; ++x) {
        const cv::Vec4b px = out.at<cv::Vec4b>(y, x);
        if (x < 4)
          EXPECT_EQ(px, cv::Vec4b(0, 0, 0, 0)) << x << "," << y;
        else
          EXPECT_EQ(px, cv::Vec4b(9, 9, 9, 255)) << x << "," << y;
      }
    }
  }
}

TEST(OcrUtils, BoxesThatCannotBeCutAreLeftOutWithTheirIndex) {
  const cv::Mat src = Distinct(100, 60);
  std::vector<TextBox> boxes(4);
  boxes[0].Points = {{5, 5}, {5, 5}, {5, 20}, {5, 20}};  // one vertical line: empty rectangle
  boxes[1].Points = {};                                  // no points
  boxes[2].Points = {{10, 10}, {40, 10}, {40, 20}, {10, 20}};
  boxes[3].Points = {{50, 10}, {90, 10}};  // too few points
  EXPECT_THROW(OcrUtils::GetRotateCropImage(src, boxes[0].Points), std::runtime_error);
  const std::vector<PartImage> parts = OcrUtils::GetPartImages(src, boxes);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].BoxIndex, 2u);
  EXPECT_EQ(parts[0].Image.cols, 30);
  EXPECT_THROW(OcrUtils::GetPartImages(cv::Mat(), boxes), std::invalid_argument);
}

TEST(OcrUtils, FillCoversPixelCentresInsideThePolygon) {
  // Triangle (0,0) (4,0) (0,4): the centres (x+.5, y+.5) with x + y + 1 < 4 are inside;
  // those exactly on the slanted edge (its right end) are not.
  cv::Mat mask = cv::Mat::zeros(5, 5, CV_8UC1);
  const PointF tri[] = {{0, 0}, {4, 0}, {0, 4}};
  OcrUtils::FillPolygon(mask, tri, 255);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(mask.at<uint8_t>(y, x), x + y < 3 ? 255 : 0) << x << "," << y;
  // cv::fillPoly also fills boundary pixels: it sets more.
  cv::Mat cvMask = cv::Mat::zeros(5, 5, CV_8UC1);
  std::vector<cv::Point> cvTri{{0, 0}, {4, 0}, {0, 4}};
  cv::fillPoly(cvMask, std::vector<std::vector<cv::Point>>{cvTri}, cv::Scalar(255));
  EXPECT_GT(cv::countNonZero(cvMask), cv::countNonZero(mask));

  // The simplified border of a 3 x 3 block covers its inner 2 x 2 pixels.
  cv::Mat sq = cv::Mat::zeros(7, 7, CV_8UC1);
  const PointF square[] = {{2, 2}, {2, 4}, {4, 4}, {4, 2}, {2, 2}};
  OcrUtils::FillPolygon(sq, square, 1);
  EXPECT_EQ(cv::countNonZero(sq), 4);
  EXPECT_EQ(sq.at<uint8_t>(2, 2), 1);
  EXPECT_EQ(sq.at<uint8_t>(3, 3), 1);
  EXPECT_EQ(sq.at<uint8_t>(4, 4), 0);

  // A line has no inside.
  cv::Mat line = cv::Mat::zeros(5, 5, CV_8UC1);
  const PointF seg[] = {{1, 1}, {3, 1}, {1, 1}};
  OcrUtils::FillPolygon(line, seg, 1);
  EXPECT_EQ(cv::countNonZero(line), 0);
}

// A probability map of rows x cols, zero but for the given rectangles.
struct Map {
  int rows, cols;
  std::vector<float> p;
  Map(int r, int c) : rows(r), cols(c), p(static_cast<size_t>(r * c), 0.0f) {}
  void Rect(int x0, int y0, int x1, int y1, float v) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) p[static_cast<size_t>(y * cols + x)] = v;
  }
  ScaleParam Identity() const { return ScaleParam{cols, rows, cols, rows, 1.0f, 1.0f}; }
};

std::vector<TextBox> Boxes(const Map& m, float scoreThresh = 0.5f, float boxThresh = 0.3f) {
  auto boxes = TextDetector::PostProcess(m.p, m.rows, m.cols, m.Identity(), scoreThresh, boxThresh, 1.6f);
  EXPECT_TRUE(boxes.has_value());
  return boxes.value_or(std::vector<TextBox>{});
}

TEST(TextDetector, EmptyAndThresholdMaps) {
  Map m(40, 60);
  EXPECT_TRUE(Boxes(m).empty());
  m.Rect(10, 10, 40, 20, 0.3f);  // exactly the binarisation threshold: background
  EXPECT_TRUE(Boxes(m).empty());
  Map dot(40, 60);
  dot.Rect(30, 20, 30, 20, 0.9f);  // dilates to 3 x 3, shorter side 2
  EXPECT_TRUE(Boxes(dot).empty());
}

TEST(TextDetector, OneBlobGivesOneGrownBox) {
  Map m(60, 100);
  m.Rect(20, 20, 59, 31, 0.9f);  // 40 x 12
  const auto boxes = Boxes(m);
  ASSERT_EQ(boxes.size(), 1u);
  const TextBox& b = boxes[0];
  ASSERT_EQ(b.Points.size(), 4u);
  // Corners in the order top-left, top-right, bottom-right, bottom-left around the blob,
  // enlarged on every side.
  EXPECT_LT(b.Points[0].X, 20);
  EXPECT_LT(b.Points[0].Y, 20);
  EXPECT_GT(b.Points[1].X, 59);
  EXPECT_LT(b.Points[1].Y, 20);
  EXPECT_GT(b.Points[2].X, 59);
  EXPECT_GT(b.Points[2].Y, 31);
  EXPECT_LT(b.Points[3].X, 20);
  EXPECT_GT(b.Points[3].Y, 31);
  // Mean byte inside the dilated border: the blob (230) and one empty column and row.
  EXPECT_NEAR(b.Score, 230.0 / 255.0 * (40.0 * 12.0) / (41.0 * 13.0), 1e-5);
}

// The two size tests at their bounds. A blob of n rows dilates to n + 2 rows, whose border
// spans n + 1: its mini box's shorter side. Each case first checks with the helpers that it
// sits on the bound it is about, then that only the one size test decides it.
TEST(TextDetector, SizeTestsKeepTheirBounds) {
  struct Case {
    const char* name;
    int blobRows;
    float unClipRatio;
    float boxScoreThresh;
    float side, grownSide;  // the mini boxes' shorter sides
    bool kept;
  };
  const Case cases[] = {
      {"side 2 is dropped, though it would grow to 5", 1, 1.6f, 0.3f, 2, 5, false},
      {"side 3 is kept", 2, 1.6f, 0.5f, 3, 7, true},
      {"side 3 grown to exactly 5 is kept", 2, 66.0f / 90.0f, 0.5f, 3, 5, true},
      {"side 4 grown to only 4 is dropped", 3, 0.1f, 0.5f, 4, 4, false},
  };
  const int x0 = 20, x1 = 48, y0 = 10;  // 29 columns: a border 30 long
  for (const Case& c : cases) {
    const int y1 = y0 + c.blobRows - 1;
    const std::vector<PointF> border{{float(x0 - 1), float(y0 - 1)}, {float(x1 + 1), float(y0 - 1)},
                                     {float(x1 + 1), float(y1 + 1)}, {float(x0 - 1), float(y1 + 1)}};
    const auto [box, side] = TextDetector::GetMiniBox(border);
    ASSERT_EQ(side, c.side) << c.name;
    const auto grown = TextDetector::Unclip(box, c.unClipRatio);
    ASSERT_TRUE(grown) << c.name;
    ASSERT_EQ(TextDetector::GetMiniBox(*grown).second, c.grownSide) << c.name;

    Map m(40, 80);
    m.Rect(x0, y0, x1, y1, 0.9f);
    const auto boxes = TextDetector::PostProcess(m.p, m.rows, m.cols, m.Identity(), c.boxScoreThresh, 0.3f,
                                                 c.unClipRatio);
    ASSERT_TRUE(boxes) << c.name;
    ASSERT_EQ(boxes->size(), c.kept ? 1u : 0u) << c.name;
    if (c.kept) {
      const TextBox& b = (*boxes)[0];
      EXPECT_EQ(b.Points[3].Y - b.Points[0].Y, static_cast<int>(c.grownSide)) << c.name;
      EXPECT_GE(b.Score, c.boxScoreThresh) << c.name;
    }
  }
  // The border really is the one traced: the blob of two rows gives these corners, scored.
  const std::vector<std::vector<PointF>> contours = [&] {
    Map m(40, 80);
    m.Rect(x0, y0, x1, y0 + 1, 0.9f);
    cv::Mat binary(m.rows, m.cols, CV_8UC1);
    for (int i = 0; i < m.rows * m.cols; ++i) binary.data[i] = m.p[static_cast<size_t>(i)] > 0.3f ? 1 : 0;
    cv::Mat dilated;
    cv::dilate(binary, dilated, cv::Mat::ones(3, 3, CV_8UC1));
    return TextDetector::FindContours(dilated);
  }();
  ASSERT_EQ(contours.size(), 1u);
  EXPECT_EQ(TextDetector::GetMiniBox(contours[0]).second, 3.0f);
}

TEST(TextDetector, ScoreEqualToTheThresholdKeepsTheBox) {
  Map m(40, 60);
  m.Rect(9, 9, 41, 23, 0.999f);   // a ring of 255 bytes that is not text at 0.999
  m.Rect(10, 10, 40, 22, 1.0f);   // the text: its border's inside holds only 255 bytes
  auto kept = TextDetector::PostProcess(m.p, m.rows, m.cols, m.Identity(), 1.0f, 0.999f, 1.6f);
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_EQ((*kept)[0].Score, 1.0f);
  auto dropped = TextDetector::PostProcess(m.p, m.rows, m.cols, m.Identity(), std::nextafter(1.0f, 2.0f), 0.999f, 1.6f);
  ASSERT_TRUE(dropped);
  EXPECT_TRUE(dropped->empty());
}

TEST(TextDetector, DegenerateContourDropsOnlyItself) {
  Map m(60, 100);
  m.Rect(70, 0, 70, 0, 0.9f);     // on the outermost row: after the frame is cleared, a line
  m.Rect(20, 20, 59, 31, 0.9f);
  const auto boxes = Boxes(m);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_LT(boxes[0].Points[0].X, 20);
}

TEST(TextDetector, RingHoleGivesNoBoxButABlobInsideDoes) {
  Map m(80, 100);
  m.Rect(10, 10, 80, 70, 0.9f);
  m.Rect(20, 20, 70, 60, 0.0f);  // the hole
  m.Rect(35, 35, 55, 45, 0.9f);  // a blob inside it
  const auto boxes = Boxes(m, 0.3f);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_LT(boxes[0].Points[0].X, 10);   // the ring's outer border, met first
  EXPECT_GT(boxes[1].Points[0].X, 25);   // the inner blob
  EXPECT_LT(boxes[1].Points[2].X, 65);
}

TEST(TextDetector, BoxesKeepTheRasterOrderOfTheirBorders) {
  Map m(60, 120);
  m.Rect(80, 10, 110, 20, 0.9f);  // starts on an upper row, far right
  m.Rect(5, 12, 40, 25, 0.9f);    // starts lower, far left
  const auto boxes = Boxes(m);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_GT(boxes[0].Points[0].X, 70);
  EXPECT_LT(boxes[1].Points[0].X, 10);
}

TEST(TextDetector, CornersAreScaledAndClampedToTheSource) {
  Map m(40, 64);
  m.Rect(40, 5, 62, 20, 0.9f);  // grown past the right edge of the map
  m.Rect(1, 25, 30, 38, 0.9f);  // grown past the left and bottom edges
  const ScaleParam scale{100, 70, 64, 40, 0.64f, 40.0f / 70.0f};
  auto boxes = TextDetector::PostProcess(m.p, m.rows, m.cols, scale, 0.3f, 0.3f, 1.6f);
  ASSERT_TRUE(boxes);
  ASSERT_EQ(boxes->size(), 2u);
  EXPECT_EQ((*boxes)[0].Points[1].X, 100);  // clamped to SrcWidth, inclusive
  EXPECT_EQ((*boxes)[1].Points[0].X, 0);    // negative becomes 0
  EXPECT_EQ((*boxes)[1].Points[3].Y, 70);   // clamped to SrcHeight
  for (const TextBox& b : *boxes)
    for (const PointI& p : b.Points) {
      EXPECT_GE(p.X, 0);
      EXPECT_LE(p.X, 100);
      EXPECT_GE(p.Y, 0);
      EXPECT_LE(p.Y, 70);
    }
}

TEST(TextDetector, UnusableMapsGiveNone) {
  Map m(10, 10);
  m.p[55] = std::nanf("");
  EXPECT_FALSE(TextDetector::PostProcess(m.p, 10, 10, m.Identity(), 0.5f, 0.3f, 1.6f));
  m.p[55] = 1.5f;  // 382 is no byte
  EXPECT_FALSE(TextDetector::PostProcess(m.p, 10, 10, m.Identity(), 0.5f, 0.3f, 1.6f));
  const std::vector<float> few(99, 0.0f);
  EXPECT_FALSE(TextDetector::PostProcess(few, 10, 10, m.Identity(), 0.5f, 0.3f, 1.6f));
  TextDetector unloaded;
  EXPECT_FALSE(unloaded.GetTextBoxes(cv::Mat(64, 64, CV_8UC4, cv::Scalar::all(0)), ScaleParam::GetScaleParam(64, 64, 64),
                                     0.5f, 0.3f, 1.6f));
}

// A comb-like map whose one border runs over most of its pixels: every box is well formed.
TEST(TextDetector, LongBorderGivesWellFormedBoxes) {
  const int n = 512;
  Map m(n, n);
  m.Rect(2, 2, 2, n - 3, 0.9f);
  for (int y = 4; y < n - 4; y += 8) {
    m.Rect(2, y, n - 3, y, 0.9f);
    for (int x = 6; x < n - 2; x += 4) m.Rect(x, y - 2, x, y + 2, 0.9f);
  }
  const auto boxes = Boxes(m, 0.3f);
  ASSERT_EQ(boxes.size(), 1u);
  ASSERT_EQ(boxes[0].Points.size(), 4u);
  for (const PointI& p : boxes[0].Points) {
    EXPECT_GE(p.X, 0);
    EXPECT_LE(p.X, n);
    EXPECT_GE(p.Y, 0);
    EXPECT_LE(p.Y, n);
  }
}

// Random maps through the box extraction and the crops, random outputs through the
// decoding: every call ends with a result or its documented error.
TEST(TextDetector, RandomMapsAndOutputsGiveWellFormedResults) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (int trial = 0; trial < 300; ++trial) {
    const int rows = 1 + static_cast<int>(rng() % 48), cols = 1 + static_cast<int>(rng() % 48);
    Map m(rows, cols);
    const int mode = static_cast<int>(rng() % 4);
    for (float& v : m.p) v = mode == 0 ? u(rng) : mode == 1 ? (u(rng) > 0.5f ? 1.0f : 0.0f) : mode == 2 ? 1.0f : (u(rng) > 0.8f ? 0.9f : 0.0f);
    const int srcW = 1 + static_cast<int>(rng() % 300), srcH = 1 + static_cast<int>(rng() % 300);
    const ScaleParam scale{srcW, srcH, cols, rows, static_cast<float>(cols) / static_cast<float>(srcW),
                           static_cast<float>(rows) / static_cast<float>(srcH)};
    const float ratio = trial % 5 == 0 ? 50.0f * u(rng) : 1.6f;
    const auto boxes = TextDetector::PostProcess(m.p, rows, cols, scale, 0.0f, 0.3f, ratio);
    ASSERT_TRUE(boxes) << "trial " << trial;
    for (const TextBox& b : *boxes) {
      ASSERT_EQ(b.Points.size(), 4u);
      for (const PointI& p : b.Points) {
        EXPECT_TRUE(p.X >= 0 && p.X <= srcW && p.Y >= 0 && p.Y <= srcH) << "trial " << trial;
      }
    }
    const cv::Mat frame(srcH, srcW, CV_8UC4, cv::Scalar::all(255));
    for (const PartImage& part : OcrUtils::GetPartImages(frame, *boxes)) {
      EXPECT_FALSE(part.Image.empty());
      EXPECT_GT(TextRecognizer::InputWidth(part.Image.cols, part.Image.rows), 0);
    }
  }
  const std::vector<std::string> keys{"#", "a", "b", " "};
  for (int trial = 0; trial < 300; ++trial) {
    const int64_t steps = rng() % 20, classes = rng() % 7;
    std::vector<float> v(static_cast<size_t>(steps * classes) + rng() % 3);
    for (float& x : v) x = rng() % 10 == 0 ? std::nanf("") : u(rng);
    const TextLine line = TextRecognizer::ScoreToTextLine(v, steps, classes, keys);
    ASSERT_TRUE(line.Chars && line.CharScores);
    EXPECT_EQ(line.Chars->size(), line.CharScores->size());
    EXPECT_LE(line.Chars->size(), static_cast<size_t>(steps));
  }
}

TEST(TextDetector, GeometryHelpers) {
  const std::vector<PointF> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_FLOAT_EQ(std::fabs(TextDetector::SignedPolygonArea(square)), 100.0f);
  EXPECT_DOUBLE_EQ(TextDetector::LengthOfPoints(square), 40.0);
  const auto grown = TextDetector::Unclip(square, 1.6f);  // distance 4
  ASSERT_TRUE(grown);
  const auto [box, side] = TextDetector::GetMiniBox(*grown);
  EXPECT_NEAR(side, 18.0f, 0.6f);
  EXPECT_NEAR(box[0].X, -4.0f, 0.6f);
  EXPECT_NEAR(box[2].Y, 14.0f, 0.6f);
  EXPECT_FALSE(TextDetector::Unclip(std::vector<PointF>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1.6f));

  // A rotated rectangle's corners come out top-left, top-right, bottom-right, bottom-left.
  const std::vector<PointF> diamond{{10, 2}, {14, 6}, {12, 8}, {8, 4}};
  const auto [d, dside] = TextDetector::GetMiniBox(diamond);
  EXPECT_NEAR(dside, 2.828427f, 1e-4);
  // Sorted by X: (8, 4), (10, 2) on the left, (12, 8), (14, 6) on the right; the upper of
  // each pair is the top corner.
  EXPECT_NEAR(d[0].X, 10, 1e-4);  // top-left (10, 2)
  EXPECT_NEAR(d[1].X, 14, 1e-4);  // top-right (14, 6)
  EXPECT_NEAR(d[2].X, 12, 1e-4);  // bottom-right (12, 8)
  EXPECT_NEAR(d[3].X, 8, 1e-4);   // bottom-left (8, 4)
  EXPECT_THROW(TextDetector::GetMiniBox(std::vector<PointF>{{1, 1}, {2, 1}, {3, 1}}), std::out_of_range);
  EXPECT_EQ(TextDetector::CompareByX({2, 0}, {1, 9}), 1);
  EXPECT_EQ(TextDetector::CompareByX({1, 0}, {1, 9}), 0);
  EXPECT_EQ(TextDetector::CompareByX({0, 0}, {1, 9}), -1);

  cv::Mat bytes(20, 20, CV_8UC1, cv::Scalar(51));
  EXPECT_NEAR(TextDetector::GetScore(std::vector<PointF>{{2, 2}, {2, 8}, {8, 8}, {8, 2}}, bytes), 0.2, 1e-12);
  EXPECT_EQ(TextDetector::GetScore(std::vector<PointF>{{2, 2}, {2, 30}, {8, 30}}, bytes), 0.0);  // outside
}

TEST(OcrPipeline, EveryBlockKeepsTheBoxItsCropWasCutFrom) {
  std::vector<TextBox> boxes(3);
  for (int i = 0; i < 3; ++i) {
    boxes[i].Points = {{100 * i + 60, 60}, {100 * i + 90, 60}, {100 * i + 90, 80}, {100 * i + 60, 80}};
    boxes[i].Score = 0.6f + 0.1f * i;
  }
  // The crop of box 1 could not be made: crops (and lines) belong to boxes 0 and 2.
  std::vector<TextLine> lines(2);
  lines[0].Chars = std::vector<std::string>{"A", "B"};
  lines[0].CharScores = std::vector<float>{0.9f, 0.8f};
  lines[0].Time = 3;
  lines[1].Time = 4;  // a failed read: no characters
  const std::vector<Angle> angles(2);
  const OcrResult r = OcrPipeline::AssembleBlocks(boxes, {0, 2}, angles, lines, {50, 50, 1000, 1000});
  ASSERT_EQ(r.TextBlocks.size(), 2u);
  EXPECT_EQ(r.TextBlocks[0].BoxPoints[0], (PointI{10, 10}));
  EXPECT_EQ(r.TextBlocks[0].Chars, (std::vector<std::string>{"A", "B"}));
  EXPECT_FLOAT_EQ(r.TextBlocks[0].BoxScore, 0.6f);
  EXPECT_EQ(r.TextBlocks[1].BoxPoints[0], (PointI{210, 10}));
  EXPECT_FLOAT_EQ(r.TextBlocks[1].BoxScore, 0.8f);
  EXPECT_TRUE(r.TextBlocks[1].Chars.empty());
  EXPECT_TRUE(r.TextBlocks[1].CharScores.empty());
  EXPECT_EQ(r.TextBlocks[1].AngleIndex, -1);
  EXPECT_FLOAT_EQ(r.TextBlocks[1].BlockTime, 4.0f);
  EXPECT_EQ(r.StrRes, "AB\r\n\r\n");
}

TEST(OcrPipeline, WithoutModelsAPassIsEmpty) {
  OcrPipeline pipeline;
  cv::Mat frame(120, 200, CV_8UC4, cv::Scalar(1, 2, 3, 255));
  const cv::Mat before = frame.clone();
  OcrPipelineOptions options;
  options.Padding = 0;
  const OcrResult r = pipeline.Detect(frame, options);
  EXPECT_TRUE(r.TextBlocks.empty());
  EXPECT_EQ(r.DbNetTime, 0.0f);
  EXPECT_EQ(r.DetectTime, 0.0f);
  EXPECT_TRUE(r.StrRes.empty());
  EXPECT_TRUE(SameImage(frame, before));
  EXPECT_TRUE(pipeline.DetectOnce(cv::Mat(), {}, {}, 0.5f, 0.3f, 1.6f, false, false).TextBlocks.empty());
}

}  // namespace
}  // namespace zelvo
