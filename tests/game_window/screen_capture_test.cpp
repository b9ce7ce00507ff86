/*
 * Checks a window capture end to end on a simulated desktop: a window is created and painted
 * through sim, captured, and the returned frame is compared byte for byte with what was painted.
 * PatternFrame supplies pixels that reveal a shifted crop, and Crop builds the expected result
 * from the whole window image. The failure tests switch on faults or run a hook just before a
 * chosen system call, so a window can vanish or grow in the middle of a capture. Several tests end
 * by requiring zero live device contexts and bitmaps, which holds every exit path to releasing
 * what it took.
 */
#include "game_window/ScreenCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/sim/desktop.h"
#include "tests/game_window/desktop_fixture.h"

namespace zelvo {
namespace {

using testing::DesktopTest;

// Every client pixel different from its neighbours and from the frame colours.
Frame PatternFrame(int width, int height) {
  // The first two bytes repeat every 256 pixels, so the third adds the higher bits of x and y. At
  // (300, 260) the bytes are 44, 4, 17 and 0xB0. The fourth byte has its top bit set, so no
  // painted pixel is all zeros.
  Frame frame(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = frame.At(x, y);
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = static_cast<std::uint8_t>((x >> 8) | ((y >> 8) << 4));
      p[3] = static_cast<std::uint8_t>(0x80 | ((x + y) & 0x7F));
    }
  }
  return frame;
}

// Does no range check of its own: the rectangle must lie inside the source, or the row copies read
// past it.
Frame Crop(const Frame& source, int left, int top, int width, int height) {
  Frame out(width, height);
  for (int y = 0; y < height; ++y) std::memcpy(out.Row(y), source.At(left, top + y), static_cast<size_t>(width) * 4);
  return out;
}

struct CropCase {
  std::string Name;
  int ClientWidth, ClientHeight;
  int FrameLeft, FrameTop, FrameRight, FrameBottom;
  // The offsets follow border = (window width - client width) / 2 and top = window height - client
  // height - border. For FrameAndTitleBar that is (336 - 320) / 2 = 8 and 227 - 180 - 8 = 39.
  int ExpectedBorder, ExpectedTop;
  bool ClientExactly;  // the frame holds exactly the client pixels
};

class CaptureCropTest : public DesktopTest, public ::testing::WithParamInterface<CropCase> {};

TEST_P(CaptureCropTest, CropsTheWindowImageAtTheComputedOffsets) {
  const CropCase& c = GetParam();
  sim::WindowOptions options;
  options.Title = "game";
  options.X = 100;
  options.Y = 50;
  options.ClientWidth = c.ClientWidth;
  options.ClientHeight = c.ClientHeight;
  options.FrameLeft = c.FrameLeft;
  options.FrameTop = c.FrameTop;
  options.FrameRight = c.FrameRight;
  options.FrameBottom = c.FrameBottom;
  options.TitleHeight = c.FrameTop;
  HWND window = sim::NewWindow(options);
  sim::PaintClient(window, PatternFrame(c.ClientWidth, c.ClientHeight));

  std::optional<Frame> frame = ScreenCapture::CaptureWindow(window);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->Width, c.ClientWidth);
  EXPECT_EQ(frame->Height, c.ClientHeight);
  EXPECT_EQ(frame->Stride(), c.ClientWidth * 4);
  ASSERT_EQ(frame->Pixels.size(), static_cast<size_t>(c.ClientWidth) * c.ClientHeight * 4);

  // The expectation is cut from the window image at the offsets written in the case, so it does
  // not depend on the arithmetic inside the capture.
  const Frame image = *sim::WindowImage(window);
  EXPECT_EQ(frame->Pixels, Crop(image, c.ExpectedBorder, c.ExpectedTop, c.ClientWidth, c.ClientHeight).Pixels);
  if (c.ClientExactly) {
    EXPECT_EQ(frame->Pixels, sim::ClientPixels(window)->Pixels);
  } else {
    // In NoBottomFrame the window is 79 high, so top = 79 - 48 - 8 = 23 while the client really
    // starts at 31. The crop begins 8 rows too high and must differ from the client pixels.
    EXPECT_NE(frame->Pixels, sim::ClientPixels(window)->Pixels);
  }
}

// The lambda turns Name into the test's suffix, so names must be unique and made of characters
// that googletest accepts, without spaces.
INSTANTIATE_TEST_SUITE_P(
    Offsets, CaptureCropTest,
    ::testing::Values(
        CropCase{"Borderless", 320, 180, 0, 0, 0, 0, 0, 0, true},
        CropCase{"FrameAndTitleBar", 320, 180, 8, 39, 8, 8, 8, 39, true},
        // ww - cw = 17: the truncated half, 8, and top = wh - ch - 8.
        CropCase{"OddFrameDifference", 320, 180, 8, 39, 9, 8, 8, 39, true},
        // A bottom frame unlike the sides breaks the layout rule: the crop still follows it.
        CropCase{"NoBottomFrame", 64, 48, 8, 31, 8, 0, 8, 23, false},
        CropCase{"FullScreenSize", 1920, 1080, 0, 0, 0, 0, 0, 0, true}),
    [](const ::testing::TestParamInfo<CropCase>& info) { return info.param.Name; });

TEST_F(DesktopTest, FrameBytesAreBgraWithRowsTopDown) {
  HWND window = sim::NewWindow(sim::WindowOptions::Framed(4, 3));
  sim::FillClient(window, sim::Color{0, 0, 0, 255});
  // RECT excludes its right and bottom edges, so {0, 0, 1, 1} is a single pixel. Three corners get
  // different colours, so a vertical flip or a mirrored row shows up.
  sim::FillClientRect(window, RECT{0, 0, 1, 1}, sim::Color{1, 2, 3, 4});      // top-left
  sim::FillClientRect(window, RECT{3, 2, 4, 3}, sim::Color{11, 12, 13, 14});  // bottom-right
  sim::FillClientRect(window, RECT{0, 2, 1, 3}, sim::Color{21, 22, 23, 24});  // bottom-left

  std::optional<Frame> frame = ScreenCapture::CaptureWindow(window);
  ASSERT_TRUE(frame.has_value());
  ASSERT_EQ(frame->Width, 4);
  ASSERT_EQ(frame->Height, 3);
  const std::uint8_t* p = frame->Pixels.data();
  EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{1, 2, 3, 4}));
  const std::uint8_t* bl = frame->At(0, 2);
  // Row 2 starts 2 * 16 bytes in, as a row is 4 pixels of 4 bytes with no padding between rows.
  EXPECT_EQ(bl - p, 2 * 16);
  EXPECT_EQ((std::vector<int>{bl[0], bl[1], bl[2], bl[3]}), (std::vector<int>{21, 22, 23, 24}));
  const std::uint8_t* br = frame->At(3, 2);
  EXPECT_EQ((std::vector<int>{br[0], br[1], br[2], br[3]}), (std::vector<int>{11, 12, 13, 14}));
  // The fourth byte stays as delivered: no alpha fix-up.
  const std::uint8_t* mid = frame->At(1, 1);
  EXPECT_EQ(mid[3], 255);
}

TEST_F(DesktopTest, NoFrameForANullDestroyedOrMinimisedWindow) {
  EXPECT_FALSE(ScreenCapture::CaptureWindow(nullptr).has_value());

  HWND destroyed = sim::NewWindow(sim::WindowOptions::Framed(64, 48));
  sim::RemoveWindow(destroyed);
  EXPECT_FALSE(ScreenCapture::CaptureWindow(destroyed).has_value());

  HWND minimised = sim::NewWindow(sim::WindowOptions::Framed(64, 48));
  sim::MinimizeWindow(minimised);
  EXPECT_FALSE(ScreenCapture::CaptureWindow(minimised).has_value());
  // Restoring the same window must make it capturable again, which shows that the refusal came
  // from its minimised state and not from the handle.
  sim::MinimizeWindow(minimised, false);
  EXPECT_TRUE(ScreenCapture::CaptureWindow(minimised).has_value());

  // One zero dimension is enough to refuse, even though the height is 48.
  HWND empty = sim::NewWindow(sim::WindowOptions::Borderless(0, 48));
  EXPECT_FALSE(ScreenCapture::CaptureWindow(empty).has_value());
  EXPECT_EQ(sim::LiveDeviceContexts(), 0u);
  EXPECT_EQ(sim::LiveBitmaps(), 0u);
}

TEST_F(DesktopTest, NoFrameWhenARectangleQueryFails) {
  HWND window = sim::NewWindow(sim::WindowOptions::Framed(64, 48));
  sim::SetFault(sim::UserCall::GetClientRect, true);
  EXPECT_FALSE(ScreenCapture::CaptureWindow(window).has_value());
  // Each fault is cleared before the next is set, so every query is seen failing alone.
  sim::SetFault(sim::UserCall::GetClientRect, false);
  sim::SetFault(sim::UserCall::GetWindowRect, true);
  EXPECT_FALSE(ScreenCapture::CaptureWindow(window).has_value());
  sim::SetFault(sim::UserCall::GetWindowRect, false);
  // The window vanishes between the two queries.
  sim::BeforeNextCall(sim::UserCall::GetClientRect, [window] { sim::RemoveWindow(window); });
  EXPECT_FALSE(ScreenCapture::CaptureWindow(window).has_value());
  EXPECT_EQ(sim::LiveDeviceContexts(), 0u);
  EXPECT_EQ(sim::LiveBitmaps(), 0u);
}

TEST_F(DesktopTest, NoFrameWhenTheWindowGrewBetweenTheRectangleQueries) {
  // The window rectangle is taken at 64 x 48, the client rectangle after growing to
  // 200 x 150: the client no longer fits inside the window image.
  HWND window = sim::NewWindow(sim::WindowOptions::Framed(64, 48));
  // With a frame of 8 at the sides the first query sees a width of 80, so the border would be (80
  // - 200) / 2 = -60, a crop starting left of the image.
  sim::BeforeNextCall(sim::UserCall::GetClientRect, [window] { sim::ResizeClient(window, 200, 150); });
  EXPECT_FALSE(ScreenCapture::CaptureWindow(window).has_value());

  // Borderless and a single pixel wider: border (-1) / 2 truncates to 0, yet the crop
  // would still run one column past the window image.
  HWND borderless = sim::NewWindow(sim::WindowOptions::Borderless(64, 48));
  sim::BeforeNextCall(sim::UserCall::GetClientRect, [borderless] { sim::ResizeClient(borderless, 65, 48); });
  EXPECT_FALSE(ScreenCapture::CaptureWindow(borderless).has_value());
  EXPECT_EQ(sim::LiveDeviceContexts(), 0u);
  EXPECT_EQ(sim::LiveBitmaps(), 0u);

  // The next capture sees consistent rectangles again.
  std::optional<Frame> frame = ScreenCapture::CaptureWindow(window);
  // The hook applied to one call, but the resize it made stays, so the size is now 200 x 150 and
  // not the original 64 x 48.
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->Width, 200);
  EXPECT_EQ(frame->Height, 150);
}

TEST_F(DesktopTest, AWindowThatCannotBeRenderedStillGivesAFrameOfTheClientSize) {
  HWND window = sim::NewWindow(sim::WindowOptions::Framed(64, 48));
  // A non-zero fill, so that the all-zero frame expected below cannot be mistaken for the window's
  // real content.
  sim::FillClient(window, sim::Color{9, 9, 9, 255});
  sim::SetFault(sim::UserCall::PrintWindow, true);
  std::optional<Frame> frame = ScreenCapture::CaptureWindow(window);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->Width, 64);
  EXPECT_EQ(frame->Height, 48);
  // A failed PrintWindow does not turn into a missing frame: callers get 64 * 48 * 4 zero bytes,
  // alpha included, and must not take a returned frame as proof that something was rendered.
  EXPECT_EQ(frame->Pixels, std::vector<std::uint8_t>(64 * 48 * 4, 0));

  // Gone after the rectangle queries: the same, and every resource is still released.
  sim::SetFault(sim::UserCall::PrintWindow, false);
  // By the time GetWindowDC is called the size is already known, so losing the window here still
  // yields a frame, unlike losing it between the rectangle queries.
  sim::BeforeNextCall(sim::UserCall::GetWindowDC, [window] { sim::RemoveWindow(window); });
  frame = ScreenCapture::CaptureWindow(window);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->Width, 64);
  EXPECT_EQ(sim::LiveDeviceContexts(), 0u);
  EXPECT_EQ(sim::LiveBitmaps(), 0u);
}

TEST_F(DesktopTest, CapturesLeaveNoDeviceContextOrBitmapAlive) {
  HWND window = sim::NewWindow(sim::WindowOptions::Framed(640, 360));
  for (int i = 0; i < 5; ++i) {
    // The blue value changes each round, so a frame left over from the previous capture would fail
    // the check below.
    sim::FillClient(window, sim::Color{static_cast<std::uint8_t>(i), 0, 0, 255});
    std::optional<Frame> frame = ScreenCapture::CaptureWindow(window);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->At(100, 100)[0], i);
    EXPECT_EQ(sim::LiveDeviceContexts(), 0u);
    EXPECT_EQ(sim::LiveBitmaps(), 0u);
  }
}

TEST_F(DesktopTest, DpiAwarenessIsRequestedOnceInTheProcess) {
  HWND window = sim::NewWindow(sim::WindowOptions::Framed(32, 32));
  ScreenCapture::CaptureWindow(window);
  ScreenCapture::CaptureWindow(window);
  ScreenCapture::EnableDpiAwareness();
  ScreenCapture::CaptureWindow(nullptr);
  // Captures, a direct request and a null capture are mixed, and the count must still be 1: the
  // request is guarded for the whole process, not per window or per call.
  EXPECT_EQ(sim::SetProcessDpiAwareCalls(), 1);
  EXPECT_TRUE(IsProcessDPIAware());
}

TEST_F(DesktopTest, ConvertHBitmapToFrameCopiesTopDown) {
  HWND window = sim::NewWindow(sim::WindowOptions::Borderless(3, 2));
  sim::PaintClient(window, PatternFrame(3, 2));
  HDC windowDc = GetWindowDC(window);
  HDC memoryDc = CreateCompatibleDC(windowDc);
  // Made from the window's context, because a new memory context holds a monochrome 1 x 1 bitmap
  // and a bitmap compatible with that would lose the colours.
  HBITMAP bitmap = CreateCompatibleBitmap(windowDc, 3, 2);
  HGDIOBJ previous = SelectObject(memoryDc, bitmap);
  ASSERT_TRUE(PrintWindow(window, memoryDc, PW_RENDERFULLCONTENT));
  // GDI needs the bitmap out of the context before GetDIBits may read it or DeleteObject can free
  // it, so the previous object goes back first.
  SelectObject(memoryDc, previous);

  std::optional<Frame> frame = ScreenCapture::ConvertHBitmapToFrame(bitmap, 3, 2);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->Pixels, PatternFrame(3, 2).Pixels);
  // The bitmap is valid here; the zero width and the negative height alone cause the refusal.
  EXPECT_FALSE(ScreenCapture::ConvertHBitmapToFrame(bitmap, 0, 2).has_value());
  EXPECT_FALSE(ScreenCapture::ConvertHBitmapToFrame(bitmap, 3, -2).has_value());

  // The conversion leaves the bitmap with its caller, who deletes it here; the zero counts below
  // depend on that.
  DeleteDC(memoryDc);
  ReleaseDC(window, windowDc);
  DeleteObject(bitmap);
  EXPECT_EQ(sim::LiveDeviceContexts(), 0u);
  EXPECT_EQ(sim::LiveBitmaps(), 0u);
}

}  // namespace
}  // namespace zelvo
