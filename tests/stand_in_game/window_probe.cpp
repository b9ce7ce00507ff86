// Waits for a visible top-level window whose title starts with the given ASCII text, prints its
// whole title in UTF-8 ("title: ..."), optionally closes it and waits for its process to end.
// Exit code 0 on success.
//
//   window_probe.exe --prefix <text> [--close] [--timeout <seconds>]

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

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

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  Search search;
  bool close = false;
  int timeout = 60;
  for (int i = 1; argv != nullptr && i < argc; ++i) {
    const std::wstring option = argv[i];
    if (option == L"--prefix" && i + 1 < argc) {
      search.Prefix = argv[++i];
    } else if (option == L"--timeout" && i + 1 < argc) {
      timeout = _wtoi(argv[++i]);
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
