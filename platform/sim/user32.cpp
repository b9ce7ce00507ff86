// user32 of the simulated desktop.

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/sim/desktop_state.h"
#include "platform/win32.h"

using namespace zelvo::sim;
using namespace zelvo::sim::detail;

namespace {

// Fails the call with ERROR_INVALID_WINDOW_HANDLE.
BOOL BadWindow() {
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return FALSE;
}

// While minimized, the window's own position and size give way to one fixed rectangle. Right and
// bottom are exclusive: X 100 with a width of 800 gives right 900. The caller holds d.Mutex.
RECT ScreenRectLocked(const WindowState& w) {
  if (w.Minimized) {
    return RECT{kMinimizedX, kMinimizedY, kMinimizedX + kMinimizedWidth, kMinimizedY + kMinimizedHeight};
  }
  return RECT{w.X, w.Y, w.X + w.WindowWidth(), w.Y + w.WindowHeight()};
}

// Gives the screen position of client pixel (0, 0), the window corner plus the frame: X 100 with
// FrameLeft 8 gives 108. A minimized window gets no frame offset.
POINT ClientOriginLocked(const WindowState& w) {
  if (w.Minimized) return POINT{kMinimizedX, kMinimizedY};
  return POINT{w.X + w.FrameLeft, w.Y + w.FrameTop};
}

// The last valid pixel is one less than the size: on a screen 1920 wide, x 2000 becomes 1919 and
// -5 becomes 0.
void ClampCursorLocked(Desktop& d, LONG x, LONG y) {
  d.Cursor.x = std::clamp<LONG>(x, 0, d.ScreenWidth - 1);
  d.Cursor.y = std::clamp<LONG>(y, 0, d.ScreenHeight - 1);
}

std::string LParamText(LPARAM value) {
  // Messages carry 32-bit values; show those without the sign extension.
  if (value >= INT32_MIN && value <= INT32_MAX) {
    // The casts keep the low 32 bits, so -65526, a packed position that was sign-extended, is
    // shown as 0xFFFF000A without the upper half.
    return Hex(static_cast<std::uint32_t>(static_cast<std::int32_t>(value)));
  }
  return Hex(static_cast<std::uint64_t>(value));
}

// Unblocks input when the thread that blocked it ends, as the system does.
struct BlockingThreadGuard {
  // Set when this thread blocks input and not cleared on unblocking. The destructor therefore
  // checks the current owner too, or it could lift a block that another thread holds by then.
  bool Armed = false;
  ~BlockingThreadGuard() {
    if (!Armed) return;
    Desktop& d = D();
    std::lock_guard lock(d.Mutex);
    if (d.Blocked && d.BlockingThread == std::this_thread::get_id()) {
      d.Blocked = false;
      d.BlockingThread = std::thread::id();
    }
  }
};
thread_local BlockingThreadGuard tBlockingThread;

}  // namespace

BOOL WINAPI IsWindow(HWND hWnd) {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  return FindWindowLocked(d, hWnd) ? TRUE : FALSE;
}

BOOL WINAPI IsIconic(HWND hWnd) {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  const WindowState* w = FindWindowLocked(d, hWnd);
  return (w != nullptr && w->Minimized) ? TRUE : FALSE;
}

BOOL WINAPI IsWindowVisible(HWND hWnd) { return IsWindow(hWnd); }

// A bad handle is reported ahead of a fault or a null pointer, and lpRect is written only on
// success. RunPending is called before d.Mutex is taken, an order the other calls here share.
BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
  RunPending(UserCall::GetWindowRect);
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  const WindowState* w = FindWindowLocked(d, hWnd);
  if (w == nullptr) return BadWindow();
  if (FaultOnLocked(d, UserCall::GetWindowRect) || lpRect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpRect = ScreenRectLocked(*w);
  return TRUE;
}

// A minimized window succeeds with an empty rectangle, so callers must check for zero size and not
// only for FALSE.
BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
  RunPending(UserCall::GetClientRect);
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  const WindowState* w = FindWindowLocked(d, hWnd);
  if (w == nullptr) return BadWindow();
  if (FaultOnLocked(d, UserCall::GetClientRect) || lpRect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpRect = w->Minimized ? RECT{0, 0, 0, 0} : RECT{0, 0, w->ClientWidth, w->ClientHeight};
  return TRUE;
}

// Adds the client origin in place: with an origin of (108, 130), client point (10, 20) becomes
// (118, 150). ScreenToClient subtracts the same origin, so the two undo each other while the
// window stays put.
BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
  RunPending(UserCall::ClientToScreen);
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  const WindowState* w = FindWindowLocked(d, hWnd);
  if (w == nullptr) return BadWindow();
  if (FaultOnLocked(d, UserCall::ClientToScreen) || lpPoint == nullptr) return FALSE;
  const POINT origin = ClientOriginLocked(*w);
  lpPoint->x += origin.x;
  lpPoint->y += origin.y;
  return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  const WindowState* w = FindWindowLocked(d, hWnd);
  if (w == nullptr) return BadWindow();
  if (lpPoint == nullptr) return FALSE;
  const POINT origin = ClientOriginLocked(*w);
  lpPoint->x -= origin.x;
  lpPoint->y -= origin.y;
  return TRUE;
}

namespace {

// Shared by both post functions; entry only tells them apart in the log. The log line is written
// before the window and fault checks, so failed posts are recorded too.
BOOL PostThrough(const char* entry, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  RunPending(UserCall::PostMessage);
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  WindowState* w = FindWindowLocked(d, hWnd);
  LogLocked(d, std::string(entry) + " " + WindowNameLocked(d, hWnd) + " " + MessageName(Msg) + " " + Hex(wParam) +
                   " " + LParamText(lParam));
  if (w == nullptr) return BadWindow();
  if (FaultOnLocked(d, UserCall::PostMessage)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  DeliverLocked(*w, Msg, wParam, lParam);
  return TRUE;
}

}  // namespace

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return PostThrough("PostMessageA", hWnd, Msg, wParam, lParam);
}

BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return PostThrough("PostMessageW", hWnd, Msg, wParam, lParam);
}

// Handles inputs in order and stops at the first one refused by a fault or by another thread's
// block, so the result counts those before it: if the third of five is refused, it returns 2.
// Earlier inputs keep their effect, and a refusal sets no last error here.
UINT WINAPI SendInput(UINT cInputs, LPINPUT pInputs, int cbSize) {
  RunPending(UserCall::SendInput);
  if (cbSize != static_cast<int>(sizeof(INPUT)) || (cInputs > 0 && pInputs == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Desktop& d = D();
  UINT inserted = 0;
  for (UINT i = 0; i < cInputs; ++i) {
    const INPUT& in = pInputs[i];
    if (in.type == INPUT_KEYBOARD) {
      {
        // The block limits the lock's life, so FeedKey below is called with d.Mutex released. A
        // break in here leaves the whole for loop, after the attempt has been logged.
        std::lock_guard lock(d.Mutex);
        LogLocked(d, "SendInput key " + Hex(in.ki.wVk) + ((in.ki.dwFlags & KEYEVENTF_KEYUP) ? " up" : " down"));
        if (FaultOnLocked(d, UserCall::SendInput)) break;
        if (d.Blocked && d.BlockingThread != std::this_thread::get_id()) break;
      }
      FeedKey(in.ki.wVk, (in.ki.dwFlags & KEYEVENTF_KEYUP) == 0, false, true);
      ++inserted;
      continue;
    }
    std::lock_guard lock(d.Mutex);
    if (in.type != INPUT_MOUSE) {
      LogLocked(d, "SendInput " + Hex(in.type));
      ++inserted;
      continue;
    }
    const MOUSEINPUT& mi = in.mi;
    if ((mi.dwFlags & MOUSEEVENTF_MOVE) && !(mi.dwFlags & MOUSEEVENTF_ABSOLUTE)) {
      LogLocked(d, "SendInput move " + std::to_string(mi.dx) + " " + std::to_string(mi.dy));
    } else {
      LogLocked(d, "SendInput mouse " + Hex(mi.dwFlags) + " " + std::to_string(mi.dx) + " " + std::to_string(mi.dy));
    }
    if (FaultOnLocked(d, UserCall::SendInput)) break;
    // Only the thread that blocked input can insert input while it is blocked.
    if (d.Blocked && d.BlockingThread != std::this_thread::get_id()) break;
    // A foreground handle whose window no longer exists counts as none: relative moves are then
    // recorded with a null target, and button events are delivered to nobody.
    HWND target = FindWindowLocked(d, d.ForegroundWindow) ? d.ForegroundWindow : nullptr;
    if (mi.dwFlags & MOUSEEVENTF_MOVE) {
      if (mi.dwFlags & MOUSEEVENTF_ABSOLUTE) {
        // Absolute coordinates divide the screen into 65536 steps: at 1920 pixels, 32768 gives 960
        // and 65535 gives 1919. The 64-bit product keeps a large dx from overflowing.
        ClampCursorLocked(d, static_cast<LONG>(static_cast<std::int64_t>(mi.dx) * d.ScreenWidth / 65536),
                          static_cast<LONG>(static_cast<std::int64_t>(mi.dy) * d.ScreenHeight / 65536));
      } else {
        // The raw delta is recorded before clamping, so a push against the screen edge shows up in
        // Moves although the cursor stays still. Absolute moves aren't recorded.
        d.Moves.push_back(MouseMove{target, mi.dx, mi.dy, std::this_thread::get_id(), zelvo::Now()});
        ClampCursorLocked(d, d.Cursor.x + mi.dx, d.Cursor.y + mi.dy);
      }
    }
    if (WindowState* w = FindWindowLocked(d, target)) {
      const POINT origin = ClientOriginLocked(*w);
      // Packs the client position as mouse messages carry it, x in the low 16 bits and y in the
      // high 16: cursor (110, 60) with origin (100, 50) gives 0x000A000A. The mask stops a
      // negative x from spilling into y; -1 becomes 0xFFFF. The cursor has already moved, so a
      // combined move and click lands at the new place.
      const std::uint32_t x = static_cast<std::uint32_t>(d.Cursor.x - origin.x) & 0xFFFF;
      const std::uint32_t y = static_cast<std::uint32_t>(d.Cursor.y - origin.y) & 0xFFFF;
      const LPARAM pos = static_cast<LPARAM>(static_cast<std::int32_t>((y << 16) | x));
      // One input can carry several flags; down is delivered before up, so both together make a
      // full click.
      if (mi.dwFlags & MOUSEEVENTF_LEFTDOWN) DeliverLocked(*w, WM_LBUTTONDOWN, MK_LBUTTON, pos);
      if (mi.dwFlags & MOUSEEVENTF_LEFTUP) DeliverLocked(*w, WM_LBUTTONUP, 0, pos);
      if (mi.dwFlags & MOUSEEVENTF_RIGHTDOWN) DeliverLocked(*w, WM_RBUTTONDOWN, MK_RBUTTON, pos);
      if (mi.dwFlags & MOUSEEVENTF_RIGHTUP) DeliverLocked(*w, WM_RBUTTONUP, 0, pos);
      if (mi.dwFlags & MOUSEEVENTF_MIDDLEDOWN) DeliverLocked(*w, WM_MBUTTONDOWN, MK_MBUTTON, pos);
      if (mi.dwFlags & MOUSEEVENTF_MIDDLEUP) DeliverLocked(*w, WM_MBUTTONUP, 0, pos);
    }
    ++inserted;
  }
  return inserted;
}

// Only the thread that blocked input can unblock it. Blocking again fails while a block is in
// force, even for its owner, so blocks don't nest and one unblock ends them.
BOOL WINAPI BlockInput(BOOL fBlockIt) {
  RunPending(UserCall::BlockInput);
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  LogLocked(d, std::string("BlockInput ") + (fBlockIt ? "1" : "0"));
  if (FaultOnLocked(d, UserCall::BlockInput)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const auto self = std::this_thread::get_id();
  if (fBlockIt) {
    if (d.Blocked) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    d.Blocked = true;
    d.BlockingThread = self;
    // Using the thread_local also makes its destructor run when this thread ends, which lifts a
    // block left in place.
    tBlockingThread.Armed = true;
    return TRUE;
  }
  if (!d.Blocked || d.BlockingThread != self) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  d.Blocked = false;
  d.BlockingThread = std::thread::id();
  return TRUE;
}

// The low byte of the result is the virtual key. Letter and digit keys use the ASCII codes of
// capitals and digits, so 'a' gives 0x41, 'A' gives 0x141 and '!' gives 0x131.
SHORT WINAPI VkKeyScanA(CHAR ch) {
  // The US keyboard layout. High byte: 1 = shift.
  const unsigned char c = static_cast<unsigned char>(ch);
  auto shifted = [](int vk) { return static_cast<SHORT>(0x100 | vk); };
  if (c >= 'a' && c <= 'z') return static_cast<SHORT>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return shifted(c);
  if (c >= '0' && c <= '9') return static_cast<SHORT>(c);
  switch (c) {
    case ' ': return VK_SPACE;
    case '\t': return VK_TAB;
    case '\r': return VK_RETURN;
    case '\b': return VK_BACK;
    case 0x1B: return VK_ESCAPE;
    case '!': return shifted('1');
    case '@': return shifted('2');
    case '#': return shifted('3');
    case '$': return shifted('4');
    case '%': return shifted('5');
    case '^': return shifted('6');
    case '&': return shifted('7');
    case '*': return shifted('8');
    case '(': return shifted('9');
    case ')': return shifted('0');
    case ';': return VK_OEM_1;
    case ':': return shifted(VK_OEM_1);
    case '=': return VK_OEM_PLUS;
    case '+': return shifted(VK_OEM_PLUS);
    case ',': return VK_OEM_COMMA;
    case '<': return shifted(VK_OEM_COMMA);
    case '-': return VK_OEM_MINUS;
    case '_': return shifted(VK_OEM_MINUS);
    case '.': return VK_OEM_PERIOD;
    case '>': return shifted(VK_OEM_PERIOD);
    case '/': return VK_OEM_2;
    case '?': return shifted(VK_OEM_2);
    case '`': return VK_OEM_3;
    case '~': return shifted(VK_OEM_3);
    case '[': return VK_OEM_4;
    case '{': return shifted(VK_OEM_4);
    case '\\': return VK_OEM_5;
    case '|': return shifted(VK_OEM_5);
    case ']': return VK_OEM_6;
    case '}': return shifted(VK_OEM_6);
    case '\'': return VK_OEM_7;
    case '"': return shifted(VK_OEM_7);
    // Characters without a case end here, '\n' and everything from 0x80 up included. -1 sets both
    // bytes to 0xFF, so callers must test for it before splitting the result.
    default: return -1;
  }
}

BOOL WINAPI GetCursorPos(LPPOINT lpPoint) {
  RunPending(UserCall::GetCursorPos);
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  if (FaultOnLocked(d, UserCall::GetCursorPos) || lpPoint == nullptr) {
    LogLocked(d, "GetCursorPos failed");
    return FALSE;
  }
  *lpPoint = d.Cursor;
  LogLocked(d, "GetCursorPos " + std::to_string(d.Cursor.x) + " " + std::to_string(d.Cursor.y));
  return TRUE;
}

BOOL WINAPI SetCursorPos(int X, int Y) {
  RunPending(UserCall::SetCursorPos);
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  LogLocked(d, "SetCursorPos " + std::to_string(X) + " " + std::to_string(Y));
  if (FaultOnLocked(d, UserCall::SetCursorPos)) return FALSE;
  // A target outside the screen is clamped and still succeeds, so the cursor may end up elsewhere
  // than requested.
  ClampCursorLocked(d, X, Y);
  return TRUE;
}

HWND WINAPI GetForegroundWindow() {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  // The stored handle is checked on each call, since its window may have gone after it became the
  // foreground.
  return FindWindowLocked(d, d.ForegroundWindow) ? d.ForegroundWindow : nullptr;
}

BOOL WINAPI SetForegroundWindow(HWND hWnd) {
  RunPending(UserCall::SetForegroundWindow);
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  LogLocked(d, "SetForegroundWindow " + WindowNameLocked(d, hWnd));
  if (FindWindowLocked(d, hWnd) == nullptr) return BadWindow();
  if (FaultOnLocked(d, UserCall::SetForegroundWindow)) return FALSE;
  d.ForegroundWindow = hWnd;
  return TRUE;
}

int WINAPI GetSystemMetrics(int nIndex) {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  switch (nIndex) {
    case SM_CXSCREEN: return d.ScreenWidth;
    case SM_CYSCREEN: return d.ScreenHeight;
    default: return 0;
  }
}

BOOL WINAPI SetProcessDPIAware() {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  ++d.DpiAwareCalls;
  d.DpiAware = true;
  return TRUE;
}

BOOL WINAPI IsProcessDPIAware() {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  return d.DpiAware ? TRUE : FALSE;
}

namespace {

HDC NewDcLocked(Desktop& d, DcKind kind, HWND window) {
  HDC handle = reinterpret_cast<HDC>(d.NextDc);
  d.NextDc += 0x10;
  d.Dcs.emplace(handle, DcState{kind, window, nullptr});
  return handle;
}

HDC GetDcOf(HWND hWnd, DcKind kind, UserCall call) {
  RunPending(call);
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  if (FaultOnLocked(d, call)) return nullptr;
  // A null window means the whole screen, whatever kind was asked for. The entry stores a null
  // window, so ReleaseDC must be given null as well to free it.
  if (hWnd == nullptr) return NewDcLocked(d, DcKind::Screen, nullptr);
  if (FindWindowLocked(d, hWnd) == nullptr) {
    BadWindow();
    return nullptr;
  }
  return NewDcLocked(d, kind, hWnd);
}

}  // namespace

HDC WINAPI GetDC(HWND hWnd) { return GetDcOf(hWnd, DcKind::Client, UserCall::GetDC); }

HDC WINAPI GetWindowDC(HWND hWnd) { return GetDcOf(hWnd, DcKind::Window, UserCall::GetWindowDC); }

int WINAPI ReleaseDC(HWND hWnd, HDC hDC) {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  auto it = d.Dcs.find(hDC);
  // A DC is released only with the window it was obtained for, and memory DCs are refused. A
  // second release finds no entry and returns 0.
  if (it == d.Dcs.end() || it->second.Kind == DcKind::Memory || it->second.Window != hWnd) return 0;
  d.Dcs.erase(it);
  return 1;
}

// Renders the window into the bitmap selected in a memory DC; other DCs and minimized windows are
// refused. The copy starts at the top left and covers the smaller of the two sizes, leaving bitmap
// pixels beyond it unchanged.
BOOL WINAPI PrintWindow(HWND hwnd, HDC hdcBlt, UINT nFlags) {
  RunPending(UserCall::PrintWindow);
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  const WindowState* w = FindWindowLocked(d, hwnd);
  if (w == nullptr) return BadWindow();
  if (FaultOnLocked(d, UserCall::PrintWindow) || w->Minimized) return FALSE;
  auto dc = d.Dcs.find(hdcBlt);
  if (dc == d.Dcs.end() || dc->second.Kind != DcKind::Memory) return FALSE;
  auto bm = d.Bitmaps.find(dc->second.Selected);
  if (bm == d.Bitmaps.end()) return FALSE;
  BitmapState& target = bm->second;
  int width = 0;
  int height = 0;
  const std::vector<std::uint8_t> image = RenderLocked(*w, (nFlags & PW_CLIENTONLY) != 0, width, height);
  const int copyWidth = std::min(width, target.Width);
  const int copyHeight = std::min(height, target.Height);
  for (int y = 0; y < copyHeight; ++y) {
    // The two buffers have their own row lengths: with an 800 wide image and a 640 wide bitmap,
    // each row advances src by 3200 bytes and dst by 2560, and 640 pixels are copied.
    std::uint8_t* dst = target.Pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(target.Width) * 4;
    const std::uint8_t* src = image.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
    if (target.BitsPixel == 32) {
      std::memcpy(dst, src, static_cast<std::size_t>(copyWidth) * 4);
      continue;
    }
    for (int x = 0; x < copyWidth; ++x) {
      const std::uint8_t* s = src + static_cast<std::size_t>(x) * 4;
      // Bitmaps that aren't 32-bit get black or white by the mean of the three colours: 200, 100
      // and 90 average 130 and become 255, while a mean of 127 becomes 0. They still take four
      // bytes per pixel here.
      const std::uint8_t v = (s[0] + s[1] + s[2]) / 3 >= 128 ? 255 : 0;
      std::uint8_t* p = dst + static_cast<std::size_t>(x) * 4;
      p[0] = p[1] = p[2] = v;
      p[3] = 0;
    }
  }
  return TRUE;
}

HHOOK WINAPI SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId) {
  RunPending(UserCall::SetWindowsHookEx);
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  if (FaultOnLocked(d, UserCall::SetWindowsHookEx)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // Only low-level keyboard hooks for all threads, which is thread id 0, are accepted. The module
  // is checked afterwards, and GetModuleHandleW(nullptr) supplies one that passes.
  if (idHook != WH_KEYBOARD_LL || lpfn == nullptr || dwThreadId != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (hmod == nullptr) {
    SetLastError(ERROR_HOOK_NEEDS_HMOD);
    return nullptr;
  }
  HHOOK handle = reinterpret_cast<HHOOK>(d.NextHook);
  d.NextHook += 0x10;
  d.Hooks.push_back(HookState{handle, lpfn});
  return handle;
}

LRESULT WINAPI CallNextHookEx(HHOOK, int nCode, WPARAM wParam, LPARAM lParam) {
  return CallNextHook(nCode, wParam, lParam);
}

BOOL WINAPI UnhookWindowsHookEx(HHOOK hhk) {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  // Hooks are matched by handle, and erasing one keeps the others in the order they were
  // installed.
  auto it = std::find_if(d.Hooks.begin(), d.Hooks.end(), [hhk](const HookState& h) { return h.Handle == hhk; });
  if (it == d.Hooks.end()) {
    SetLastError(ERROR_INVALID_HOOK_HANDLE);
    return FALSE;
  }
  d.Hooks.erase(it);
  return TRUE;
}
