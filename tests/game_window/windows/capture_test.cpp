// Capture on Windows. Wine renders only windows of the calling process (another process's
// window comes back black), so the pixels are checked on a window of the test's own process
// and the stand-in game's capture is checked for its size and for being handled.

#include <gtest/gtest.h>

#include <optional>

#include "game_window/ScreenCapture.h"
#include "game_window/WindowHelper.h"
#include "tests/stand_in_game/OwnWindow.h"
#include "tests/stand_in_game/StandInGame.h"

namespace zelvo {
namespace {

namespace s = standin;

struct Bgr {
  int B;
  int G;
  int R;
};

void ExpectPixel(const Frame& frame, int x, int y, Bgr want) {
  const std::uint8_t* p = frame.At(x, y);
  EXPECT_EQ(p[0], want.B) << "at " << x << "," << y;
  EXPECT_EQ(p[1], want.G) << "at " << x << "," << y;
  EXPECT_EQ(p[2], want.R) << "at " << x << "," << y;
}

// A borderless window: the whole window image is the client area. (Wine prints a framed
// window's client area at the image's origin rather than inside the frame, so the pixels are
// checked here and a framed window's capture only for its size.)
TEST(CaptureTest, AWindowOfThisProcessIsCapturedAsItsClientArea) {
  s::OwnWindow window(320, 200, 400, 300, false);
  std::optional<Frame> frame;
  for (int attempt = 0; attempt < 40; ++attempt) {
    frame = ScreenCapture::CaptureWindow(window.Window());
    ASSERT_TRUE(frame.has_value());
    if (frame->At(1, 1)[2] == 220) break;
    Sleep(50);
  }
  EXPECT_EQ(frame->Width, 320);
  EXPECT_EQ(frame->Height, 200);
  EXPECT_EQ(frame->Stride(), 320 * 4);
  ExpectPixel(*frame, 0, 0, {30, 30, 220});
  ExpectPixel(*frame, 159, 199, {30, 30, 220});
  ExpectPixel(*frame, 160, 0, {220, 30, 30});
  ExpectPixel(*frame, 319, 199, {220, 30, 30});
  ExpectPixel(*frame, 30, 40, {30, 200, 30});
  ExpectPixel(*frame, 49, 49, {30, 200, 30});
  ExpectPixel(*frame, 50, 50, {30, 30, 220});
  ExpectPixel(*frame, 29, 39, {30, 30, 220});
  EXPECT_TRUE(IsProcessDPIAware());

  s::OwnWindow framed(300, 150, 300, 200, true);
  const std::optional<Frame> framedFrame = ScreenCapture::CaptureWindow(framed.Window());
  ASSERT_TRUE(framedFrame.has_value());
  EXPECT_EQ(framedFrame->Width, 300);
  EXPECT_EQ(framedFrame->Height, 150);
}

TEST(CaptureTest, TheGameWindowGivesAFrameOfItsClientSizeAndNullOrGoneWindowsNone) {
  s::StandInGame game({{500, 300, "坠入深渊"}});
  for (int i = 0; i < 3; ++i) {
    const std::optional<Frame> frame = ScreenCapture::CaptureWindow(game.Window());
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->Width, s::kClientWidth);
    EXPECT_EQ(frame->Height, s::kClientHeight);
    EXPECT_EQ(frame->Pixels.size(), static_cast<std::size_t>(s::kClientWidth) * s::kClientHeight * 4);
  }
  EXPECT_FALSE(ScreenCapture::CaptureWindow(nullptr).has_value());
  HWND gone;
  {
    s::OwnWindow window(100, 80);
    gone = window.Window();
  }
  EXPECT_FALSE(ScreenCapture::CaptureWindow(gone).has_value());
  const WindowSize size = WindowHelper::GetWindowSize(gone);
  EXPECT_EQ(size.Width, 1920);
  EXPECT_EQ(size.Height, 1080);
}

TEST(CaptureTest, AMinimisedWindowGivesNone) {
  s::OwnWindow window(200, 100);
  ShowWindow(window.Window(), SW_MINIMIZE);
  for (int i = 0; i < 100 && !IsIconic(window.Window()); ++i) Sleep(10);
  ASSERT_TRUE(IsIconic(window.Window()));
  EXPECT_FALSE(ScreenCapture::CaptureWindow(window.Window()).has_value());
}

}  // namespace
}  // namespace zelvo
