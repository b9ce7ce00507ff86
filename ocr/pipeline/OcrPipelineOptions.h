#pragma once
// The fixed steering values of one recognition pass.

namespace zelvo {

struct OcrPipelineOptions {
  int Padding = 50;              // white border added on every side before detection
  int ImgResize = 1024;          // cap on the frame's longer side; <= 0 means no cap
  float BoxScoreThresh = 0.5f;   // least box score kept
  float BoxThresh = 0.3f;        // probability above which a pixel is text
  float UnClipRatio = 1.6f;      // enlargement ratio of the boxes
  bool DoAngle = false;          // run the direction classifier
  bool MostAngle = false;        // give every line the majority direction (with DoAngle)

  // The shared default object.
  static const OcrPipelineOptions& Default() {
    static const OcrPipelineOptions options{};
    return options;
  }
};

}  // namespace zelvo
