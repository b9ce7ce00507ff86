#pragma once
// A captured frame: the game window's client area, 4 bytes a pixel in the order
// B, G, R, A, rows top-down, stride = width * 4. The caller of a capture owns it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelvo {

struct Frame {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Pixels;  // Height * Stride() bytes

  Frame() = default;
  Frame(int width, int height)
      : Width(width), Height(height),
        Pixels(static_cast<size_t>(width > 0 ? width : 0) * static_cast<size_t>(height > 0 ? height : 0) * 4, 0) {}

  int Stride() const { return Width * 4; }
  bool Empty() const { return Width <= 0 || Height <= 0; }
  std::uint8_t* Row(int y) { return Pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(Stride()); }
  const std::uint8_t* Row(int y) const {
    return Pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(Stride());
  }
  std::uint8_t* At(int x, int y) { return Row(y) + static_cast<size_t>(x) * 4; }
  const std::uint8_t* At(int x, int y) const { return Row(y) + static_cast<size_t>(x) * 4; }
};

}  // namespace zelvo
