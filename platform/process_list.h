#pragma once
// Processes of the local machine by executable name: id, main window and main module.
// On Windows this walks the system's process and module snapshots and the top-level
// windows; elsewhere it lists the simulated desktop's processes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"

namespace zelvo {

struct ModuleInfo {
  std::uint64_t Base = 0;  // address of the module's image in its process
  std::uint32_t Size = 0;  // size of the image in memory, bytes
};

struct ProcessInfo {
  std::uint32_t Id = 0;
  std::string Name;          // executable name without its extension
  HWND MainWindow = nullptr;  // first visible, unowned top-level window of the process; null if none
};

// Running processes whose executable name, without ".exe", equals `name` (ASCII letters
// compared case-insensitively), in the order the system lists them.
std::vector<ProcessInfo> GetProcessesByName(std::string_view name);

// Main module (the executable's image) of a process; nullopt when it cannot be had
// (process gone, access denied).
std::optional<ModuleInfo> GetMainModule(std::uint32_t processId);

// Main window of a process as in ProcessInfo::MainWindow; null if none.
HWND GetMainWindowHandle(std::uint32_t processId);

}  // namespace zelvo
