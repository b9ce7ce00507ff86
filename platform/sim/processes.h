#pragma once
// The simulated desktop's processes: a name, an id, a main window, a main module and a
// sparse memory image that ReadProcessMemory reads. Tests and the simulated game create
// processes, map and write their memory, and switch calls into failing. Thread-safe.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/process_list.h"
#include "platform/win32.h"

namespace zelvo::sim {

// A sparse address space: mapped regions are contiguous byte vectors, found by address in a
// sorted map. Mapping is byte-granular; a read succeeds only where every byte is mapped
// (neighbouring regions count as one).
class MemoryImage {
 public:
  MemoryImage() = default;
  MemoryImage(const MemoryImage&) = delete;
  MemoryImage& operator=(const MemoryImage&) = delete;

  // Maps [address, address + size) zero-filled; bytes already mapped there keep their value.
  // Returns false (and maps nothing) when the range wraps around the address space.
  bool Map(std::uint64_t address, std::uint64_t size);
  // Unmaps [address, address + size), splitting regions as needed.
  void Unmap(std::uint64_t address, std::uint64_t size);
  // Writes bytes; false (and nothing written) unless the whole range is mapped.
  bool Write(std::uint64_t address, const void* data, std::size_t size);
  template <typename T>
  bool WriteValue(std::uint64_t address, const T& value) {
    return Write(address, &value, sizeof(T));
  }
  // Fills a mapped range with one byte value; false unless wholly mapped.
  bool Fill(std::uint64_t address, std::uint8_t value, std::size_t size);
  // Copies the readable leading bytes of the range into `out`; returns how many.
  std::size_t Read(std::uint64_t address, void* out, std::size_t size) const;
  template <typename T>
  T ReadValue(std::uint64_t address) const {
    T value{};
    Read(address, &value, sizeof(T));
    return value;
  }
  bool IsMapped(std::uint64_t address, std::uint64_t size) const;
  std::uint64_t MappedBytes() const;
  std::size_t RegionCount() const;
  void Clear();

 private:
  using RegionMap = std::map<std::uint64_t, std::vector<std::uint8_t>>;
  // Region holding `address`, or end().
  RegionMap::const_iterator FindLocked(std::uint64_t address) const;
  // Number of contiguous mapped bytes from `address`, at most `size`.
  std::uint64_t MappedRunLocked(std::uint64_t address, std::uint64_t size) const;

  mutable std::shared_mutex mutex_;
  RegionMap regions_;
};

struct ProcessOptions {
  std::string Name;  // executable name without ".exe"
  HWND MainWindow = nullptr;
  std::uint64_t ModuleBase = 0x7FF612340000ull;
  std::uint32_t ModuleSize = 0x10000;
  bool HasMainModule = true;
  bool MapModule = true;  // map the module's image zero-filled
};

class Process {
 public:
  explicit Process(std::uint32_t id, const ProcessOptions& options);
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  std::uint32_t Id() const { return id_; }
  std::string Name() const;
  HWND MainWindow() const;
  void SetMainWindow(HWND window);
  // Null when the process has no main module to report.
  std::optional<ModuleInfo> MainModule() const;
  void SetMainModule(std::optional<ModuleInfo> module);
  MemoryImage& Memory() { return memory_; }
  const MemoryImage& Memory() const { return memory_; }
  bool HasExited() const { return exited_.load(); }
  // ReadProcessMemory calls made on handles to this process, failed ones included.
  std::uint64_t ReadCalls() const { return readCalls_.load(); }

  // Used by the simulated kernel32.
  void MarkExited() { exited_.store(true); }
  void CountRead() { readCalls_.fetch_add(1, std::memory_order_relaxed); }

 private:

  const std::uint32_t id_;
  mutable std::mutex mutex_;
  std::string name_;
  HWND mainWindow_;
  std::optional<ModuleInfo> mainModule_;
  MemoryImage memory_;
  std::atomic<bool> exited_{false};
  std::atomic<std::uint64_t> readCalls_{0};
};

// Starts a process; ids grow from 1000 in steps of 4 in the order processes are started.
std::shared_ptr<Process> StartProcess(const ProcessOptions& options);
// The process leaves the process list; open handles to it stay valid but reads fail.
void EndProcess(std::uint32_t id);
std::shared_ptr<Process> FindProcess(std::uint32_t id);
// Running processes in the order they were started.
std::vector<std::shared_ptr<Process>> ListProcesses();

// Switches that make calls fail.
enum class KernelFault {
  OpenProcess,        // OpenProcess returns null (ERROR_ACCESS_DENIED)
  ReadProcessMemory,  // every read fails (ERROR_PARTIAL_COPY, nothing copied)
  MainModule,         // no process reports a main module
  ProcessList,        // the process list is empty
};
void SetFault(KernelFault fault, bool on);
bool FaultOn(KernelFault fault);
// Runs `hook` with the address and size asked for before each ReadProcessMemory is answered
// (on the caller's thread, outside the kernel's lock), until another is set; an empty one
// removes it. A hook that throws makes the read throw: for example a reader that fails
// part-way through.
void SetReadHook(std::function<void(std::uint64_t address, std::size_t size)> hook);

// ReadProcessMemory calls since the last reset, failed ones included.
std::uint64_t ReadProcessMemoryCalls();
// Process handles opened and not yet closed.
std::size_t OpenHandleCount();

// Tests: ends every process, forgets every handle and fault, restarts the ids and counters.
void ResetProcesses();

}  // namespace zelvo::sim
