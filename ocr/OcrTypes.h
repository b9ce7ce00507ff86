#pragma once
// Small value types shared by the OCR engine's public interface and its pipeline.
// Free of OpenCV and ONNX Runtime, so code that only reads results compiles anywhere.

namespace zelvo {

// A point with float coordinates: X the column, Y the row (growing downwards).
struct PointF {
  float X = 0.0f;
  float Y = 0.0f;
  friend bool operator==(const PointF&, const PointF&) = default;
};

// A point with integer coordinates, in the same axes.
struct PointI {
  int X = 0;
  int Y = 0;
  friend bool operator==(const PointI&, const PointI&) = default;
};

}  // namespace zelvo
