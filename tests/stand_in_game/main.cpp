// The stand-in game for the Windows tests: a window whose client area is 1280 x 720 and paints
// the texts it is given, that records every message its window procedure receives in a
// shared-memory record, and that holds the game's global-pointer patterns in its main module
// and the game's object graph in its own memory.
//
//   EM-Win64-Shipping.exe [--record <mapping name>] [--text <x>,<y>,<text>]...
// Without a record (a game for zelvo.exe to find) nothing is recorded for anyone to read.

#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/game_memory/support/GameMemoryLayout.h"
#include "tests/stand_in_game/StandInRecord.h"

namespace {

using zelvo::standin::Record;

// The part of the main module that the layout writes: instruction patterns, the world and
// engine globals, the name pool.
constexpr std::size_t kModuleAreaSize = 0x40000;
// Being a static array, this lies inside the executable's image, so places in it can be given as
// offsets from the module base.
alignas(4096) unsigned char g_moduleArea[kModuleAreaSize];

// Null until wWinMain has chosen a record, which happens before the window exists and thus before
// any message needs recording.
Record* g_record = nullptr;

struct Text {
  int X;
  int Y;
  std::wstring Value;
};
// Filled from the command line before the window is created, then only read while painting.
std::vector<Text> g_texts;
HFONT g_font = nullptr;

// This process's own memory as the layout's address space.
class OwnMemory : public zelvo::memsim::MemorySpace {
 public:
  // A range that is already writable, such as the module area, is kept as it is. Any other range
  // is allocated at the requested address, which fails if part of it is already reserved.
  bool Map(std::uint64_t address, std::uint64_t size) override {
    if (IsWritable(address, size)) return true;
    return VirtualAlloc(reinterpret_cast<void*>(address), size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE) != nullptr;
  }
  bool Write(std::uint64_t address, const void* data, std::size_t size) override {
    if (!IsWritable(address, size)) return false;
    std::memcpy(reinterpret_cast<void*>(address), data, size);
    return true;
  }
  // Returns either the full size or 0, never a partial read.
  std::size_t Read(std::uint64_t address, void* out, std::size_t size) const override {
    if (!IsWritable(address, size)) return 0;
    std::memcpy(out, reinterpret_cast<const void*>(address), size);
    return size;
  }

 private:
  // Walks the range region by region, since it may span several with different protection. An
  // empty range passes without a query.
  static bool IsWritable(std::uint64_t address, std::uint64_t size) {
    std::uint64_t at = address;
    const std::uint64_t end = address + size;
    while (at < end) {
      MEMORY_BASIC_INFORMATION info{};
      if (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof(info)) == 0) return false;
      // Copy-on-write pages count as writable because a module's data pages can have that
      // protection until they are first written.
      if (info.State != MEM_COMMIT || (info.Protect & (PAGE_READWRITE | PAGE_WRITECOPY)) == 0) return false;
      // Jumps to the end of the region. For example, at 0x5800 in a region based at 0x5000 of size
      // 0x3000, the next query is at 0x8000.
      at = reinterpret_cast<std::uint64_t>(info.BaseAddress) + info.RegionSize;
    }
    return true;
  }
};

// Appends one message to the log. Once 65536 entries are stored, Count stays put and later
// messages are dropped.
void Remember(UINT message, WPARAM wParam, LPARAM lParam) {
  if (g_record == nullptr) return;
  const std::int32_t index = g_record->Count;
  if (index < 0 || static_cast<std::uint32_t>(index) >= zelvo::standin::kMaxMessages) return;
  g_record->Messages[index] = zelvo::standin::RecordedMessage{message, 0, static_cast<std::uint64_t>(wParam),
                                                               static_cast<std::int64_t>(lParam)};
  MemoryBarrier();
  // Raised only after the entry is written, so a reader in the other process that sees index + 1
  // also finds the entry filled.
  InterlockedExchange(reinterpret_cast<volatile LONG*>(&g_record->Count), index + 1);
}

void Paint(HWND window, HDC dc) {
  RECT client;
  GetClientRect(window, &client);
  HBRUSH background = CreateSolidBrush(RGB(24, 28, 40));
  FillRect(dc, &client, background);
  DeleteObject(background);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(240, 240, 240));
  HGDIOBJ old = SelectObject(dc, g_font);
  for (const Text& text : g_texts) {
    TextOutW(dc, text.X, text.Y, text.Value.c_str(), static_cast<int>(text.Value.size()));
  }
  // The previous font goes back into the device context because g_font must not be selected
  // anywhere when it is deleted at exit.
  SelectObject(dc, old);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Recorded before the switch, so messages that get no handling here, such as the test's sync
  // mark, are logged too.
  Remember(message, wParam, lParam);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // BeginPaint also validates the window; without it Windows would keep generating WM_PAINT.
      HDC dc = BeginPaint(window, &paint);
      Paint(window, dc);
      EndPaint(window, &paint);
      return 0;
    }
    // The sender supplies the device context in wParam, so the same drawing runs without
    // BeginPaint.
    case WM_PRINTCLIENT:
      Paint(window, reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// Builds the game's objects in this process and stores their addresses and the global offsets in
// the record, so a test can compare what it finds with what was laid out.
void LayOutScene(zelvo::memsim::MemorySpace& memory, Record& record) {
  namespace s = zelvo::standin;
  zelvo::memsim::LayoutOptions options;
  options.ModuleBase = reinterpret_cast<std::uint64_t>(GetModuleHandleW(nullptr));
  // Offset of the area from the module base. With the module at 0x140000000 and the area at
  // 0x140005000 it is 0x5000, which puts GWorldOffset at 0x15000.
  const auto area = static_cast<std::int64_t>(reinterpret_cast<std::uint64_t>(g_moduleArea) - options.ModuleBase);
  options.GWorldReferenceAt = area + 0x1000;
  options.GNamesReferenceAt = area + 0x2000;
  options.GEngineReferenceAt = area + 0x3000;
  options.GWorldOffset = area + 0x10000;
  options.GEngineOffset = area + 0x10040;
  options.GNamesOffset = area + 0x20000;
  // The name pool starts at 0x20000 and comes last, so it must fit in the remaining 0x20000 bytes
  // of the area.
  static_assert(0x20000 + zelvo::memsim::kNamePoolBytes <= kModuleAreaSize);

  // Static, like the memory object it is given, so both last until the process ends.
  static zelvo::memsim::GameMemoryLayout layout(options, memory);
  layout.SetPlayerLocation(s::kPlayerLocation);
  layout.SetCameraLocation(s::kCameraLocation);
  layout.SetCameraRotation(s::kCameraRotation);
  record.Monster = layout.AddEntityActor(
      s::kMonsterKey, s::kMonsterName,
      {"BP_Mon_Wolf_C", "BP_MonsterBase_C", "Character", "Pawn", "Actor", "Object"}, s::kMonsterPosition);
  record.Mechanism = layout.AddEntityActor(s::kMechanismKey, s::kMechanismName,
                                           {"BP_FireMechanism_C", "MechanismBase", "Actor", "Object"},
                                           s::kMechanismPosition);
  layout.SetMechanismFlags(record.Mechanism, true, false);
  // A slot with key 0 and no object, placed between real entities so that readers of the map meet
  // one.
  layout.AddEntity(zelvo::memsim::MapSlot{0, 0, true});
  record.Teleport = layout.AddEntityActor(s::kTeleportKey, s::kTeleportName,
                                          {"BP_TeleportPoint_C", "BP_InteractBase_C", "Actor", "Object"},
                                          s::kTeleportPosition);
  // An entity that is a plain object rather than an actor: it has a name and a class chain but no
  // position.
  const std::uint64_t asset = layout.AddObject(s::kDataAssetName, layout.ClassChain({"PrimaryDataAsset", "Object"}));
  layout.AddEntity(zelvo::memsim::MapSlot{s::kDataAssetKey, asset, false});
  record.BattlePoint = layout.AddBattlePointActor(s::kBattlePointKey, s::kBattlePointName,
                                                  {"BP_BattlePoint_C", "Actor", "Object"}, s::kBattlePointPosition);
  record.ModuleBase = options.ModuleBase;
  record.GWorldOffset = options.GWorldOffset;
  record.GNamesOffset = options.GNamesOffset;
  record.GEngineOffset = options.GEngineOffset;
}

// Splits at the first two commas only, so the text may contain more: "100,-20,Hello, you" gives X
// 100, Y -20 and "Hello, you". With fewer than two commas it returns false and leaves text
// unchanged.
bool ParseText(const std::wstring& arg, Text& text) {
  const std::size_t first = arg.find(L',');
  const std::size_t second = first == std::wstring::npos ? first : arg.find(L',', first + 1);
  if (second == std::wstring::npos) return false;
  text.X = _wtoi(arg.substr(0, first).c_str());
  text.Y = _wtoi(arg.substr(first + 1, second - first - 1).c_str());
  text.Value = arg.substr(second + 1);
  return true;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::wstring recordName;
  // Arguments are read in pairs, so an unknown option is skipped together with its value, and a
  // last option without a value is ignored.
  for (int i = 1; argv != nullptr && i + 1 < argc; i += 2) {
    const std::wstring option = argv[i];
    if (option == L"--record") {
      recordName = argv[i + 1];
    } else if (option == L"--text") {
      Text text;
      if (ParseText(argv[i + 1], text)) g_texts.push_back(text);
    }
  }
  if (argv != nullptr) LocalFree(argv);
  if (recordName.empty()) {
    // Static because the record, at 65536 messages of 24 bytes, takes about 1.5 MB, more than a
    // default 1 MB stack holds.
    static Record own{};
    g_record = &own;
  } else {
    HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, recordName.c_str());
    if (mapping == nullptr) return 3;
    g_record = static_cast<Record*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Record)));
    if (g_record == nullptr) return 4;
  }

  static OwnMemory memory;
  // The scene is complete before the window exists and before Ready is set. Any exception becomes
  // exit code 5, which the starting test reports.
  try {
    LayOutScene(memory, *g_record);
  } catch (...) {
    return 5;
  }

  // A negative height asks for a character height of 40 pixels rather than a line cell of that
  // height.
  g_font = CreateFontW(-40, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, L"Noto Sans CJK SC");

  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  windowClass.lpszClassName = L"UnrealWindow";
  if (RegisterClassW(&windowClass) == 0) return 6;

  const DWORD style = WS_OVERLAPPEDWINDOW;
  RECT rect{0, 0, zelvo::standin::kClientWidth, zelvo::standin::kClientHeight};
  // Grows the rectangle by the frame so that the client area, not the window, gets the wanted
  // size. With 8-pixel borders and a 31-pixel top, it becomes {-8, -31, 1288, 728}, a window of
  // 1296 x 759.
  AdjustWindowRectEx(&rect, style, FALSE, 0);
  HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"EM-Win64-Shipping", style, 60, 40, rect.right - rect.left,
                                rect.bottom - rect.top, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 7;
  ShowWindow(window, SW_SHOWNORMAL);
  // Paints at once instead of waiting for the message loop, so the texts are drawn before Ready is
  // set.
  UpdateWindow(window);

  g_record->ProcessId = GetCurrentProcessId();
  g_record->Window = reinterpret_cast<std::uint64_t>(window);
  MemoryBarrier();
  // Must come last: the starter uses Window as soon as it sees Ready, so everything else in the
  // record has to be written before it.
  InterlockedExchange(reinterpret_cast<volatile LONG*>(&g_record->Ready), 1);

  MSG message;
  // GetMessageW returns 0 for WM_QUIT and -1 on error, and both end the loop. Keys are not
  // translated here, so a key press adds no character message of its own to the log.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    DispatchMessageW(&message);
  }
  if (g_font != nullptr) DeleteObject(g_font);
  return 0;
}
