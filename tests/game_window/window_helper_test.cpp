/*
 * Checks the size, rectangle and cursor helpers against a simulated desktop whose windows and
 * faults the tests control. A query that fails gives a 1920 x 1080 fallback, while a minimised
 * window gives a genuine empty size. Callers therefore cannot tell a failure from a real window of
 * that size by the result alone.
 */
#include "game_window/WindowHelper.h"

#include <gtest/gtest.h>

#include "platform/sim/desktop.h"
#include "tests/game_window/desktop_fixture.h"

namespace zelvo {
namespace {

using testing::DesktopTest;

TEST_F(DesktopTest, WindowSizeIsTheClientSize) {
  sim::WindowOptions options = sim::WindowOptions::Framed(1280, 720);
  options.X = 30;
  options.Y = 40;
  HWND window = sim::NewWindow(options);
  const WindowSize size = WindowHelper::GetWindowSize(window);
  EXPECT_EQ(size.Width, 1280);
  EXPECT_EQ(size.Height, 720);

  // The rectangle is in screen coordinates and includes the frame: right is 30 + 8 + 1280 + 8 =
  // 1326 and bottom is 40 + 39 + 720 + 8 = 807.
  const RECT rect = WindowHelper::GetWindowRect(window);
  EXPECT_EQ(rect.left, 30);
  EXPECT_EQ(rect.top, 40);
  EXPECT_EQ(rect.right, 30 + 8 + 1280 + 8);
  EXPECT_EQ(rect.bottom, 40 + 39 + 720 + 8);
}

TEST_F(DesktopTest, WindowHelperFallsBackForAnInvalidWindow) {
  HWND gone = sim::NewWindow(sim::WindowOptions::Framed(640, 480));
  sim::RemoveWindow(gone);
  // Null and a stale non-null handle must both end in the same fallback.
  for (HWND window : {static_cast<HWND>(nullptr), gone}) {
    const WindowSize size = WindowHelper::GetWindowSize(window);
    EXPECT_EQ(size.Width, 1920);
    EXPECT_EQ(size.Height, 1080);
    const RECT rect = WindowHelper::GetWindowRect(window);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 1920);
    EXPECT_EQ(rect.bottom, 1080);
  }
}

TEST_F(DesktopTest, WindowHelperFallsBackWhenAQueryFails) {
  HWND window = sim::NewWindow(sim::WindowOptions::Framed(640, 480));
  sim::SetFault(sim::UserCall::GetClientRect, true);
  sim::SetFault(sim::UserCall::GetWindowRect, true);
  // The window is 640 wide, so 1920 can come only from the fallback.
  EXPECT_EQ(WindowHelper::GetWindowSize(window).Width, 1920);
  EXPECT_EQ(WindowHelper::GetWindowRect(window).right, 1920);
}

TEST_F(DesktopTest, MinimisedWindowHasAnEmptyClientArea) {
  HWND window = sim::NewWindow(sim::WindowOptions::Framed(640, 480));
  sim::MinimizeWindow(window);
  // The query succeeds with zeros, so no fallback applies and callers must be ready for a zero
  // size.
  const WindowSize size = WindowHelper::GetWindowSize(window);
  EXPECT_EQ(size.Width, 0);
  EXPECT_EQ(size.Height, 0);
  // Windows parks minimised windows far off screen, around -32000.
  EXPECT_LT(WindowHelper::GetWindowRect(window).left, -30000);
}

TEST_F(DesktopTest, SetCursorPosMovesTheSystemCursor) {
  EXPECT_TRUE(WindowHelper::SetCursorPos(123, 456));
  EXPECT_EQ(sim::CursorPos().x, 123);
  EXPECT_EQ(sim::CursorPos().y, 456);
  sim::SetFault(sim::UserCall::SetCursorPos, true);
  EXPECT_FALSE(WindowHelper::SetCursorPos(1, 1));
  // A failed call returns false and leaves the cursor where the earlier move put it.
  EXPECT_EQ(sim::CursorPos().x, 123);
}

}  // namespace
}  // namespace zelvo
