/*
 * Counts physical cores and derives a thread count from them. On Windows the system call lists the
 * cores; elsewhere the allowed CPUs are looked up in sysfs, then in /proc/cpuinfo. In these steps
 * 0 means "unknown" and sends the caller to the next source, with hardware_concurrency() as the
 * last. The result is computed once per process.
 */
#include "ocr/pipeline/CpuCores.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#ifdef _WIN32
#include "platform/win32.h"
#else
#include <sched.h>
#endif

namespace zelvo {
namespace cpu_cores {
namespace {

// An empty first line counts as a failure too, so the caller tries its other file.
bool ReadFirstLine(const std::filesystem::path& path, std::string& line) {
  std::ifstream in(path);
  return in && std::getline(in, line) && !line.empty();
}

std::string Trim(const std::string& s) {
  const size_t begin = s.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  const size_t end = s.find_last_not_of(" \t\r");
  return s.substr(begin, end - begin + 1);
}

}  // namespace

// CPUs on the same core report the same sibling list, so the number of distinct texts is the
// number of cores: if CPUs 0 and 4 both say "0,4", they add one entry.
int CountFromSysfs(const std::filesystem::path& cpuFolder, const std::vector<int>& cpus) {
  std::set<std::string> cores;
  for (const int cpu : cpus) {
    const std::filesystem::path topology = cpuFolder / ("cpu" + std::to_string(cpu)) / "topology";
    std::string siblings;
    if (!ReadFirstLine(topology / "core_cpus_list", siblings) && !ReadFirstLine(topology / "thread_siblings_list", siblings))
      return 0;
    cores.insert(Trim(siblings));
  }
  return static_cast<int>(cores.size());
}

int CountFromCpuinfo(std::istream& cpuinfo, const std::vector<int>& cpus) {
  std::set<std::pair<std::string, std::string>> cores;
  bool missing = false;
  int processor = -1;
  std::string package, core;
  bool haveCore = false;
  // Closes the current processor's record and resets the fields for the next one. Without an open
  // record it adds nothing, so calling it twice in a row does no harm.
  auto finish = [&] {
    if (processor >= 0 && (cpus.empty() || std::find(cpus.begin(), cpus.end(), processor) != cpus.end())) {
      if (haveCore)
        cores.emplace(package, core);
      else
        missing = true;
    }
    processor = -1;
    package.clear();
    core.clear();
    haveCore = false;
  };
  std::string line;
  while (std::getline(cpuinfo, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
      // A blank line ends a record; other lines without a colon are ignored.
      if (Trim(line).empty()) finish();
      continue;
    }
    const std::string key = Trim(line.substr(0, colon)), value = Trim(line.substr(colon + 1));
    if (key == "processor") {
      // Also closes the previous record here, in case no blank line stood between the two.
      finish();
      try {
        processor = std::stoi(value);
      } catch (const std::exception&) {
        // An unreadable number leaves no open record, so the fields that follow it are dropped.
        processor = -1;
      }
    } else if (key == "physical id") {
      package = value;
    } else if (key == "core id") {
      core = value;
      haveCore = true;
    }
  }
  // The text may end without a blank line, so the last record is closed here.
  finish();
  return missing ? 0 : static_cast<int>(cores.size());
}

}  // namespace cpu_cores

namespace {

#ifdef _WIN32

int CountCores() {
  DWORD length = 0;
  // The first call has no buffer and serves only to learn the length needed.
  GetLogicalProcessorInformationEx(RelationProcessorCore, nullptr, &length);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || length == 0) return 0;
  std::vector<unsigned char> buffer(length);
  if (!GetLogicalProcessorInformationEx(
          RelationProcessorCore, reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data()), &length))
    return 0;
  // On a machine with one processor group, only the cores the process may run on count.
  DWORD_PTR processMask = 0, systemMask = 0;
  const bool masked = GetActiveProcessorGroupCount() == 1 &&
                      GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) && processMask != 0;
  int cores = 0;
  for (DWORD offset = 0; offset < length;) {
    const auto* info = reinterpret_cast<const SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data() + offset);
    // Records vary in length and each gives its own; a length of 0 would keep the loop on the same
    // record forever.
    if (info->Size == 0) break;
    if (info->Relationship == RelationProcessorCore &&
        (!masked || (info->Processor.GroupMask[0].Mask & processMask) != 0))
      ++cores;
    offset += info->Size;
  }
  return cores;
}

#else

// The CPUs this process may run on; empty when the kernel does not say.
std::vector<int> AllowedCpus() {
  // The kernel answers EINVAL when the set is smaller than its own CPU mask, so the size doubles
  // from 1024 up to 65536. Other errors end the search.
  for (int count = 1024; count <= (1 << 16); count *= 2) {
    cpu_set_t* set = CPU_ALLOC(count);
    if (set == nullptr) return {};
    const size_t size = CPU_ALLOC_SIZE(count);
    CPU_ZERO_S(size, set);
    if (sched_getaffinity(0, size, set) == 0) {
      std::vector<int> cpus;
      for (int cpu = 0; cpu < count; ++cpu)
        if (CPU_ISSET_S(cpu, size, set)) cpus.push_back(cpu);
      CPU_FREE(set);
      return cpus;
    }
    // Saved first, because freeing the set may change errno.
    const int error = errno;
    CPU_FREE(set);
    if (error != EINVAL) return {};
  }
  return {};
}

int CountCores() {
  const std::vector<int> cpus = AllowedCpus();
  if (!cpus.empty()) {
    if (const int cores = cpu_cores::CountFromSysfs("/sys/devices/system/cpu", cpus); cores > 0) return cores;
  }
  std::ifstream cpuinfo("/proc/cpuinfo");
  return cpuinfo ? cpu_cores::CountFromCpuinfo(cpuinfo, cpus) : 0;
}

#endif

}  // namespace

int PhysicalCoreCount() {
  // Counted once, so later changes to the process's affinity are not seen. hardware_concurrency()
  // may return 0, hence the lower bound of 1.
  static const int count = [] {
    const int cores = CountCores();
    if (cores > 0) return cores;
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  }();
  return count;
}

// With 16 requested, 8 cores give 4 threads, while 1 core gives 1 / 2 = 0, which is raised to 1.
int IntraOpThreadCount(int requested, int cores) {
  if (requested <= 0) return requested;
  return std::min(requested, std::max(1, cores / 2));
}

int IntraOpThreadCount(int requested) { return IntraOpThreadCount(requested, PhysicalCoreCount()); }

}  // namespace zelvo
