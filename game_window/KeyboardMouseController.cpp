#include "game_window/KeyboardMouseController.h"

namespace zelvo {

KeyboardMouseController::KeyboardMouseController(HWND window, int width, int height)
    : WindowHandle(window), Width(width), Height(height) {}
KeyboardMouseController::~KeyboardMouseController() = default;
int KeyboardMouseController::GetKeyByStr(const std::string&) { return 0; }
void KeyboardMouseController::SendKey(const std::string&, double) {}
void KeyboardMouseController::SendKeyDown(const std::string&) {}
void KeyboardMouseController::DoSendKeyUp(const std::string&) {}
void KeyboardMouseController::Click(int, int, double, const std::string&) {}
void KeyboardMouseController::MouseDown(int, int, const std::string&) {}
void KeyboardMouseController::MouseUp(int, int, const std::string&) {}
void KeyboardMouseController::SendMouseMove(int, int) {}
BOOL KeyboardMouseController::PostMessage(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
BOOL KeyboardMouseController::SetForegroundWindow(HWND) { return FALSE; }
void KeyboardMouseController::ReleaseAll() {}
std::vector<int> KeyboardMouseController::HeldKeys() const { return {}; }
std::vector<int> KeyboardMouseController::HeldButtons() const { return {}; }
void KeyboardMouseController::Dispose() {}

}  // namespace zelvo
