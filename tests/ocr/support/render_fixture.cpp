// Writes a PNG frame with texts drawn at given places, for benchmark fixtures:
//   ocr_render_fixture OUT.png WIDTH HEIGHT BACKGROUND_ARGB_HEX [TEXT X Y SIZE]...
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/ocr/support/TextRender.h"

int main(int argc, char** argv) {
  if (argc < 5 || (argc - 5) % 4 != 0) {
    std::fprintf(stderr, "usage: %s OUT.png WIDTH HEIGHT BG_ARGB_HEX [TEXT X Y SIZE]...\n", argv[0]);
    return 2;
  }
  zelvo::Frame frame(std::atoi(argv[2]), std::atoi(argv[3]));
  const auto bg = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 16));
  zelvo::test::FillFrame(frame, bg);
  const bool darkBackground = ((bg >> 16) & 0xFF) + ((bg >> 8) & 0xFF) + (bg & 0xFF) < 384;
  for (int i = 5; i + 3 < argc; i += 4) {
    const auto rect = zelvo::test::RenderText(frame, argv[i], std::atoi(argv[i + 1]), std::atoi(argv[i + 2]),
                                              std::atoi(argv[i + 3]),
                                              darkBackground ? zelvo::test::kWhite : zelvo::test::kBlack);
    std::printf("%s %d %d %d %d\n", argv[i], rect.X, rect.Y, rect.Width, rect.Height);
  }
  return zelvo::test::SavePng(frame, argv[1]) ? 0 : 1;
}
