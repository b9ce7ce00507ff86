// Waits for a visible top-level window whose title starts with the given ASCII text, prints its
// whole title in UTF-8 ("title: ..."), optionally copies the text of the control at a point
// (given as fractions of the client area: a click there, Ctrl+A, Ctrl+C) and prints it
// ("text: ..." per line), optionally presses keys there first (as typed on the keyboard, each
// after a click on the point and followed by a pause of some seconds), and optionally closes
// the window and waits for its process to end. Exit code 0 on success.
//
//   window_probe.exe --prefix <text> [--copy-at <fx>,<fy> [--press <virtual-key code>]...]
//                    [--pause <seconds>] [--close] [--timeout <seconds>]

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

struct Search {
  std::wstring Prefix;
  HWND Found = nullptr;
  std::wstring Title;
};

BOOL CALLBACK Visit(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  if (!IsWindowVisible(window)) return TRUE;
  wchar_t title[512];
  const int n = GetWindowTextW(window, title, 512);
  const std::wstring text(title, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (text.rfind(search->Prefix, 0) != 0) return TRUE;
  search->Found = window;
  search->Title = text;
  return FALSE;
}

void Key(WORD vk, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &input, sizeof(INPUT));
}

void Button(DWORD flags) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  SendInput(1, &input, sizeof(INPUT));
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

void ClickAt(HWND window, double fx, double fy) {
  RECT client{};
  GetClientRect(window, &client);
  POINT at{static_cast<LONG>(client.right * fx), static_cast<LONG>(client.bottom * fy)};
  ClientToScreen(window, &at);
  SetForegroundWindow(window);
  Sleep(300);
  SetCursorPos(at.x, at.y);
  Sleep(100);
  Button(MOUSEEVENTF_LEFTDOWN);
  Button(MOUSEEVENTF_LEFTUP);
  Sleep(300);
}

// Clicks the point and presses each key, then selects all and copies it; the clipboard's text.
std::wstring CopyTextAt(HWND window, double fx, double fy, const std::vector<WORD>& presses, int pause) {
  Sleep(2000);  // the window's first lines reach its controls
  for (WORD key : presses) {
    ClickAt(window, fx, fy);
    Key(key, false);
    Key(key, true);
    Sleep(static_cast<DWORD>(pause) * 1000);
  }
  ClickAt(window, fx, fy);
  Key(VK_CONTROL, false);
  Key('A', false);
  Key('A', true);
  Key('C', false);
  Key('C', true);
  Key(VK_CONTROL, true);
  std::wstring text;
  for (int attempt = 0; attempt < 50 && text.empty(); ++attempt) {
    Sleep(100);
    if (!OpenClipboard(nullptr)) continue;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
      if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
        text = chars;
        GlobalUnlock(data);
      }
    }
    CloseClipboard();
  }
  return text;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  Search search;
  bool close = false;
  double copyX = -1;
  double copyY = -1;
  std::vector<WORD> presses;
  int pause = 3;
  int timeout = 60;
  for (int i = 1; argv != nullptr && i < argc; ++i) {
    const std::wstring option = argv[i];
    if (option == L"--prefix" && i + 1 < argc) {
      search.Prefix = argv[++i];
    } else if (option == L"--timeout" && i + 1 < argc) {
      timeout = _wtoi(argv[++i]);
    } else if (option == L"--copy-at" && i + 1 < argc) {
      swscanf(argv[++i], L"%lf,%lf", &copyX, &copyY);
    } else if (option == L"--press" && i + 1 < argc) {
      presses.push_back(static_cast<WORD>(wcstoul(argv[++i], nullptr, 0)));
    } else if (option == L"--pause" && i + 1 < argc) {
      pause = _wtoi(argv[++i]);
    } else if (option == L"--close") {
      close = true;
    }
  }
  if (argv != nullptr) LocalFree(argv);
  if (search.Prefix.empty()) return 2;

  for (int i = 0; i < timeout * 10 && search.Found == nullptr; ++i) {
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
    if (search.Found == nullptr) Sleep(100);
  }
  HWND window = search.Found;
  if (window == nullptr) {
    std::printf("window_probe: no such window\n");
    return 1;
  }
  char utf8[2048];
  const int n = WideCharToMultiByte(CP_UTF8, 0, search.Title.c_str(), static_cast<int>(search.Title.size()), utf8,
                                    sizeof(utf8) - 1, nullptr, nullptr);
  utf8[n > 0 ? n : 0] = 0;
  std::printf("title: %s\n", utf8);
  if (copyX >= 0 && copyY >= 0) {
    const std::string text = Utf8(CopyTextAt(window, copyX, copyY, presses, pause));
    std::size_t from = 0;
    while (from < text.size()) {
      std::size_t end = text.find('\n', from);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(from, end - from);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::printf("text: %s\n", line.c_str());
      from = end + 1;
    }
  }
  std::fflush(stdout);
  if (!close) return 0;
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
  PostMessageW(window, WM_CLOSE, 0, 0);
  if (process == nullptr) return 1;
  const DWORD waited = WaitForSingleObject(process, static_cast<DWORD>(timeout) * 1000);
  CloseHandle(process);
  if (waited != WAIT_OBJECT_0) {
    std::printf("window_probe: the process did not end after the window was closed\n");
    return 1;
  }
  std::printf("window_probe: the process ended\n");
  return 0;
}
