#pragma once
// Physical processor cores, for sizing the model runs' thread pools: the tool shares the
// machine with the game, and more busy threads than cores only makes both slower.

#include <filesystem>
#include <istream>
#include <vector>

namespace zelvo {

// Physical cores among the CPUs this process may run on; hardware_concurrency() when they
// cannot be counted, and at least 1.
int PhysicalCoreCount();

// The intra-op thread count for a requested count: at most half the physical cores (at
// least 1). The game keeps the rest, and beside a busy load a pass is faster this way than
// on every core. A request of 0 or less (the runtime's own choice) is passed on as it is.
int IntraOpThreadCount(int requested, int cores);
int IntraOpThreadCount(int requested);

namespace cpu_cores {

// Distinct cores of the given CPUs from a sysfs CPU folder (/sys/devices/system/cpu), by
// each CPU's topology/core_cpus_list (or thread_siblings_list); 0 when a CPU has neither.
int CountFromSysfs(const std::filesystem::path& cpuFolder, const std::vector<int>& cpus);

// Distinct (physical id, core id) pairs of the given processors in a /proc/cpuinfo text;
// an empty list means every processor. 0 when a listed processor has no core id.
int CountFromCpuinfo(std::istream& cpuinfo, const std::vector<int>& cpus);

}  // namespace cpu_cores
}  // namespace zelvo
