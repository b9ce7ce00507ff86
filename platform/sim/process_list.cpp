/*
 * Looks up simulated processes by name or id through the sim process table and hands back their
 * details; an unknown name or id yields an empty list, nullopt or null.
 */
#include "platform/process_list.h"

#include "platform/sim/processes.h"

namespace zelvo {

namespace {

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::vector<ProcessInfo> GetProcessesByName(std::string_view name) {
  std::vector<ProcessInfo> result;
  for (const auto& process : sim::ListProcesses()) {
    std::string processName = process->Name();
    if (!SameNameIgnoringCase(processName, name)) continue;
    result.push_back(ProcessInfo{process->Id(), processName, process->MainWindow()});
  }
  return result;
}

std::optional<ModuleInfo> GetMainModule(std::uint32_t processId) {
  if (sim::FaultOn(sim::KernelFault::MainModule)) return std::nullopt;
  auto process = sim::FindProcess(processId);
  // The shared_ptr can outlive the table entry, so a process that ended after FindProcess returned
  // is turned away by its exit flag.
  if (!process || process->HasExited()) return std::nullopt;
  return process->MainModule();
}

HWND GetMainWindowHandle(std::uint32_t processId) {
  auto process = sim::FindProcess(processId);
  return process ? process->MainWindow() : nullptr;
}

}  // namespace zelvo
