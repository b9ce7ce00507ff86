#pragma once
// Records exchanged by the pipeline's components, and its error types.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ocr/OcrTypes.h"

namespace zelvo {

// A model or dictionary file that is not there.
class FileNotFoundError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The detector's input scaling: the padded frame's size, the detector's input size
// (multiples of 32) and their quotients.
struct ScaleParam {
  int SrcWidth = 0;
  int SrcHeight = 0;
  int DstWidth = 0;
  int DstHeight = 0;
  float ScaleWidth = 0.0f;
  float ScaleHeight = 0.0f;

  // The scaling of a width x height image to a target length on its longer side.
  static ScaleParam GetScaleParam(int width, int height, int targetSize);
};

// One detected box: four corners top-left, top-right, bottom-right, bottom-left.
struct TextBox {
  std::vector<PointI> Points;
  float Score = 0.0f;
};

// Direction of one crop: -1 not classified, 0 upright, 1 turned by 180 degrees.
struct Angle {
  int Index = -1;
  float Score = 0.0f;
  float Time = 0.0f;  // ms
};

// The text read from one crop; both arrays are absent after a failed recognition.
struct TextLine {
  std::optional<std::vector<std::string>> Chars;
  std::optional<std::vector<float>> CharScores;
  float Time = 0.0f;  // ms
};

}  // namespace zelvo
