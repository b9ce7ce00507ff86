/*
 * Turns named keys, clicks and mouse moves into messages for one window, or into injected input
 * for relative moves. Public calls mostly pass through Operate, which runs the action directly in
 * background mode, or under focusMutex_ with a focus switch and cursor restore otherwise. The
 * actions send through PostMessage, which reports messages for the controller's window to Track.
 * Track keeps the lists of held keys and buttons under heldMutex_, and ReleaseAll, also run by the
 * destructor, works through those lists to let go of what is still down.
 */
#include "game_window/KeyboardMouseController.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include "platform/clock.h"

namespace zelvo {
namespace {

struct KeyCode {
  const char* Name;
  int Code;
};

// Names are matched exactly, after upper-casing the name asked for.
constexpr KeyCode kKeyCodes[] = {
    {"W", 0x57},      {"A", 0x41},      {"S", 0x53},      {"D", 0x44},      {"E", 0x45},     {"Q", 0x51},
    {"R", 0x52},      {"F", 0x46},      {"SPACE", 0x20},  {"SHIFT", 0x10},  {"CTRL", 0x11},  {"ALT", 0x12},
    {"LSHIFT", 0xA0}, {"RSHIFT", 0xA1}, {"LCTRL", 0xA2},  {"RCTRL", 0xA3},  {"LALT", 0xA4},  {"RALT", 0xA5},
    {"ESC", 0x1B},    {"ESCAPE", 0x1B}, {"ENTER", 0x0D},  {"TAB", 0x09},    {"LEFT", 0x25},  {"UP", 0x26},
    {"RIGHT", 0x27},  {"DOWN", 0x28},   {"0", 0x30},      {"1", 0x31},      {"2", 0x32},     {"3", 0x33},
    {"4", 0x34},      {"5", 0x35},      {"6", 0x36},      {"7", 0x37},      {"8", 0x38},     {"9", 0x39},
};
static_assert(std::size(kKeyCodes) == 36);

std::string UpperAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The one character of a name as a byte of the ANSI code page, or none when the name is not
// exactly one character. A name is UTF-8; characters outside the code page become '?'.
std::optional<char> SingleAnsiChar(const std::string& name) {
  if (name.size() == 1) return name[0];
  const auto* s = reinterpret_cast<const unsigned char*>(name.data());
  char32_t cp = 0;
  // Two-byte form: five payload bits, then six. For example, C3 A9 gives (0x03 << 6) | 0x29 =
  // 0xE9, which lies in 0xA0 to 0xFF and is returned as that byte.
  if (name.size() == 2 && (s[0] & 0xE0) == 0xC0 && (s[1] & 0xC0) == 0x80) {
    cp = static_cast<char32_t>(((s[0] & 0x1F) << 6) | (s[1] & 0x3F));
  } else if (name.size() == 3 && (s[0] & 0xF0) == 0xE0 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80) {
    cp = static_cast<char32_t>(((s[0] & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F));
  } else {
    return std::nullopt;  // empty, several characters, or beyond one UTF-16 unit
  }
  if (cp < 0x80) return static_cast<char>(cp);
  if (cp >= 0xA0 && cp <= 0xFF) return static_cast<char>(static_cast<unsigned char>(cp));
  return '?';
}

// Whole milliseconds of a duration in seconds, truncated; 0 for negative or not-a-number.
std::int64_t MsFromSeconds(double seconds) {
  // Written as a negated comparison so that not-a-number, for which every comparison is false,
  // also ends here.
  if (!(seconds > 0)) return 0;
  const double ms = seconds * 1000.0;
  // Capped before the cast, because converting a double that does not fit the integer type is
  // undefined; infinity also stops here. Below the cap the fraction is dropped: 0.0256 s gives 25
  // ms.
  if (ms >= 2147483647.0) return 2147483647;
  return static_cast<std::int64_t>(ms);
}

void Pause(std::int64_t ms) {
  if (ms > 0) SleepMs(ms);
}

// Runs a function when the scope ends, however it ends.
template <typename F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  ~ScopeExit() { f_(); }
  // Not copyable, since a copy would run the function a second time.
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  F f_;
};

}  // namespace

KeyboardMouseController::KeyboardMouseController(HWND window, int width, int height)
    : WindowHandle(window), Width(width), Height(height) {}

KeyboardMouseController::~KeyboardMouseController() {
  // ReleaseAll copies vectors and may throw; an exception leaving a destructor would end the
  // process.
  try {
    ReleaseAll();
  } catch (...) {
  }
}

int KeyboardMouseController::GetKeyByStr(const std::string& name) {
  const std::string upper = UpperAscii(name);
  for (const KeyCode& key : kKeyCodes) {
    // The table wins over the keyboard layout, so "e" and "E" both give 0x45 without asking the
    // system.
    if (upper == key.Name) return key.Code;
  }
  if (std::optional<char> c = SingleAnsiChar(name)) {
    // Looks up the name as given, not the upper-cased copy. The low byte of the result is the
    // virtual-key code; the high byte holds the shift state and is masked off.
    return static_cast<unsigned short>(::VkKeyScanA(*c)) & 0xFF;
  }
  return 0;
}

// Runs the action at once in background mode, without focusMutex_. Otherwise the action runs under
// that lock, with its pauses included, so a long key hold keeps other focus operations waiting.
// Exceptions from the action are swallowed in both modes, so callers get no sign of failure.
void KeyboardMouseController::Operate(const std::function<void()>& action, bool blockInput) {
  if (BackgroundMode.load()) {
    try {
      action();
    } catch (...) {
    }
    return;
  }
  // One focus switch at a time: each operation restores the cursor it saved itself.
  std::lock_guard<std::mutex> lock(focusMutex_);
  // Read under the lock, so the answer is not outdated by another thread's switch in this
  // controller. If the window is already in front, the cursor is neither saved nor put back.
  const bool needFocus = ::GetForegroundWindow() != WindowHandle;
  bool blocked = false;
  bool cursorSaved = false;
  POINT savedCursor{};
  // Cursor back, then input unblocked, on this thread, whatever happens below.
  ScopeExit restore([&] {
    if (cursorSaved) ::SetCursorPos(savedCursor.x, savedCursor.y);
    if (blocked) ::BlockInput(FALSE);
  });
  if (needFocus) {
    // Remembers whether blocking succeeded, so that only a block made here is lifted again.
    if (blockInput) blocked = ::BlockInput(TRUE) != FALSE;
    cursorSaved = ::GetCursorPos(&savedCursor) != FALSE;
    ::SetForegroundWindow(WindowHandle);
    SleepMs(50);
  }
  try {
    action();
  } catch (...) {
  }
  // Leaves a short gap after the last message before the scope exit moves the cursor away.
  if (needFocus) SleepMs(20);
}

void KeyboardMouseController::MoveCursorToClient(int x, int y) {
  POINT point{x, y};
  ::ClientToScreen(WindowHandle, &point);
  ::SetCursorPos(point.x, point.y);
}

// Packs client coordinates into a mouse message's lParam, y in the high word and x in the low
// word: (100, 200) becomes 0x00C80064. A negative x selects the centre whatever y is, so a 1920 by
// 1080 client gives (960, 540), and the cursor stays where it is. For other points the real cursor
// is moved there first, in background mode too.
LPARAM KeyboardMouseController::MakeMousePosition(int x, int y) {
  int px = x;
  int py = y;
  if (x < 0) {
    px = Width / 2;
    py = Height / 2;
  } else {
    MoveCursorToClient(x, y);
    SleepMs(1);
  }
  // The mask keeps the high bits of x out of the y half.
  const std::uint32_t packed = (static_cast<std::uint32_t>(py) << 16) | (static_cast<std::uint32_t>(px) & 0xFFFF);
  return static_cast<LPARAM>(static_cast<std::int32_t>(packed));
}

void KeyboardMouseController::Post(UINT message, WPARAM wParam, LPARAM lParam) {
  PostMessage(WindowHandle, message, wParam, lParam);
}

void KeyboardMouseController::DoSendKey(int vk, double seconds) {
  const auto code = static_cast<WPARAM>(vk);
  Post(WM_KEYDOWN, code, kKeyDownLParam);
  // Exactly 0.1 still counts as a tap. A hold of 0.5 s posts the key down, waits 500 ms, posts the
  // key up and waits 20 ms more; no WM_CHAR is sent.
  if (seconds > 0.1) {
    Pause(MsFromSeconds(seconds));
    Post(WM_KEYUP, code, kKeyUpLParam);
    SleepMs(20);
  } else {
    // wParam of WM_CHAR is the virtual-key code itself.
    Post(WM_CHAR, code, kKeyDownLParam);
    Post(WM_KEYUP, code, kKeyUpLParam);
    Pause(MsFromSeconds(seconds));
  }
}

void KeyboardMouseController::SendKey(const std::string& name, double seconds) {
  Operate([&] { DoSendKey(GetKeyByStr(name), seconds); }, false);
}

void KeyboardMouseController::DoSendKeyDown(int vk) {
  Post(WM_KEYDOWN, static_cast<WPARAM>(vk), kKeyDownLParam);
  Post(WM_CHAR, static_cast<WPARAM>(vk), kKeyDownLParam);
}

// Does not go through Operate: it takes the focus whatever BackgroundMode says, and does not block
// input. The key stays in heldKeys_ until a key-up is posted, by DoSendKeyUp or ReleaseAll.
void KeyboardMouseController::SendKeyDown(const std::string& name) {
  const int vk = GetKeyByStr(name);
  std::lock_guard<std::mutex> lock(focusMutex_);
  POINT saved{};
  const bool cursorSaved = ::GetCursorPos(&saved) != FALSE;
  ScopeExit restore([&] {
    if (cursorSaved) ::SetCursorPos(saved.x, saved.y);
  });
  ::SetForegroundWindow(WindowHandle);
  SleepMs(50);
  DoSendKeyDown(vk);
}

// Posts directly, with no focus switch and no wait for focusMutex_.
void KeyboardMouseController::DoSendKeyUp(const std::string& name) {
  Post(WM_KEYUP, static_cast<WPARAM>(GetKeyByStr(name)), kKeyUpLParam);
}

void KeyboardMouseController::DoClick(int x, int y, double delaySeconds, const std::string& button) {
  // With the window in front, the cursor gets 50 ms to settle on the target before the button goes
  // down; MakeMousePosition alone waits only 1 ms.
  if (!BackgroundMode.load() && x >= 0 && y >= 0) {
    MoveCursorToClient(x, y);
    SleepMs(50);
  }
  // Computed once, so press and release carry the same point.
  const LPARAM position = MakeMousePosition(x, y);
  if (button == "left") {
    Post(WM_LBUTTONDOWN, MK_LBUTTON, position);
    Post(WM_LBUTTONUP, 0, position);
  } else if (button == "middle") {
    Post(WM_MBUTTONDOWN, MK_MBUTTON, position);
    Post(WM_MBUTTONUP, 0, position);
  } else {
    Post(WM_RBUTTONDOWN, MK_RBUTTON, position);
    Post(WM_RBUTTONUP, 0, position);
  }
  Pause(MsFromSeconds(delaySeconds));
}

void KeyboardMouseController::Click(int x, int y, double delaySeconds, const std::string& button) {
  Operate([&] { DoClick(x, y, delaySeconds, button); }, true);
}

void KeyboardMouseController::DoMouseDown(int x, int y, const std::string& button) {
  const LPARAM position = MakeMousePosition(x, y);
  if (button == "left") {
    Post(WM_LBUTTONDOWN, MK_LBUTTON, position);
  } else {
    Post(WM_RBUTTONDOWN, MK_RBUTTON, position);
  }
}

void KeyboardMouseController::DoMouseUp(int x, int y, const std::string& button) {
  const LPARAM position = MakeMousePosition(x, y);
  Post(button == "left" ? WM_LBUTTONUP : WM_RBUTTONUP, 0, position);
}

void KeyboardMouseController::MouseDown(int x, int y, const std::string& button) {
  Operate([&] { DoMouseDown(x, y, button); }, false);
}

void KeyboardMouseController::MouseUp(int x, int y, const std::string& button) {
  Operate([&] { DoMouseUp(x, y, button); }, false);
}

void KeyboardMouseController::SendMouseMove(int dx, int dy) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = dx;
  input.mi.dy = dy;
  input.mi.mouseData = 0;
  // Without MOUSEEVENTF_ABSOLUTE, dx and dy are taken as distances from the current position, not
  // as screen coordinates.
  input.mi.dwFlags = MOUSEEVENTF_MOVE;
  input.mi.time = 0;
  input.mi.dwExtraInfo = 0;
  ::SendInput(1, &input, static_cast<int>(sizeof(INPUT)));
}

BOOL KeyboardMouseController::PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_CHAR goes through the wide entry: the ANSI one converts the character from the code
  // page, and on a double-byte code page (936) the codes 0xA0 to 0xA5 are lead bytes that
  // swallow the next character.
  const BOOL result = message == WM_CHAR ? ::PostMessageW(window, message, wParam, lParam)
                                         : ::PostMessageA(window, message, wParam, lParam);
  // Messages to other windows are not recorded, so ReleaseAll never tries to undo them.
  if (window == WindowHandle) Track(message, wParam, lParam, result != FALSE);
  return result;
}

BOOL KeyboardMouseController::SetForegroundWindow(HWND window) { return ::SetForegroundWindow(window); }

void KeyboardMouseController::Track(UINT message, WPARAM wParam, LPARAM lParam, bool posted) {
  std::lock_guard<std::mutex> lock(heldMutex_);
  const int key = static_cast<int>(wParam);
  auto forgetButton = [this](int button) {
    heldButtons_.erase(std::remove_if(heldButtons_.begin(), heldButtons_.end(),
                                      [button](const HeldButton& b) { return b.Button == button; }),
                       heldButtons_.end());
  };
  // A release that could not be posted leaves the key or button held: ReleaseAll retries it.
  switch (message) {
    case WM_KEYDOWN:
      // Recorded even when the post failed, and only once per key: repeated key-downs keep the
      // first place in the order.
      if (std::find(heldKeys_.begin(), heldKeys_.end(), key) == heldKeys_.end()) heldKeys_.push_back(key);
      break;
    case WM_KEYUP:
      if (posted) heldKeys_.erase(std::remove(heldKeys_.begin(), heldKeys_.end(), key), heldKeys_.end());
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
      const int button = message == WM_LBUTTONDOWN ? VK_LBUTTON : message == WM_RBUTTONDOWN ? VK_RBUTTON : VK_MBUTTON;
      // A second press of the same button replaces the entry, so its release uses the latest
      // position and its place moves to the end.
      forgetButton(button);
      heldButtons_.push_back(HeldButton{button, lParam});
      break;
    }
    case WM_LBUTTONUP:
      if (posted) forgetButton(VK_LBUTTON);
      break;
    case WM_RBUTTONUP:
      if (posted) forgetButton(VK_RBUTTON);
      break;
    case WM_MBUTTONUP:
      if (posted) forgetButton(VK_MBUTTON);
      break;
    default: break;
  }
}

void KeyboardMouseController::ReleaseAll() {
  std::vector<int> keys;
  std::vector<HeldButton> buttons;
  {
    // Copies the lists and drops the lock before posting. PostMessage calls Track, which locks
    // heldMutex_ again and erases from these lists; holding the lock would deadlock, and iterating
    // the originals would invalidate the iterators.
    std::lock_guard<std::mutex> lock(heldMutex_);
    keys = heldKeys_;
    buttons = heldButtons_;
  }
  // Through the tracking post: what is released is forgotten, what fails to post stays held
  // for the next call.
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    PostMessage(WindowHandle, WM_KEYUP, static_cast<WPARAM>(*it), kKeyUpLParam);
  }
  for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
    const UINT up = it->Button == VK_LBUTTON ? WM_LBUTTONUP : it->Button == VK_RBUTTON ? WM_RBUTTONUP : WM_MBUTTONUP;
    // The release is posted at the point where the button went down.
    PostMessage(WindowHandle, up, 0, it->Position);
  }
}

std::vector<int> KeyboardMouseController::HeldKeys() const {
  std::lock_guard<std::mutex> lock(heldMutex_);
  return heldKeys_;
}

std::vector<int> KeyboardMouseController::HeldButtons() const {
  std::lock_guard<std::mutex> lock(heldMutex_);
  std::vector<int> buttons;
  for (const HeldButton& b : heldButtons_) buttons.push_back(b.Button);
  return buttons;
}

void KeyboardMouseController::Dispose() { ReleaseAll(); }

}  // namespace zelvo
