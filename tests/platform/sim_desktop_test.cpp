// The simulated desktop's own behaviour: hooks, input blocking, device contexts and bitmaps,
// window images, keys held per window, and concurrent use.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/sim/desktop.h"
#include "platform/win32.h"

namespace zelvo::sim {
namespace {

// The desktop is state shared by the whole process, so it is reset on both sides of each test.
// Hooks, windows, faults or blocked input left by one test would otherwise change the next.
class SimDesktopTest : public ::testing::Test {
 protected:
  SimDesktopTest() { ResetDesktop(); }
  ~SimDesktopTest() override { ResetDesktop(); }

  static HWND Window(const char* title, int w = 64, int h = 48) {
    WindowOptions o = WindowOptions::Framed(w, h);
    o.Title = title;
    return NewWindow(o);
  }
};

// What the hooks saw, and what they answer.
struct HookRecord {
  int Hook;
  WPARAM Message;
  // A copy, because the structure behind lParam belongs to the caller and is only good during the
  // callback.
  KBDLLHOOKSTRUCT Info;
};
// Hook callbacks are plain functions without a context argument, so they report through globals.
// ResetDesktop does not know these; a test that reads them must set them up itself.
std::vector<HookRecord> g_seen;
bool g_swallowNewest = false;

LRESULT CALLBACK OlderHook(int code, WPARAM wParam, LPARAM lParam) {
  g_seen.push_back({1, wParam, *reinterpret_cast<KBDLLHOOKSTRUCT*>(lParam)});
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Records the key before deciding, so a swallowed key still leaves one entry in g_seen. Returning
// 1 without calling CallNextHookEx ends the chain; only F10 is treated this way, and only while
// g_swallowNewest is set.
LRESULT CALLBACK NewerHook(int code, WPARAM wParam, LPARAM lParam) {
  g_seen.push_back({2, wParam, *reinterpret_cast<KBDLLHOOKSTRUCT*>(lParam)});
  if (code == HC_ACTION && g_swallowNewest && reinterpret_cast<KBDLLHOOKSTRUCT*>(lParam)->vkCode == VK_F10) return 1;
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(SimDesktopTest, HooksSeeKeysNewestFirstAndDecideWhetherTheyPass) {
  g_seen.clear();
  g_swallowNewest = false;
  HWND game = Window("game");
  HMODULE module = GetModuleHandleW(nullptr);
  HHOOK older = SetWindowsHookExW(WH_KEYBOARD_LL, OlderHook, module, 0);
  HHOOK newer = SetWindowsHookExW(WH_KEYBOARD_LL, NewerHook, module, 0);
  ASSERT_NE(older, nullptr);
  ASSERT_NE(newer, nullptr);
  EXPECT_EQ(HookCount(), 2u);

  EXPECT_TRUE(InjectKey(VK_F10, true));
  EXPECT_TRUE(InjectKey(VK_F10, false));
  // Two events times two hooks. Entries 0 and 1 are the key going down, seen by the newer and then
  // the older hook; 2 and 3 are the key going up.
  ASSERT_EQ(g_seen.size(), 4u);
  EXPECT_EQ(g_seen[0].Hook, 2);
  EXPECT_EQ(g_seen[1].Hook, 1);
  EXPECT_EQ(g_seen[0].Message, static_cast<WPARAM>(WM_KEYDOWN));
  EXPECT_EQ(g_seen[0].Info.vkCode, static_cast<DWORD>(VK_F10));
  EXPECT_EQ(g_seen[0].Info.flags & LLKHF_UP, 0u);
  EXPECT_EQ(g_seen[2].Message, static_cast<WPARAM>(WM_KEYUP));
  EXPECT_NE(g_seen[2].Info.flags & LLKHF_UP, 0u);
  // The key reached the window in front, and is not down there any more.
  std::vector<PostedMessage> messages = Messages(game);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].Message, static_cast<UINT>(WM_KEYDOWN));
  EXPECT_EQ(messages[0].WParam, static_cast<WPARAM>(VK_F10));
  EXPECT_EQ(messages[1].Message, static_cast<UINT>(WM_KEYUP));
  EXPECT_TRUE(KeysDown(game).empty());

  // Swallowed by the newest hook: the older one and the window never see it.
  g_seen.clear();
  ClearMessages(game);
  g_swallowNewest = true;
  EXPECT_FALSE(InjectKey(VK_F10, true));
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_TRUE(Messages(game).empty());
  // Other keys still pass.
  EXPECT_TRUE(InjectKey('A', true));
  // Only 'A' is held: the swallowed F10 press never reached the window, so it must not count as
  // down there.
  EXPECT_EQ(KeysDown(game), (std::set<int>{'A'}));

  // A system key (with Alt) arrives as WM_SYSKEYDOWN.
  g_seen.clear();
  g_swallowNewest = false;
  EXPECT_TRUE(InjectKey(VK_F10, true, true));
  EXPECT_EQ(g_seen[0].Message, static_cast<WPARAM>(WM_SYSKEYDOWN));
  EXPECT_NE(g_seen[0].Info.flags & LLKHF_ALTDOWN, 0u);
  EXPECT_EQ(Messages(game).back().Message, static_cast<UINT>(WM_SYSKEYDOWN));

  EXPECT_TRUE(UnhookWindowsHookEx(newer));
  // The first call used up the handle, so a second one has to fail and leave the older hook in
  // place.
  EXPECT_FALSE(UnhookWindowsHookEx(newer));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HOOK_HANDLE));
  g_seen.clear();
  InjectKey('B', true);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].Hook, 1);
  EXPECT_TRUE(UnhookWindowsHookEx(older));
  EXPECT_EQ(HookCount(), 0u);
}

// Three ways an installation fails: no module handle, no callback, and an injected fault. The last
// uses arguments that would otherwise be accepted, so the error can only come from the fault. None
// of the attempts may leave a hook behind, which the final count checks.
TEST_F(SimDesktopTest, HookInstallationRules) {
  EXPECT_EQ(SetWindowsHookExW(WH_KEYBOARD_LL, OlderHook, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HOOK_NEEDS_HMOD));
  EXPECT_EQ(SetWindowsHookExW(WH_KEYBOARD_LL, nullptr, GetModuleHandleW(nullptr), 0), nullptr);
  SetFault(UserCall::SetWindowsHookEx, true);
  EXPECT_EQ(SetWindowsHookExW(WH_KEYBOARD_LL, OlderHook, GetModuleHandleW(nullptr), 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(HookCount(), 0u);
}

// A block belongs to the thread that made it. While it holds, simulated user input is refused, and
// a second thread can neither lift the block nor get SendInput to insert anything; its return
// value of 0 is the number of events inserted. After the join, the block must still stand until
// this thread removes it.
TEST_F(SimDesktopTest, OnlyTheBlockingThreadCanUnblockInput) {
  HWND game = Window("game");
  ASSERT_TRUE(BlockInput(TRUE));
  EXPECT_FALSE(BlockInput(TRUE));  // already blocked
  // The user's keys and mouse do nothing now; another thread cannot insert input either.
  EXPECT_FALSE(InjectKey('A', true));
  EXPECT_FALSE(MoveUserCursor(1, 1));
  EXPECT_TRUE(Messages(game).empty());
  std::thread other([] {
    EXPECT_FALSE(BlockInput(FALSE));
    INPUT move{};
    move.type = INPUT_MOUSE;
    move.mi.dx = 3;
    move.mi.dwFlags = MOUSEEVENTF_MOVE;
    EXPECT_EQ(SendInput(1, &move, sizeof(INPUT)), 0u);
  });
  other.join();
  EXPECT_TRUE(InputBlocked());
  EXPECT_TRUE(BlockInput(FALSE));
  EXPECT_FALSE(InputBlocked());
  EXPECT_TRUE(InjectKey('A', true));
}

// The thread ends without calling BlockInput(FALSE), so the release has to come from its exit. The
// join makes sure the thread is over before the state is read.
TEST_F(SimDesktopTest, InputIsUnblockedWhenTheBlockingThreadEnds) {
  std::thread blocker([] { EXPECT_TRUE(BlockInput(TRUE)); });
  blocker.join();
  EXPECT_FALSE(InputBlocked());
}

TEST_F(SimDesktopTest, RelativeMovesGoToTheForegroundWindowAndMoveTheCursor) {
  HWND game = Window("game");
  INPUT move{};
  move.type = INPUT_MOUSE;
  move.mi.dx = 15;
  move.mi.dy = -20;
  move.mi.dwFlags = MOUSEEVENTF_MOVE;
  EXPECT_EQ(SendInput(1, &move, sizeof(INPUT)), 1u);
  EXPECT_EQ(SendInput(1, &move, sizeof(INPUT) - 8), 0u);  // wrong record size
  ASSERT_EQ(MouseMoves().size(), 1u);
  EXPECT_EQ(MouseMoves()[0].Target, game);
  // The cursor starts at the centre of the 1920 x 1080 screen: 960 + 15 = 975 and 540 - 20 = 520.
  // Had the call with the wrong record size moved it as well, it would be at (990, 500).
  EXPECT_EQ(CursorPos().x, 975);
  EXPECT_EQ(CursorPos().y, 520);
  // The cursor stays on the screen.
  EXPECT_TRUE(SetCursorPos(-50, 5000));
  EXPECT_EQ(CursorPos().x, 0);
  EXPECT_EQ(CursorPos().y, 1079);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
}

// Held keys and buttons are worked out from the messages posted to the window. 'W' goes down and
// up and so drops out, while the left Shift key has no matching release and stays. A button
// message is reported under its virtual key code, here VK_RBUTTON.
TEST_F(SimDesktopTest, KeysAndButtonsDownFollowThePostedMessages) {
  HWND game = Window("game");
  PostMessageA(game, WM_KEYDOWN, 'W', 0x001E0001);
  PostMessageA(game, WM_KEYDOWN, VK_LSHIFT, 0x001E0001);
  PostMessageA(game, WM_RBUTTONDOWN, MK_RBUTTON, 0);
  PostMessageA(game, WM_KEYUP, 'W', 0);
  EXPECT_EQ(KeysDown(game), (std::set<int>{VK_LSHIFT}));
  EXPECT_EQ(ButtonsDown(game), (std::set<int>{VK_RBUTTON}));
  std::vector<PostedMessage> messages = Messages(game);
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0].Thread, std::this_thread::get_id());

  // Once the window is gone, posting to its handle fails with an error code, and no window is left
  // in front.
  RemoveWindow(game);
  EXPECT_FALSE(PostMessageA(game, WM_KEYDOWN, 'W', 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(Foreground(), nullptr);
}

// The expected image is 20 x 49. Across, it is 8 frame + 4 client + 8 frame; down, it is 39 rows
// above the client, then 2 client rows and 8 frame rows. The client's first pixel is therefore at
// (8, 39). The bitmap is 24 wide, which leaves four columns that PrintWindow must not touch.
TEST_F(SimDesktopTest, PrintWindowComposesFrameTitleAndClient) {
  WindowOptions o = WindowOptions::Framed(4, 2);
  o.FrameColor = Color{1, 1, 1, 255};
  o.TitleColor = Color{2, 2, 2, 255};
  o.TitleHeight = 31;
  HWND window = NewWindow(o);
  FillClient(window, Color{7, 8, 9, 10});
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 24, 49);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  ASSERT_NE(previous, nullptr);
  ASSERT_TRUE(PrintWindow(window, memory, PW_RENDERFULLCONTENT));
  // The bitmap has to leave the memory context first, as GetDIBits refuses one that is still
  // selected.
  SelectObject(memory, previous);

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 24;
  info.bmiHeader.biHeight = 49;  // bottom-up
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> bits(24 * 49 * 4);
  ASSERT_EQ(GetDIBits(screen, bitmap, 0, 49, bits.data(), &info, DIB_RGB_COLORS), 49);
  // Rows are stored bottom-up, so row 0 from the top is the last of the 49. For (8, 39) the pixel
  // index is (48 - 39) * 24 + 8 = 224, which is byte 896. Rows of 32-bit pixels need no padding.
  auto at = [&](int x, int yFromTop) { return bits.data() + ((48 - yFromTop) * 24 + x) * 4; };
  EXPECT_EQ(at(0, 0)[0], 2);    // title bar
  EXPECT_EQ(at(0, 35)[0], 1);   // frame below the title rows
  EXPECT_EQ(at(8, 39)[0], 7);   // client (0, 0)
  EXPECT_EQ(at(8, 39)[3], 10);  // the fourth byte as painted
  EXPECT_EQ(at(11, 40)[2], 9);  // client (3, 1)
  EXPECT_EQ(at(12, 40)[0], 1);  // right frame
  EXPECT_EQ(at(19, 48)[0], 1);  // bottom-right corner of the frame
  EXPECT_EQ(at(22, 48)[0], 0);  // beyond the window image (20 x 49): untouched

  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  DeleteObject(bitmap);
  EXPECT_EQ(LiveDeviceContexts(), 0u);
  EXPECT_EQ(LiveBitmaps(), 0u);
}

// Walks through ownership of contexts and bitmaps. A bitmap can be selected into one memory
// context at a time, and while selected it can be neither read nor deleted. A window's context is
// given back with ReleaseDC and its own window, a created one with DeleteDC. The live counts show
// that refused calls changed nothing.
TEST_F(SimDesktopTest, DeviceContextAndBitmapRules) {
  HWND window = Window("w");
  HDC windowDc = GetWindowDC(window);
  HDC memory = CreateCompatibleDC(windowDc);
  HDC second = CreateCompatibleDC(windowDc);
  HBITMAP bitmap = CreateCompatibleBitmap(windowDc, 16, 8);
  BITMAP info{};
  ASSERT_EQ(GetObjectW(bitmap, sizeof info, &info), static_cast<int>(sizeof(BITMAP)));
  EXPECT_EQ(info.bmWidth, 16);
  EXPECT_EQ(info.bmHeight, 8);
  EXPECT_EQ(info.bmBitsPixel, 32);

  // A bitmap made compatible with a fresh memory context is monochrome, like its 1 x 1 one.
  HBITMAP mono = CreateCompatibleBitmap(memory, 16, 8);
  GetObjectW(mono, sizeof info, &info);
  EXPECT_EQ(info.bmBitsPixel, 1);

  HGDIOBJ previous = SelectObject(memory, bitmap);
  EXPECT_NE(previous, nullptr);
  EXPECT_EQ(SelectObject(second, bitmap), nullptr);  // one context at a time
  EXPECT_EQ(SelectObject(windowDc, mono), nullptr);  // bitmaps go into memory contexts only
  EXPECT_FALSE(DeleteObject(bitmap));                // still selected
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = 16;
  // A negative height asks for top-down rows; the number of rows is still 8.
  bmi.bmiHeader.biHeight = -8;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  std::vector<std::uint8_t> bits(16 * 8 * 4);
  EXPECT_EQ(GetDIBits(windowDc, bitmap, 0, 8, bits.data(), &bmi, DIB_RGB_COLORS), 0);  // still selected
  EXPECT_FALSE(DeleteDC(windowDc));       // released, not deleted
  EXPECT_EQ(ReleaseDC(nullptr, windowDc), 0);  // not the screen's
  // Still alive are the window's context, `memory` and `second`, along with the bitmaps `bitmap`
  // and `mono`.
  EXPECT_EQ(LiveDeviceContexts(), 3u);
  EXPECT_EQ(LiveBitmaps(), 2u);

  // Deleting the context deselects the bitmap, which can then be read and deleted.
  EXPECT_TRUE(DeleteDC(memory));
  EXPECT_EQ(GetDIBits(windowDc, bitmap, 0, 8, bits.data(), &bmi, DIB_RGB_COLORS), 8);
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_TRUE(DeleteObject(mono));
  EXPECT_TRUE(DeleteDC(second));
  EXPECT_EQ(ReleaseDC(window, windowDc), 1);
  EXPECT_EQ(LiveDeviceContexts(), 0u);
  EXPECT_EQ(LiveBitmaps(), 0u);

  // Zero sizes give a 1 x 1 monochrome bitmap; negative ones none.
  HDC screen = GetDC(nullptr);
  HBITMAP tiny = CreateCompatibleBitmap(screen, 0, 5);
  GetObjectW(tiny, sizeof info, &info);
  EXPECT_EQ(info.bmWidth, 1);
  EXPECT_EQ(info.bmBitsPixel, 1);
  EXPECT_EQ(CreateCompatibleBitmap(screen, -1, 5), nullptr);
  DeleteObject(tiny);
  ReleaseDC(nullptr, screen);
}

// Leaves one of each kind of state behind on purpose: a window, an unreleased context, blocked
// input, a hook and a fault. A single reset must clear them all.
TEST_F(SimDesktopTest, ResetForgetsEverything) {
  HWND window = Window("w");
  GetDC(window);
  BlockInput(TRUE);
  SetWindowsHookExW(WH_KEYBOARD_LL, OlderHook, GetModuleHandleW(nullptr), 0);
  SetFault(UserCall::GetClientRect, true);
  ResetDesktop();
  EXPECT_FALSE(WindowExists(window));
  EXPECT_TRUE(Windows().empty());
  EXPECT_EQ(LiveDeviceContexts(), 0u);
  EXPECT_EQ(HookCount(), 0u);
  EXPECT_FALSE(InputBlocked());
  EXPECT_TRUE(CallLog().empty());
  HWND fresh = Window("fresh");
  RECT rect{};
  // Succeeds only if the fault set on GetClientRect above was cleared too.
  EXPECT_TRUE(GetClientRect(fresh, &rect));
  EXPECT_NE(fresh, window);  // handles are not reused
}

// Posts, resizes, paints and captures one window from several threads at once. The checks at the
// end look for lost messages, keys left down and leaked contexts or bitmaps, so they must run
// after all the threads have been joined.
TEST_F(SimDesktopTest, ConcurrentPostsCapturesAndResizes) {
  HWND game = Window("game", 320, 240);
  constexpr int kPosters = 4;
  constexpr int kPosts = 2000;
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kPosters; ++t) {
    threads.emplace_back([game, t] {
      for (int i = 0; i < kPosts; ++i) {
        // Each poster has its own letter, so its down and up messages alternate however the
        // threads interleave, and no key is down at the end.
        PostMessageA(game, WM_KEYDOWN, static_cast<WPARAM>('A' + t), 0);
        PostMessageA(game, WM_KEYUP, static_cast<WPARAM>('A' + t), 0);
      }
    });
  }
  std::thread resizer([&] {
    for (int i = 0; !done.load(); ++i) {
      // The client size keeps changing, between 320 and 326 wide and 236 and 240 high, so that
      // captures meet a window of varying size.
      ResizeClient(game, 320 + (i % 7), 240 - (i % 5));
      FillClient(game, Color{static_cast<std::uint8_t>(i), 0, 0, 255});
    }
  });
  std::thread capturer([&] {
    int frames = 0;
    // Takes at least 20 captures even if the posters finish first.
    while (!done.load() || frames < 20) {
      RECT w{}, c{};
      if (!GetWindowRect(game, &w) || !GetClientRect(game, &c)) continue;
      HDC windowDc = GetWindowDC(game);
      HDC memory = CreateCompatibleDC(windowDc);
      // The window may be resized between reading the rectangle and PrintWindow, so the bitmap can
      // be larger or smaller than the image drawn into it.
      HBITMAP bitmap = CreateCompatibleBitmap(windowDc, w.right - w.left, w.bottom - w.top);
      HGDIOBJ previous = SelectObject(memory, bitmap);
      PrintWindow(game, memory, PW_RENDERFULLCONTENT);
      // Deselecting comes first and deleting the bitmap last, since a selected bitmap cannot be
      // deleted and would show up in the live count.
      SelectObject(memory, previous);
      DeleteDC(memory);
      ReleaseDC(game, windowDc);
      DeleteObject(bitmap);
      ++frames;
    }
  });
  for (std::thread& t : threads) t.join();
  // Set only after the posters are done, so they run against live resizing and capturing, and
  // before the joins below, which would otherwise wait forever.
  done.store(true);
  resizer.join();
  capturer.join();
  // 4 posters x 2000 rounds x 2 messages = 16000.
  EXPECT_EQ(Messages(game).size(), static_cast<size_t>(kPosters) * kPosts * 2);
  EXPECT_TRUE(KeysDown(game).empty());
  EXPECT_EQ(LiveDeviceContexts(), 0u);
  EXPECT_EQ(LiveBitmaps(), 0u);
}

}  // namespace
}  // namespace zelvo::sim
