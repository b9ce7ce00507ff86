/*
 * Simulates a desktop in memory: windows with pixel buffers, a cursor, keyboard hooks, a message
 * record for each window, and a call log. All of it lives in one shared state behind one mutex,
 * which the public functions take for themselves. A key travels through the hook chain first and,
 * unless a hook swallows it, ends as a recorded message in the foreground window. Hooks and queued
 * actions run without the mutex, so they can call back into the desktop. Faults and queued actions
 * let a caller steer what the simulated system calls do.
 */
#include "platform/sim/desktop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/sim/desktop_state.h"

namespace zelvo::sim {
namespace detail {

Desktop& D() {
  static Desktop desktop;
  return desktop;
}

void RunPending(UserCall call) {
  Desktop& d = D();
  std::vector<std::function<void()>> actions;
  {
    std::lock_guard lock(d.Mutex);
    // The queue is swapped out under the lock and run after its release, so actions can use
    // functions that take the mutex. Each action runs once, and one queued meanwhile waits for the
    // next call.
    actions.swap(d.Pending[static_cast<std::size_t>(call)]);
  }
  for (auto& action : actions) {
    if (action) action();
  }
}

// The Locked suffix means that the caller already holds the desktop's mutex.
bool FaultOnLocked(const Desktop& d, UserCall call) { return d.Faults[static_cast<std::size_t>(call)]; }

// The pointer may be used only while the lock is held, since another thread could remove the
// window afterwards.
WindowState* FindWindowLocked(Desktop& d, HWND window) {
  auto it = d.Windows.find(window);
  return it == d.Windows.end() ? nullptr : &it->second;
}

std::string Hex(std::uint64_t value) {
  // The longest result is "0x", 16 digits and the terminator, 19 characters in all.
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(value));
  return buf;
}

// Unknown and untitled windows are named by their handle in hexadecimal.
std::string WindowNameLocked(const Desktop& d, HWND window) {
  if (window == nullptr) return "null";
  auto it = d.Windows.find(window);
  if (it != d.Windows.end() && !it->second.Title.empty()) return it->second.Title;
  return Hex(reinterpret_cast<std::uintptr_t>(window));
}

void LogLocked(Desktop& d, std::string line) { d.Log.push_back(std::move(line)); }

std::string MessageName(UINT message) {
  switch (message) {
    case WM_KEYDOWN: return "WM_KEYDOWN";
    case WM_KEYUP: return "WM_KEYUP";
    case WM_CHAR: return "WM_CHAR";
    case WM_SYSKEYDOWN: return "WM_SYSKEYDOWN";
    case WM_SYSKEYUP: return "WM_SYSKEYUP";
    case WM_MOUSEMOVE: return "WM_MOUSEMOVE";
    case WM_LBUTTONDOWN: return "WM_LBUTTONDOWN";
    case WM_LBUTTONUP: return "WM_LBUTTONUP";
    case WM_RBUTTONDOWN: return "WM_RBUTTONDOWN";
    case WM_RBUTTONUP: return "WM_RBUTTONUP";
    case WM_MBUTTONDOWN: return "WM_MBUTTONDOWN";
    case WM_MBUTTONUP: return "WM_MBUTTONUP";
    default: return Hex(message);
  }
}

void DeliverLocked(WindowState& w, UINT message, WPARAM wParam, LPARAM lParam) {
  // Each message is recorded, including those that change no key or button state, with the thread
  // that delivered it and the time on the current clock.
  w.Messages.push_back(PostedMessage{w.Handle, message, wParam, lParam, std::this_thread::get_id(), zelvo::Now()});
  const int key = static_cast<int>(wParam);
  switch (message) {
    case WM_KEYDOWN:
    // The held keys form a set, so repeated key-down messages leave one entry and a single key-up
    // clears it.
    case WM_SYSKEYDOWN: w.Keys.insert(key); break;
    case WM_KEYUP:
    case WM_SYSKEYUP: w.Keys.erase(key); break;
    case WM_LBUTTONDOWN: w.Buttons.insert(VK_LBUTTON); break;
    case WM_LBUTTONUP: w.Buttons.erase(VK_LBUTTON); break;
    case WM_RBUTTONDOWN: w.Buttons.insert(VK_RBUTTON); break;
    case WM_RBUTTONUP: w.Buttons.erase(VK_RBUTTON); break;
    case WM_MBUTTONDOWN: w.Buttons.insert(VK_MBUTTON); break;
    case WM_MBUTTONUP: w.Buttons.erase(VK_MBUTTON); break;
    default: break;
  }
}

namespace {

// The caller keeps x and y inside the image; the offset is (y * width + x) * 4.
void PutPixel(std::vector<std::uint8_t>& image, int width, int x, int y, Color c) {
  std::uint8_t* p = image.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                    static_cast<std::size_t>(x)) * 4;
  p[0] = c.B;
  p[1] = c.G;
  p[2] = c.R;
  p[3] = c.A;
}

}  // namespace

std::vector<std::uint8_t> RenderLocked(const WindowState& w, bool clientOnly, int& width, int& height) {
  const std::size_t clientStride = static_cast<std::size_t>(w.ClientWidth) * 4;
  // The client area is already stored as tightly packed rows, so a plain copy is enough.
  if (clientOnly) {
    width = w.ClientWidth;
    height = w.ClientHeight;
    return w.Client;
  }
  width = w.WindowWidth();
  height = w.WindowHeight();
  std::vector<std::uint8_t> image(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Title and frame colours are painted over the whole image first, and the client rows then
      // cover their part.
      PutPixel(image, width, x, y, y < w.TitleHeight ? w.TitleColor : w.FrameColor);
    }
  }
  for (int y = 0; y < w.ClientHeight; ++y) {
    // Rows are copied singly because the image is wider than the client by the side borders. With
    // a left border of 8 and a top of 39, client pixel (0, 0) lands at column 8, row 39.
    std::memcpy(image.data() + (static_cast<std::size_t>(y + w.FrameTop) * static_cast<std::size_t>(width) +
                                static_cast<std::size_t>(w.FrameLeft)) * 4,
                w.Client.data() + static_cast<std::size_t>(y) * clientStride, clientStride);
  }
  return image;
}

// The chain of hooks being called on this thread (hooks may inject keys themselves).
struct HookChain {
  // These are copies, so a hook removed while the chain runs is still called for this event.
  std::vector<HookState> Hooks;  // newest first
  std::size_t Position = 0;
};
// Works as a stack: a hook that injects a key starts a second chain on top of its own, and
// CallNextHook continues the topmost one. The pointers refer to chains on the callers' stacks, so
// each must be popped before its owner returns.
thread_local std::vector<HookChain*> tChains;

LRESULT CallHookAt(HookChain& chain, std::size_t position, int code, WPARAM wParam, LPARAM lParam) {
  // Running past the oldest hook gives 0, which lets the key through.
  if (position >= chain.Hooks.size()) return 0;
  const std::size_t saved = chain.Position;
  chain.Position = position;
  tChains.push_back(&chain);
  LRESULT result = 0;
  try {
    result = chain.Hooks[position].Proc(code, wParam, lParam);
  } catch (...) {
    // The stack and the position are also restored when a hook throws; otherwise tChains would
    // keep a pointer to a chain that is gone.
    tChains.pop_back();
    chain.Position = saved;
    throw;
  }
  tChains.pop_back();
  chain.Position = saved;
  return result;
}

LRESULT CallNextHook(int code, WPARAM wParam, LPARAM lParam) {
  // Outside a hook there is no chain to continue, so the answer is 0.
  if (tChains.empty()) return 0;
  HookChain& chain = *tChains.back();
  // Position is the hook now running: when the newest, at 0, passes the key on, the hook at 1
  // runs.
  return CallHookAt(chain, chain.Position + 1, code, wParam, lParam);
}

namespace {

// Scan codes of set 1 for the keys the tests and the game use; 0 for the rest.
DWORD ScanCodeOf(int vk) {
  // Scan codes rise by one along each letter row, so the index in the string is the offset: E is
  // at index 2 and gives 0x12.
  static const char* const kRow1 = "QWERTYUIOP";
  static const char* const kRow2 = "ASDFGHJKL";
  static const char* const kRow3 = "ZXCVBNM";
  for (int i = 0; kRow1[i]; ++i) if (vk == kRow1[i]) return 0x10 + static_cast<DWORD>(i);
  for (int i = 0; kRow2[i]; ++i) if (vk == kRow2[i]) return 0x1E + static_cast<DWORD>(i);
  for (int i = 0; kRow3[i]; ++i) if (vk == kRow3[i]) return 0x2C + static_cast<DWORD>(i);
  if (vk >= '1' && vk <= '9') return 0x02 + static_cast<DWORD>(vk - '1');
  // Zero follows nine on the keyboard, so it takes 0x0B after 0x0A.
  if (vk == '0') return 0x0B;
  if (vk >= VK_F1 && vk <= VK_F10) return 0x3B + static_cast<DWORD>(vk - VK_F1);
  switch (vk) {
    // F10 ends its run at 0x44, and F11 and F12 do not continue it, so they are listed singly.
    case VK_F11: return 0x57;
    case VK_F12: return 0x58;
    case VK_ESCAPE: return 0x01;
    case VK_TAB: return 0x0F;
    case VK_RETURN: return 0x1C;
    case VK_SPACE: return 0x39;
    case VK_SHIFT:
    case VK_LSHIFT: return 0x2A;
    case VK_RSHIFT: return 0x36;
    // Left and right Ctrl share one scan code, as do the two Alt keys below, whereas right Shift
    // has its own.
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL: return 0x1D;
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU: return 0x38;
    default: return 0;
  }
}

}  // namespace

// Returns false only when a hook swallowed the key. With no foreground window the key is dropped
// and the result is still true.
bool FeedKey(int vk, bool down, bool system, bool injected) {
  Desktop& d = D();
  HookChain chain;
  KBDLLHOOKSTRUCT info{};
  {
    std::lock_guard lock(d.Mutex);
    // The list is copied from back to front, so the newest hook comes first. The copy lets hooks
    // run without the lock and install or remove others meanwhile.
    for (auto it = d.Hooks.rbegin(); it != d.Hooks.rend(); ++it) chain.Hooks.push_back(*it);
    info.vkCode = static_cast<DWORD>(vk);
    info.scanCode = ScanCodeOf(vk);
    info.flags = (down ? 0u : static_cast<DWORD>(LLKHF_UP)) | (system ? static_cast<DWORD>(LLKHF_ALTDOWN) : 0u) |
                 (injected ? static_cast<DWORD>(LLKHF_INJECTED) : 0u);
    // The cast keeps the low 32 bits of the millisecond count, so the value wraps around.
    info.time = static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(zelvo::Now().time_since_epoch()).count());
  }
  const UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  if (!chain.Hooks.empty()) {
    // Only the newest hook is called here; older ones see the key if it calls CallNextHook. The
    // info structure is a local, so a hook must not keep its address.
    const LRESULT result = CallHookAt(chain, 0, HC_ACTION, message, reinterpret_cast<LPARAM>(&info));
    if (result != 0) return false;
  }
  std::lock_guard lock(d.Mutex);
  // The foreground window is looked up after the hooks have run, so a hook that changes it also
  // redirects this key.
  WindowState* w = FindWindowLocked(d, d.ForegroundWindow);
  if (w != nullptr) {
    // The low bits hold a repeat count of 1 and the scan code starts at bit 16. Bit 29 marks Alt,
    // and bits 30 and 31 mark a release. For W, scan code 0x11, a press gives 0x00110001 and a
    // release 0xC0110001.
    std::uint32_t lParam = 1u | (info.scanCode << 16);
    if (system) lParam |= 1u << 29;
    if (!down) lParam |= (1u << 30) | (1u << 31);
    // The signed cast extends bit 31 when LPARAM is 64 bits wide.
    DeliverLocked(*w, message, static_cast<WPARAM>(vk), static_cast<LPARAM>(static_cast<std::int32_t>(lParam)));
  }
  return true;
}

}  // namespace detail

using namespace detail;

WindowOptions WindowOptions::Borderless(int clientWidth, int clientHeight) {
  WindowOptions o;
  o.ClientWidth = clientWidth;
  o.ClientHeight = clientHeight;
  return o;
}

WindowOptions WindowOptions::Framed(int clientWidth, int clientHeight) {
  WindowOptions o;
  o.ClientWidth = clientWidth;
  o.ClientHeight = clientHeight;
  o.FrameLeft = 8;
  o.FrameRight = 8;
  o.FrameBottom = 8;
  // The title band fills the whole top border, 8 + 31 = 39 rows, so the client starts at (8, 39)
  // in the window image.
  o.FrameTop = 8 + 31;
  o.TitleHeight = 8 + 31;
  return o;
}

HWND NewWindow(const WindowOptions& options) {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  WindowState w;
  w.Handle = reinterpret_cast<HWND>(d.NextWindow);
  // Handles grow by 0x10 and a reset leaves the counter alone, so a handle from before it does not
  // come to mean a new window.
  d.NextWindow += 0x10;
  w.Title = options.Title;
  w.X = options.X;
  w.Y = options.Y;
  // Negative sizes become 0 before the buffer size is computed, as casting them to size_t would
  // give huge values.
  w.ClientWidth = std::max(0, options.ClientWidth);
  w.ClientHeight = std::max(0, options.ClientHeight);
  w.FrameLeft = std::max(0, options.FrameLeft);
  w.FrameTop = std::max(0, options.FrameTop);
  w.FrameRight = std::max(0, options.FrameRight);
  w.FrameBottom = std::max(0, options.FrameBottom);
  w.FrameColor = options.FrameColor;
  w.TitleColor = options.TitleColor;
  // The title band cannot reach below the top border, where the client rows would cover it.
  w.TitleHeight = std::clamp(options.TitleHeight, 0, w.FrameTop);
  w.Client.resize(static_cast<std::size_t>(w.ClientWidth) * static_cast<std::size_t>(w.ClientHeight) * 4);
  for (std::size_t i = 0; i < w.Client.size(); i += 4) {
    w.Client[i] = options.ClientColor.B;
    w.Client[i + 1] = options.ClientColor.G;
    w.Client[i + 2] = options.ClientColor.R;
    w.Client[i + 3] = options.ClientColor.A;
  }
  HWND handle = w.Handle;
  d.Windows.emplace(handle, std::move(w));
  // Windows finds a state by handle and WindowOrder keeps creation order, so both must change
  // together.
  d.WindowOrder.push_back(handle);
  if (options.Foreground) d.ForegroundWindow = handle;
  return handle;
}

void RemoveWindow(HWND window) {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  d.Windows.erase(window);
  d.WindowOrder.erase(std::remove(d.WindowOrder.begin(), d.WindowOrder.end(), window), d.WindowOrder.end());
  // A removed window must not stay in the foreground. An unknown handle changes nothing.
  if (d.ForegroundWindow == window) d.ForegroundWindow = nullptr;
}

bool WindowExists(HWND window) {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  return FindWindowLocked(d, window) != nullptr;
}

void MinimizeWindow(HWND window, bool minimized) {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  if (WindowState* w = FindWindowLocked(d, window)) w->Minimized = minimized;
}

void MoveWindowTo(HWND window, int x, int y) {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  if (WindowState* w = FindWindowLocked(d, window)) {
    w->X = x;
    w->Y = y;
  }
}

void ResizeClient(HWND window, int clientWidth, int clientHeight) {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  WindowState* w = FindWindowLocked(d, window);
  if (w == nullptr) return;
  clientWidth = std::max(0, clientWidth);
  clientHeight = std::max(0, clientHeight);
  // New pixels start as zero, and the overlap is kept at the top left. Going from 100 x 50 to 80 x
  // 60 copies 50 rows of 80 pixels and leaves 10 zeroed rows.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(clientWidth) * static_cast<std::size_t>(clientHeight) * 4);
  const int copyWidth = std::min(clientWidth, w->ClientWidth);
  for (int y = 0; y < std::min(clientHeight, w->ClientHeight); ++y) {
    std::memcpy(pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(clientWidth) * 4,
                w->Client.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w->ClientWidth) * 4,
                static_cast<std::size_t>(copyWidth) * 4);
  }
  w->Client = std::move(pixels);
  w->ClientWidth = clientWidth;
  w->ClientHeight = clientHeight;
}

std::vector<HWND> Windows() {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  return d.WindowOrder;
}

void PaintClient(HWND window, const Frame& frame, int x, int y) {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  WindowState* w = FindWindowLocked(d, window);
  if (w == nullptr || frame.Empty()) return;
  // The frame's size and pixel fields can be set independently, so a buffer too short for its size
  // is refused before copying.
  if (frame.Pixels.size() < static_cast<std::size_t>(frame.Stride()) * static_cast<std::size_t>(frame.Height)) return;
  // The frame is clipped to the client. At x = -10, a frame 100 wide on a client 50 wide fills
  // columns 0 to 49 from its own columns 10 to 59.
  const int x0 = std::max(0, x);
  const int x1 = std::min(w->ClientWidth, x + frame.Width);
  if (x1 <= x0) return;
  for (int row = std::max(0, y); row < std::min(w->ClientHeight, y + frame.Height); ++row) {
    std::memcpy(w->Client.data() + (static_cast<std::size_t>(row) * static_cast<std::size_t>(w->ClientWidth) +
                                    static_cast<std::size_t>(x0)) * 4,
                frame.At(x0 - x, row - y), static_cast<std::size_t>(x1 - x0) * 4);
  }
}

void FillClient(HWND window, Color color) {
  // The oversized rectangle is cut down to the client area by the callee.
  FillClientRect(window, RECT{0, 0, 1 << 30, 1 << 30}, color);
}

void FillClientRect(HWND window, const RECT& rect, Color color) {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  WindowState* w = FindWindowLocked(d, window);
  if (w == nullptr) return;
  const int x0 = std::max<int>(0, rect.left);
  // Right and bottom are exclusive, and an inverted or outside rectangle paints nothing.
  const int x1 = std::min<int>(w->ClientWidth, rect.right);
  const int y0 = std::max<int>(0, rect.top);
  const int y1 = std::min<int>(w->ClientHeight, rect.bottom);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      std::uint8_t* p = w->Client.data() +
                        (static_cast<std::size_t>(y) * static_cast<std::size_t>(w->ClientWidth) + static_cast<std::size_t>(x)) * 4;
      p[0] = color.B;
      p[1] = color.G;
      p[2] = color.R;
      p[3] = color.A;
    }
  }
}

std::optional<Frame> ClientPixels(HWND window) {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  WindowState* w = FindWindowLocked(d, window);
  // No value means no such window; a window with an empty client still gives a frame.
  if (w == nullptr) return std::nullopt;
  Frame frame;
  frame.Width = w->ClientWidth;
  frame.Height = w->ClientHeight;
  frame.Pixels = w->Client;
  return frame;
}

std::optional<Frame> WindowImage(HWND window) {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  WindowState* w = FindWindowLocked(d, window);
  if (w == nullptr) return std::nullopt;
  Frame frame;
  // The renderer fills in the frame's size through the two references.
  frame.Pixels = RenderLocked(*w, false, frame.Width, frame.Height);
  return frame;
}

std::vector<PostedMessage> Messages(HWND window) {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  WindowState* w = FindWindowLocked(d, window);
  return w == nullptr ? std::vector<PostedMessage>{} : w->Messages;
}

std::vector<PostedMessage> MessagesFrom(HWND window, std::size_t from) {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  WindowState* w = FindWindowLocked(d, window);
  // `from` is a count of messages seen earlier, so passing the previous size returns just the
  // newer ones. Clearing the messages restarts that count at zero.
  if (w == nullptr || from >= w->Messages.size()) return {};
  return std::vector<PostedMessage>(w->Messages.begin() + static_cast<std::ptrdiff_t>(from), w->Messages.end());
}

void ClearMessages(HWND window) {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  // Only the record is emptied; held keys and buttons stay as they are.
  if (WindowState* w = FindWindowLocked(d, window)) w->Messages.clear();
}

std::set<int> KeysDown(HWND window) {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  WindowState* w = FindWindowLocked(d, window);
  return w == nullptr ? std::set<int>{} : w->Keys;
}

std::set<int> ButtonsDown(HWND window) {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  WindowState* w = FindWindowLocked(d, window);
  return w == nullptr ? std::set<int>{} : w->Buttons;
}

void SetScreenSize(int width, int height) {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  // A minimum of 1 keeps the upper cursor limit, size - 1, from falling below 0, as clamp
  // requires.
  d.ScreenWidth = std::max(1, width);
  d.ScreenHeight = std::max(1, height);
  d.Cursor.x = std::clamp<LONG>(d.Cursor.x, 0, d.ScreenWidth - 1);
  d.Cursor.y = std::clamp<LONG>(d.Cursor.y, 0, d.ScreenHeight - 1);
}

POINT CursorPos() {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  return d.Cursor;
}

bool MoveUserCursor(int x, int y) {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  // Blocked input leaves the cursor in place. A successful move is not added to the recorded mouse
  // moves.
  if (d.Blocked) return false;
  d.Cursor.x = std::clamp(x, 0, d.ScreenWidth - 1);
  d.Cursor.y = std::clamp(y, 0, d.ScreenHeight - 1);
  return true;
}

HWND Foreground() {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  // The stored handle counts only while its window still exists.
  return FindWindowLocked(d, d.ForegroundWindow) ? d.ForegroundWindow : nullptr;
}

void SetForeground(HWND window) {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  d.ForegroundWindow = FindWindowLocked(d, window) ? window : nullptr;
}

bool InputBlocked() {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  return d.Blocked;
}

int SetProcessDpiAwareCalls() {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  return d.DpiAwareCalls;
}

std::vector<MouseMove> MouseMoves() {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  return d.Moves;
}

std::vector<MouseMove> MouseMovesFrom(std::size_t from) {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  if (from >= d.Moves.size()) return {};
  return std::vector<MouseMove>(d.Moves.begin() + static_cast<std::ptrdiff_t>(from), d.Moves.end());
}

void ClearMouseMoves() {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  d.Moves.clear();
}

bool InjectKey(int vk, bool down, bool system) {
  {
    // The block ends the lock before FeedKey, which takes the mutex itself and runs the hooks
    // without it.
    Desktop& d = D();
    std::lock_guard lock(d.Mutex);
    if (d.Blocked) return false;
  }
  // The last argument is false, so hooks see the key as typed by the user and not as injected.
  return FeedKey(vk, down, system, false);
}

std::size_t HookCount() {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  return d.Hooks.size();
}

std::size_t LiveDeviceContexts() {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  return d.Dcs.size();
}

std::size_t LiveBitmaps() {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  std::size_t n = 0;
  for (const auto& [handle, bitmap] : d.Bitmaps) {
    // Stock bitmaps survive a reset, so they are left out of the count.
    if (!bitmap.Stock) ++n;
  }
  return n;
}

std::vector<std::string> CallLog() {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  return d.Log;
}

void ClearCallLog() {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  d.Log.clear();
}

void Note(const std::string& line) {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  LogLocked(d, line);
}

void SetFault(UserCall call, bool on) {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  // A fault stays on until it is switched off or the desktop is reset.
  d.Faults[static_cast<std::size_t>(call)] = on;
}

void BeforeNextCall(UserCall call, std::function<void()> action) {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  // Actions queued for the same call run together, in the order they were added.
  d.Pending[static_cast<std::size_t>(call)].push_back(std::move(action));
}

void ResetDesktop() {
  Desktop& d = D();
  std::lock_guard lock(d.Mutex);
  d.Windows.clear();
  d.WindowOrder.clear();
  d.Dcs.clear();
  // The stock bitmap outlives every reset.
  for (auto it = d.Bitmaps.begin(); it != d.Bitmaps.end();) {
    if (it->second.Stock) {
      // The device contexts were just dropped, so the stock bitmap must not keep a handle to one.
      it->second.SelectedInto = nullptr;
      ++it;
    } else {
      it = d.Bitmaps.erase(it);
    }
  }
  d.Hooks.clear();
  d.Moves.clear();
  d.Log.clear();
  d.Faults.fill(false);
  // Actions that have not run yet are discarded.
  for (auto& pending : d.Pending) pending.clear();
  d.ScreenWidth = 1920;
  d.ScreenHeight = 1080;
  // The cursor returns to the centre of the 1920 x 1080 screen.
  d.Cursor = POINT{960, 540};
  d.ForegroundWindow = nullptr;
  d.Blocked = false;
  d.BlockingThread = std::thread::id();
}

}  // namespace zelvo::sim
