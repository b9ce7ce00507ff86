// The low-level keyboard hook as the global hotkey installs it (main module handle through
// GetModuleHandleW, thread 0), on a thread with a message loop: it sees the keys typed while
// the game has the focus, the system keys with Alt, and the key still reaches the game.
// (Under Wine the hook sees keys only while a Wine window has the focus.)

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win32.h"
#include "tests/stand_in_game/StandInGame.h"

namespace zelvo {
namespace {

namespace s = standin;

struct Seen {
  WPARAM Message;
  DWORD Vk;
};
std::mutex g_mutex;
std::vector<Seen> g_seen;
std::atomic<HHOOK> g_hook{nullptr};

LRESULT CALLBACK Hook(int nCode, WPARAM wParam, LPARAM lParam) {
  if (nCode >= 0 && lParam != 0) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_seen.push_back({wParam, reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam)->vkCode});
  }
  return CallNextHookEx(g_hook.load(), nCode, wParam, lParam);  // never swallowed
}

// Installs the hook on a thread of its own and pumps its messages until destroyed.
class HookThread {
 public:
  HookThread() {
    thread_ = std::thread([this] {
      MSG message;
      PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
      threadId_ = GetCurrentThreadId();
      g_hook = SetWindowsHookExW(WH_KEYBOARD_LL, Hook, GetModuleHandleW(nullptr), 0);
      error_ = GetLastError();
      installed_ = true;
      while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
      if (g_hook.load() != nullptr) unhooked_ = UnhookWindowsHookEx(g_hook.load()) != FALSE;
      g_hook = nullptr;
    });
    while (!installed_) Sleep(1);
  }
  ~HookThread() { Stop(); }
  void Stop() {
    if (!thread_.joinable()) return;
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }
  bool Unhooked() const { return unhooked_; }
  DWORD Error() const { return error_; }

 private:
  std::thread thread_;
  std::atomic<DWORD> threadId_{0};
  std::atomic<bool> installed_{false};
  std::atomic<bool> unhooked_{false};
  DWORD error_ = 0;
};

void Type(WORD vk, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &input, sizeof(INPUT));
}

std::vector<Seen> WaitSeen(std::size_t count) {
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      if (g_seen.size() >= count) return g_seen;
    }
    Sleep(10);
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_seen;
}

TEST(KeyboardHookTest, SeesTheHotkeyAndPassesItToTheFocusedGame) {
  s::StandInGame game;
  for (int i = 0; i < 200 && GetForegroundWindow() != game.Window(); ++i) {
    SetForegroundWindow(game.Window());
    Sleep(10);
  }
  ASSERT_EQ(GetForegroundWindow(), game.Window());
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_seen.clear();
  }
  HookThread hook;
  ASSERT_NE(g_hook.load(), nullptr) << "error " << hook.Error();

  Type(VK_F10, false);
  Type(VK_F10, true);
  Type(VK_MENU, false);  // Alt+F10 is a system key-down
  Type(VK_F10, false);
  Type(VK_F10, true);
  Type(VK_MENU, true);
  const std::vector<Seen> seen = WaitSeen(6);
  ASSERT_EQ(seen.size(), 6u);
  // The hotkey acts on WM_KEYDOWN and WM_SYSKEYDOWN (F10 and Alt+F10 may come as either).
  auto isDown = [](WPARAM m) { return m == WM_KEYDOWN || m == WM_SYSKEYDOWN; };
  auto isUp = [](WPARAM m) { return m == WM_KEYUP || m == WM_SYSKEYUP; };
  EXPECT_TRUE(isDown(seen[0].Message));
  EXPECT_EQ(seen[0].Vk, static_cast<DWORD>(VK_F10));
  EXPECT_TRUE(isUp(seen[1].Message));
  EXPECT_TRUE(isDown(seen[2].Message));
  EXPECT_TRUE(isDown(seen[3].Message));
  EXPECT_EQ(seen[3].Vk, static_cast<DWORD>(VK_F10));
  EXPECT_TRUE(isUp(seen[4].Message));
  EXPECT_TRUE(isUp(seen[5].Message));

  // Not swallowed: the game got F10 as well.
  game.Sync();
  bool reached = false;
  for (int i = 0; i < 100 && !reached; ++i) {
    for (const s::RecordedMessage& m : game.Input()) {
      if ((m.Message == WM_KEYDOWN || m.Message == WM_SYSKEYDOWN) && m.WParam == VK_F10) reached = true;
    }
    if (!reached) Sleep(10);
  }
  EXPECT_TRUE(reached);

  hook.Stop();
  EXPECT_TRUE(hook.Unhooked());
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_seen.clear();
  }
  Type(VK_F10, false);
  Type(VK_F10, true);
  Sleep(200);
  std::lock_guard<std::mutex> lock(g_mutex);
  EXPECT_TRUE(g_seen.empty());
}

}  // namespace
}  // namespace zelvo
