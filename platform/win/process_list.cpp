/*
 * Finds running processes by executable name, the load address and size of a process's executable,
 * and a process's main window. Processes and modules are read from toolhelp snapshots, each owned
 * by a Snapshot that closes it on every return path. GetProcessesByName also looks up the window
 * of each match, so its cost includes one window enumeration per match.
 */
#include "platform/process_list.h"

namespace zelvo {

namespace {

// Owns a toolhelp snapshot.
class Snapshot {
 public:
  explicit Snapshot(HANDLE handle) : handle_(handle) {}
  ~Snapshot() {
    if (Valid()) CloseHandle(handle_);
  }
  // A copy would close the same handle twice.
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
  // CreateToolhelp32Snapshot reports failure as INVALID_HANDLE_VALUE, not null, so both are ruled
  // out.
  bool Valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

std::string NarrowName(const wchar_t* name) {
  std::string result;
  for (const wchar_t* p = name; *p != 0; ++p) {
    // Each non-ASCII unit becomes '?', so names that differ only in such characters look the same
    // afterwards.
    result.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
  }
  return result;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// Executable name without its extension.
std::string WithoutExtension(std::string name) {
  const std::size_t dot = name.rfind('.');
  // Only the last extension goes: "a.b.exe" gives "a.b". A name whose only dot comes first, such
  // as ".exe", is kept whole.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

struct WindowSearch {
  DWORD processId;
  HWND found;
};

// EnumWindows callback: TRUE moves on to the next window, FALSE ends the search at the first
// visible window of the process that has no owner, which passes over dialogs and other owned
// windows.
BOOL CALLBACK FindMainWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId) return TRUE;
  if (!IsWindowVisible(window) || GetWindow(window, GW_OWNER) != nullptr) return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

std::vector<ProcessInfo> GetProcessesByName(std::string_view name) {
  std::vector<ProcessInfo> result;
  Snapshot snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.Valid()) return result;
  PROCESSENTRY32W entry{};
  // The toolhelp calls fail unless dwSize is set beforehand.
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
    std::string processName = WithoutExtension(NarrowName(entry.szExeFile));
    // The extension is already gone here, so callers pass "game", not "game.exe".
    if (!SameNameIgnoringCase(processName, name)) continue;
    result.push_back(ProcessInfo{entry.th32ProcessID, processName, GetMainWindowHandle(entry.th32ProcessID)});
  }
  return result;
}

std::optional<ModuleInfo> GetMainModule(std::uint32_t processId) {
  // A module snapshot can fail with ERROR_BAD_LENGTH while the process loads modules; retry.
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 5; ++attempt) {
    handle = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, processId);
    // Any other error ends the loop at once; after five failures the invalid handle leads to
    // nullopt below.
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_BAD_LENGTH) break;
  }
  Snapshot snapshot(handle);
  if (!snapshot.Valid()) return std::nullopt;
  MODULEENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  if (!Module32FirstW(snapshot.Get(), &entry)) return std::nullopt;
  // The first module of the snapshot is the executable's image.
  return ModuleInfo{reinterpret_cast<std::uint64_t>(entry.modBaseAddr), static_cast<std::uint32_t>(entry.modBaseSize)};
}

HWND GetMainWindowHandle(std::uint32_t processId) {
  WindowSearch search{processId, nullptr};
  // The result is ignored because EnumWindows also returns FALSE when the callback stops it on a
  // match.
  EnumWindows(FindMainWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace zelvo
