#pragma once
// Test support: draws Chinese (or any UTF-8) text into a zelvo::Frame with Qt, using the
// Noto Sans CJK font. Creates an offscreen QGuiApplication on first use when the process
// has none. Not thread-safe: call from one thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/frame.h"

namespace zelvo::test {

// A rectangle in frame pixels: left, top, width, height.
struct TextRect {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
  bool Contains(float px, float py) const {
    return px >= static_cast<float>(X) && px <= static_cast<float>(X + Width) && py >= static_cast<float>(Y) &&
           py <= static_cast<float>(Y + Height);
  }
};

// Colours as 0xAARRGGBB.
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kBlack = 0xFF000000u;

// Fills the whole frame with one colour.
void FillFrame(Frame& frame, std::uint32_t argb);

// Draws `utf8` with its layout box's top-left corner at (x, y), glyphs `pixelSize` pixels
// high. Returns the layout box (advance width x line height) in frame pixels; the text
// may be clipped by the frame's edges.
TextRect RenderText(Frame& frame, std::string_view utf8, int x, int y, int pixelSize, std::uint32_t argb = kWhite,
                    bool bold = false);

// The layout box that RenderText would draw, without drawing.
TextRect MeasureText(std::string_view utf8, int pixelSize, bool bold = false);

// Writes the frame as a PNG file; false on failure.
bool SavePng(const Frame& frame, const std::string& path);

}  // namespace zelvo::test
