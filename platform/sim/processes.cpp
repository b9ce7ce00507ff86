#include "platform/sim/processes.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace zelvo::sim {

// ---- MemoryImage ----

namespace {

// End of [address, address + size) clamped to the top of the address space; the flag tells
// whether the range fit.
std::uint64_t RangeEnd(std::uint64_t address, std::uint64_t size, bool* fits) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // Comparing with max - address avoids the overflow that address + size could hit. At address max
  // - 16, a size of 16 fits and ends at max; 17 doesn't fit.
  if (size > max - address) {
    *fits = false;
    return max;
  }
  *fits = true;
  return address + size;
}

}  // namespace

// Regions don't overlap, so only the last one starting at or before address can hold it. With 0x20
// bytes at 0x1000, address 0x101F is found and 0x1020 is not. The caller holds mutex_.
MemoryImage::RegionMap::const_iterator MemoryImage::FindLocked(std::uint64_t address) const {
  auto it = regions_.upper_bound(address);
  if (it == regions_.begin()) return regions_.end();
  --it;
  if (address - it->first < it->second.size()) return it;
  return regions_.end();
}

// Steps from region to region, since regions that merely touch are stored apart. With 0x10 bytes
// mapped at 0x1000 and again at 0x1010, a run of 0x30 from 0x1008 adds 8, then 0x10, and stops at
// the gap with 0x18.
std::uint64_t MemoryImage::MappedRunLocked(std::uint64_t address, std::uint64_t size) const {
  std::uint64_t done = 0;
  while (done < size) {
    auto it = FindLocked(address + done);
    if (it == regions_.end()) break;
    const std::uint64_t inRegion = it->second.size() - (address + done - it->first);
    done += std::min(inRegion, size - done);
    if (address + done == 0) break;  // wrapped around the top
  }
  return done;
}

bool MemoryImage::Map(std::uint64_t address, std::uint64_t size) {
  if (size == 0) return true;
  bool fits = false;
  std::uint64_t end = RangeEnd(address, size, &fits);
  if (!fits) return false;
  std::unique_lock lock(mutex_);
  // Regions overlapping the new range are merged into it with their bytes.
  std::uint64_t newStart = address;
  std::uint64_t newEnd = end;
  auto first = regions_.upper_bound(address);
  if (first != regions_.begin()) {
    auto prev = std::prev(first);
    if (prev->first + prev->second.size() > address) first = prev;
  }
  auto last = first;
  while (last != regions_.end() && last->first < end) {
    newStart = std::min(newStart, last->first);
    newEnd = std::max<std::uint64_t>(newEnd, last->first + last->second.size());
    ++last;
  }
  if (first == last) {
    regions_.emplace(address, std::vector<std::uint8_t>(size, 0));
    return true;
  }
  if (first->first == newStart && first->first + first->second.size() == newEnd && std::next(first) == last) {
    return true;  // already wholly mapped by one region
  }
  // The merged block covers the overlapped regions and the gaps between them, which stay zero.
  // Mapping 0x20 bytes at 0x1008 over 0x10 bytes at 0x1000 leaves one region at 0x1000 of 0x28
  // bytes.
  std::vector<std::uint8_t> merged(newEnd - newStart, 0);
  for (auto it = first; it != last; ++it) {
    std::memcpy(merged.data() + (it->first - newStart), it->second.data(), it->second.size());
  }
  regions_.erase(first, last);
  regions_.emplace(newStart, std::move(merged));
  return true;
}

void MemoryImage::Unmap(std::uint64_t address, std::uint64_t size) {
  if (size == 0) return;
  bool fits = false;
  const std::uint64_t end = RangeEnd(address, size, &fits);
  std::unique_lock lock(mutex_);
  auto it = regions_.upper_bound(address);
  if (it != regions_.begin()) {
    auto prev = std::prev(it);
    if (prev->first + prev->second.size() > address) it = prev;
  }
  // Surviving pieces are copied out before their region is erased and inserted after the loop.
  // Unmapping 0x10 bytes at 0x1010 from a region spanning 0x1000 to 0x1040 keeps 0x1000 to 0x1010
  // and 0x1020 to 0x1040.
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> keep;
  while (it != regions_.end() && it->first < end) {
    const std::uint64_t rStart = it->first;
    const std::uint64_t rEnd = rStart + it->second.size();
    const std::vector<std::uint8_t>& bytes = it->second;
    if (rStart < address) {
      keep.emplace_back(rStart, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + (address - rStart)));
    }
    if (rEnd > end) {
      keep.emplace_back(end, std::vector<std::uint8_t>(bytes.begin() + (end - rStart), bytes.end()));
    }
    it = regions_.erase(it);
  }
  for (auto& [start, bytes] : keep) regions_.emplace(start, std::move(bytes));
}

bool MemoryImage::Write(std::uint64_t address, const void* data, std::size_t size) {
  if (size == 0) return true;
  std::unique_lock lock(mutex_);
  // Checking the whole run first makes the write all or nothing, and means FindLocked can't return
  // end() in the loop. Both happen under one exclusive lock, so the mapping can't change in
  // between.
  if (MappedRunLocked(address, size) < size) return false;
  const auto* src = static_cast<const std::uint8_t*>(data);
  std::uint64_t done = 0;
  while (done < size) {
    auto it = regions_.find(FindLocked(address + done)->first);
    const std::uint64_t offset = address + done - it->first;
    const std::uint64_t n = std::min<std::uint64_t>(it->second.size() - offset, size - done);
    std::memcpy(it->second.data() + offset, src + done, n);
    done += n;
  }
  return true;
}

bool MemoryImage::Fill(std::uint64_t address, std::uint8_t value, std::size_t size) {
  if (size == 0) return true;
  std::unique_lock lock(mutex_);
  if (MappedRunLocked(address, size) < size) return false;
  std::uint64_t done = 0;
  while (done < size) {
    auto it = regions_.find(FindLocked(address + done)->first);
    const std::uint64_t offset = address + done - it->first;
    const std::uint64_t n = std::min<std::uint64_t>(it->second.size() - offset, size - done);
    std::memset(it->second.data() + offset, value, n);
    done += n;
  }
  return true;
}

// Unlike Write, this doesn't check the run first: it copies region by region until a gap, and the
// rest of out is left as it was. The shared lock lets several reads run at once.
std::size_t MemoryImage::Read(std::uint64_t address, void* out, std::size_t size) const {
  std::shared_lock lock(mutex_);
  auto* dst = static_cast<std::uint8_t*>(out);
  std::uint64_t done = 0;
  while (done < size) {
    auto it = FindLocked(address + done);
    if (it == regions_.end()) break;
    const std::uint64_t offset = address + done - it->first;
    const std::uint64_t n = std::min<std::uint64_t>(it->second.size() - offset, size - done);
    std::memcpy(dst + done, it->second.data() + offset, n);
    done += n;
    if (address + done == 0) break;
  }
  return static_cast<std::size_t>(done);
}

bool MemoryImage::IsMapped(std::uint64_t address, std::uint64_t size) const {
  std::shared_lock lock(mutex_);
  return MappedRunLocked(address, size) == size;
}

std::uint64_t MemoryImage::MappedBytes() const {
  std::shared_lock lock(mutex_);
  std::uint64_t total = 0;
  for (const auto& [start, bytes] : regions_) total += bytes.size();
  return total;
}

std::size_t MemoryImage::RegionCount() const {
  std::shared_lock lock(mutex_);
  return regions_.size();
}

void MemoryImage::Clear() {
  std::unique_lock lock(mutex_);
  regions_.clear();
}

// ---- Process ----

Process::Process(std::uint32_t id, const ProcessOptions& options)
    : id_(id), name_(options.Name), mainWindow_(options.MainWindow) {
  // Reporting a module and mapping its bytes are independent options: the image can be readable at
  // ModuleBase while MainModule returns nullopt, and the other way round.
  if (options.HasMainModule) mainModule_ = ModuleInfo{options.ModuleBase, options.ModuleSize};
  if (options.MapModule && options.ModuleSize > 0) memory_.Map(options.ModuleBase, options.ModuleSize);
}

std::string Process::Name() const {
  std::lock_guard lock(mutex_);
  return name_;
}

HWND Process::MainWindow() const {
  std::lock_guard lock(mutex_);
  return mainWindow_;
}

void Process::SetMainWindow(HWND window) {
  std::lock_guard lock(mutex_);
  mainWindow_ = window;
}

std::optional<ModuleInfo> Process::MainModule() const {
  std::lock_guard lock(mutex_);
  return mainModule_;
}

void Process::SetMainModule(std::optional<ModuleInfo> module) {
  std::lock_guard lock(mutex_);
  mainModule_ = module;
}

// ---- The process table and its handles ----

namespace {

// The shared_ptr keeps an ended process alive while a handle to it is open. The access mask is
// stored as requested and tested only when reading.
struct HandleEntry {
  std::shared_ptr<Process> process;
  DWORD access = 0;
};

struct Kernel {
  std::mutex mutex;
  std::vector<std::shared_ptr<Process>> processes;
  std::map<std::uintptr_t, HandleEntry> handles;
  std::uint32_t nextId = 1000;
  std::uintptr_t nextHandle = 0x1000;
  std::atomic<bool> faults[4] = {false, false, false, false};
  std::atomic<std::uint64_t> readCalls{0};
  std::shared_ptr<const std::function<void(std::uint64_t, std::size_t)>> readHook;
};

Kernel& K() {
  static Kernel kernel;
  return kernel;
}

thread_local DWORD tLastError = 0;

}  // namespace

std::shared_ptr<Process> StartProcess(const ProcessOptions& options) {
  Kernel& k = K();
  std::lock_guard lock(k.mutex);
  auto process = std::make_shared<Process>(k.nextId, options);
  k.nextId += 4;
  k.processes.push_back(process);
  return process;
}

void EndProcess(std::uint32_t id) {
  Kernel& k = K();
  std::lock_guard lock(k.mutex);
  auto it = std::find_if(k.processes.begin(), k.processes.end(), [id](const auto& p) { return p->Id() == id; });
  if (it == k.processes.end()) return;
  (*it)->MarkExited();
  // Erasing drops only the table's reference; whoever still holds the process learns of its end
  // from the exit flag set just before.
  k.processes.erase(it);
}

std::shared_ptr<Process> FindProcess(std::uint32_t id) {
  Kernel& k = K();
  std::lock_guard lock(k.mutex);
  for (const auto& p : k.processes) {
    if (p->Id() == id) return p;
  }
  return nullptr;
}

std::vector<std::shared_ptr<Process>> ListProcesses() {
  Kernel& k = K();
  if (k.faults[static_cast<int>(KernelFault::ProcessList)].load()) return {};
  std::lock_guard lock(k.mutex);
  return k.processes;
}

void SetFault(KernelFault fault, bool on) { K().faults[static_cast<int>(fault)].store(on); }

bool FaultOn(KernelFault fault) { return K().faults[static_cast<int>(fault)].load(); }

void SetReadHook(std::function<void(std::uint64_t address, std::size_t size)> hook) {
  Kernel& k = K();
  std::lock_guard lock(k.mutex);
  k.readHook = hook ? std::make_shared<const std::function<void(std::uint64_t, std::size_t)>>(std::move(hook)) : nullptr;
}

std::uint64_t ReadProcessMemoryCalls() { return K().readCalls.load(); }

std::size_t OpenHandleCount() {
  Kernel& k = K();
  std::lock_guard lock(k.mutex);
  return k.handles.size();
}

void ResetProcesses() {
  Kernel& k = K();
  std::lock_guard lock(k.mutex);
  for (auto& p : k.processes) p->MarkExited();
  k.processes.clear();
  k.handles.clear();
  k.nextId = 1000;
  k.nextHandle = 0x1000;
  for (auto& f : k.faults) f.store(false);
  k.readCalls.store(0);
  k.readHook = nullptr;
}

}  // namespace zelvo::sim

// ---- kernel32 ----

using zelvo::sim::K;
using zelvo::sim::KernelFault;
using zelvo::sim::tLastError;

// Each successful call issues a new handle, 0x1000, then 0x1004 and so on, even for the same
// process, and each needs its own CloseHandle.
HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL /*bInheritHandle*/, DWORD dwProcessId) {
  auto& k = K();
  if (k.faults[static_cast<int>(KernelFault::OpenProcess)].load()) {
    tLastError = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  std::lock_guard lock(k.mutex);
  for (const auto& p : k.processes) {
    if (p->Id() == dwProcessId && !p->HasExited()) {
      const std::uintptr_t value = k.nextHandle;
      k.nextHandle += 4;
      k.handles[value] = {p, dwDesiredAccess};
      tLastError = ERROR_SUCCESS;
      return reinterpret_cast<HANDLE>(value);
    }
  }
  tLastError = ERROR_INVALID_PARAMETER;
  return nullptr;
}

BOOL WINAPI ReadProcessMemory(HANDLE hProcess, LPCVOID lpBaseAddress, LPVOID lpBuffer, SIZE_T nSize,
                              SIZE_T* lpNumberOfBytesRead) {
  auto& k = K();
  k.readCalls.fetch_add(1, std::memory_order_relaxed);
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = 0;
  std::shared_ptr<zelvo::sim::Process> process;
  DWORD access = 0;
  std::shared_ptr<const std::function<void(std::uint64_t, std::size_t)>> hook;
  {
    std::lock_guard lock(k.mutex);
    auto it = k.handles.find(reinterpret_cast<std::uintptr_t>(hProcess));
    if (it != k.handles.end()) {
      process = it->second.process;
      access = it->second.access;
    }
    hook = k.readHook;
  }
  if (hook) (*hook)(reinterpret_cast<std::uint64_t>(lpBaseAddress), nSize);
  if (!process) {
    tLastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  process->CountRead();
  if ((access & PROCESS_VM_READ) == 0) {
    tLastError = ERROR_ACCESS_DENIED;
    return FALSE;
  }
  if (nSize == 0) {
    tLastError = ERROR_SUCCESS;
    return TRUE;
  }
  if (lpBuffer == nullptr) {
    tLastError = ERROR_NOACCESS;
    return FALSE;
  }
  if (process->HasExited() || k.faults[static_cast<int>(KernelFault::ReadProcessMemory)].load()) {
    tLastError = ERROR_PARTIAL_COPY;
    return FALSE;
  }
  const std::size_t got =
      process->Memory().Read(reinterpret_cast<std::uint64_t>(lpBaseAddress), lpBuffer, nSize);
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = got;
  if (got < nSize) {
    tLastError = ERROR_PARTIAL_COPY;
    return FALSE;
  }
  tLastError = ERROR_SUCCESS;
  return TRUE;
}

BOOL WINAPI CloseHandle(HANDLE hObject) {
  auto& k = K();
  std::lock_guard lock(k.mutex);
  // Success leaves the last error as it was; closing a handle a second time fails because its
  // entry is gone.
  if (k.handles.erase(reinterpret_cast<std::uintptr_t>(hObject)) == 0) {
    tLastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  return TRUE;
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
  // Only the null name, meaning the calling program, is answered. The result must stay non-null,
  // since SetWindowsHookExW rejects a null module.
  if (lpModuleName == nullptr) return reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(0x140000000ull));
  tLastError = ERROR_MOD_NOT_FOUND;
  return nullptr;
}

DWORD WINAPI GetLastError() { return tLastError; }

void WINAPI SetLastError(DWORD dwErrCode) { tLastError = dwErrCode; }

DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }
