/*
 * Runs a child process that shares one memory mapping with the caller and turns its message log
 * into something tests can wait on. The constructor creates the zeroed mapping, passes its name
 * and the texts on the command line, and polls until the child reports ready. After that the child
 * appends messages and raises Count, while this side only reads: Input filters the log from a
 * start index that ClearInput moves forward. Sync posts a marked message and looks for it in the
 * same log, which shows that earlier posts were handled. The destructor closes the window before
 * it releases the mapping.
 */
#include "tests/stand_in_game/StandInGame.h"

#include <atomic>
#include <stdexcept>
#include <thread>

namespace zelvo::standin {
namespace {

constexpr UINT kSyncMessage = WM_APP + 0x51;

// Both ranges rely on the numeric order of the Windows message constants. WM_MOUSEMOVE lies just
// below WM_LBUTTONDOWN and the wheel just above WM_MBUTTONDBLCLK, so neither counts, and nor does
// the sync message.
bool IsInput(UINT message) {
  return (message >= WM_KEYDOWN && message <= WM_SYSDEADCHAR) ||
         (message >= WM_LBUTTONDOWN && message <= WM_MBUTTONDBLCLK);
}

std::wstring Quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  for (wchar_t c : arg) {
    if (c == L'"') out += L'\\';
    out += c;
  }
  return out + L"\"";
}

}  // namespace

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  // The first call only measures and the second converts. Passing the length explicitly keeps a
  // terminator out of the result, and the call rejects a length of 0, hence the early return.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

std::wstring ExecutableFolder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  const std::size_t slash = folder.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
}

StandInGame::StandInGame(const std::vector<TextOnScreen>& texts) {
  // The process id separates test processes running at once, and the serial separates several
  // games started by one process.
  static std::atomic<int> serial{0};
  const std::wstring name =
      L"Local\\zelvo-stand-in-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(serial++);
  // With no file behind it the mapping starts zeroed, so Ready and Count read 0 until the child
  // writes them.
  mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Record), name.c_str());
  if (mapping_ == nullptr) throw std::runtime_error("stand-in: no shared memory");
  record_ = static_cast<Record*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Record)));
  if (record_ == nullptr) throw std::runtime_error("stand-in: cannot map the record");

  const std::wstring exe = ExecutableFolder() + Widen(kExeName);
  std::wstring commandLine = Quoted(exe) + L" --record " + Quoted(name);
  for (const TextOnScreen& text : texts) {
    commandLine += L" --text " + Quoted(std::to_wstring(text.X) + L"," + std::to_wstring(text.Y) + L"," + Widen(text.Text));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  // CreateProcessW may modify the command line in place, so it gets the string's own writable
  // buffer.
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    throw std::runtime_error("stand-in: cannot start " + Narrow(exe) + " (error " + std::to_string(GetLastError()) + ")");
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (record_->Ready == 0) {
    DWORD code = 0;
    // Checking the exit code in each round reports a child that failed early at once, with its
    // code, instead of after the 30 seconds.
    if (GetExitCodeProcess(process_, &code) && code != STILL_ACTIVE) {
      throw std::runtime_error("stand-in: ended at start with code " + std::to_string(code));
    }
    if (std::chrono::steady_clock::now() > limit) throw std::runtime_error("stand-in: no window");
    Sleep(10);
  }
  // Messages posted while the window was starting must be in the log before ClearInput sets the
  // start index, or they would show up as test input.
  Sync();
  ClearInput();
}

StandInGame::~StandInGame() {
  if (process_ != nullptr) {
    if (record_ != nullptr && record_->Window != 0) PostMessageW(Window(), WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process_, 5000) != WAIT_OBJECT_0) {
      // Termination is asynchronous, so a second wait follows before the handle is closed.
      TerminateProcess(process_, 1);
      WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
  }
  if (record_ != nullptr) UnmapViewOfFile(record_);
  if (mapping_ != nullptr) CloseHandle(mapping_);
}

std::vector<RecordedMessage> StandInGame::Input() const {
  std::vector<RecordedMessage> result;
  const std::int32_t count = record_->Count;
  // Count is read before the entries. The child writes an entry first and raises Count afterwards,
  // so all entries below this count are complete.
  MemoryBarrier();
  for (std::int32_t i = inputFrom_; i < count; ++i) {
    if (IsInput(record_->Messages[i].Message)) result.push_back(record_->Messages[i]);
  }
  return result;
}

void StandInGame::ClearInput() { inputFrom_ = record_->Count; }

// On timeout this returns whatever has arrived, possibly fewer than count, so callers check the
// size.
std::vector<RecordedMessage> StandInGame::WaitForInput(std::size_t count, std::chrono::milliseconds limit) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::vector<RecordedMessage> input = Input();
    if (input.size() >= count || std::chrono::steady_clock::now() > end) return input;
    Sleep(5);
  }
}

void StandInGame::Sync() const {
  static std::atomic<unsigned> marks{1};
  const unsigned mark = marks++;
  // Taken before the post, so the mark can only land at or after this index. The mark differs per
  // call, which keeps an older sync message from being mistaken for this one.
  const std::int32_t from = record_->Count;
  PostMessageW(Window(), kSyncMessage, mark, 0);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    const std::int32_t count = record_->Count;
    MemoryBarrier();
    for (std::int32_t i = from; i < count; ++i) {
      if (record_->Messages[i].Message == kSyncMessage && record_->Messages[i].WParam == mark) return;
    }
    Sleep(2);
  }
  throw std::runtime_error("stand-in: does not answer");
}

bool StandInGame::Running() const {
  DWORD code = 0;
  return GetExitCodeProcess(process_, &code) && code == STILL_ACTIVE;
}

}  // namespace zelvo::standin
