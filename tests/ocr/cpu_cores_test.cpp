// Counting physical cores from sysfs and /proc/cpuinfo, and the intra-op thread count.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ocr/pipeline/CpuCores.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;

// A sysfs CPU folder: cpu<N>/topology/<file> holding the given sibling list.
class SysfsTree {
 public:
  // The process id keeps parallel test runs apart. Within one process two trees would share the
  // folder, and destroying one would delete the other's files, so only one may live at a time.
  SysfsTree() : root_(fs::temp_directory_path() / ("zelvo_cpu_" + std::to_string(::getpid()))) {
    fs::remove_all(root_);
  }
  ~SysfsTree() { fs::remove_all(root_); }
  void Cpu(int cpu, const std::string& siblings, const char* file = "core_cpus_list") {
    const fs::path dir = root_ / ("cpu" + std::to_string(cpu)) / "topology";
    fs::create_directories(dir);
    // The stream is a temporary, closed at the end of the statement, so the list is on disk before
    // anyone reads it.
    std::ofstream(dir / file) << siblings << "\n";
  }
  const fs::path& Root() const { return root_; }

 private:
  fs::path root_;
};

TEST(CpuCores, SysfsCountsCoresNotTheirThreads) {
  SysfsTree tree;
  // Two cores with two threads each, numbered the way many machines number them.
  tree.Cpu(0, "0,2");
  tree.Cpu(1, "1,3");
  tree.Cpu(2, "0,2");
  tree.Cpu(3, "1,3", "thread_siblings_list");  // older kernels have only this file
  // CPUs 0 and 2 have the same sibling list and count as one core; 2 and 3 differ and give two.
  // CPU 4 has no folder, and one unreadable CPU makes the whole answer 0 instead of a partial
  // count.
  const struct {
    std::vector<int> cpus;
    int cores;
  } cases[] = {{{0, 1, 2, 3}, 2}, {{0, 2}, 1}, {{2, 3}, 2}, {{1}, 1}, {{0, 1, 2, 3, 4}, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(cpu_cores::CountFromSysfs(tree.Root(), c.cpus), c.cores) << ::testing::PrintToString(c.cpus);
}

TEST(CpuCores, CpuinfoCountsEachPackagesCores) {
  // Two packages whose cores share their core ids; four threads each on two cores.
  std::string text;
  // Numbering runs on across packages: processors 0 and 2 are core 0 of package 0, and 4 and 6 are
  // core 0 of package 1.
  int processor = 0;
  for (int package = 0; package < 2; ++package)
    for (int thread = 0; thread < 4; ++thread)
      text += "processor\t: " + std::to_string(processor++) + "\nmodel name\t: x: y\nphysical id\t: " +
              std::to_string(package) + "\ncore id\t\t: " + std::to_string(thread % 2) + "\nflags\t\t: fpu\n\n";
  // An empty CPU list means no filter, giving 4 cores. Processors 3 and 4 lie in different
  // packages and count as 2.
  const struct {
    std::vector<int> cpus;
    int cores;
  } cases[] = {{{}, 4}, {{0, 1, 2, 3}, 2}, {{0, 2}, 1}, {{3, 4}, 2}, {{7}, 1}};
  for (const auto& c : cases) {
    // Reading uses up the stream, so each case gets a new one.
    std::istringstream in(text);
    EXPECT_EQ(cpu_cores::CountFromCpuinfo(in, c.cpus), c.cores) << ::testing::PrintToString(c.cpus);
  }

  // Without core ids the answer is 0, meaning unknown, not the number of processors.
  std::istringstream noCoreIds("processor\t: 0\nBogoMIPS\t: 50.00\n\nprocessor\t: 1\nBogoMIPS\t: 50.00\n");
  EXPECT_EQ(cpu_cores::CountFromCpuinfo(noCoreIds, {}), 0);
  std::istringstream empty("");
  EXPECT_EQ(cpu_cores::CountFromCpuinfo(empty, {}), 0);
}

TEST(CpuCores, IntraOpThreadsTakeHalfThePhysicalCores) {
  // The result is min(requested, max(1, cores / 2)): 15 cores give 7, 33 give 16, and an unknown
  // count of 0 gives 1. A request for 0 stays 0.
  const struct {
    int requested, cores, used;
  } cases[] = {{16, 15, 7}, {16, 16, 8}, {16, 8, 4}, {16, 2, 1}, {16, 1, 1}, {16, 0, 1},
               {16, 64, 16}, {16, 32, 16}, {16, 33, 16}, {4, 15, 4}, {7, 15, 7}, {0, 8, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(IntraOpThreadCount(c.requested, c.cores), c.used) << c.requested << " on " << c.cores;

  const int cores = PhysicalCoreCount();
  EXPECT_GE(cores, 1);
  // The standard library may return 0 when it cannot tell, which would make the upper bound
  // meaningless.
  if (std::thread::hardware_concurrency() > 0) {
    EXPECT_LE(cores, static_cast<int>(std::thread::hardware_concurrency()));
  }
  EXPECT_EQ(IntraOpThreadCount(16), std::min(16, std::max(1, cores / 2)));
}

}  // namespace
}  // namespace zelvo
