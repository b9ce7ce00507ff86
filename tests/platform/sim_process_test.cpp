// The simulated processes: sparse memory, handles, reads that fail like the system's, the
// process list and the fault switches.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/process_list.h"
#include "platform/sim/processes.h"

namespace zelvo::sim {
namespace {

// The process table, open handles, fault switches and call counters outlive a single test, so they
// are cleared on both sides of it. Without that, the exact handle and call counts checked below
// would depend on which tests ran before.
class SimProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetProcesses(); }
  void TearDown() override { ResetProcesses(); }

  // The module range given here is mapped in the new process, so tests can read at the default
  // base 0x140000000 without calling Map. The shared pointer keeps the object usable after
  // EndProcess, which lets a test still ask for its id.
  static std::shared_ptr<Process> Start(const std::string& name, std::uint64_t base = 0x140000000ull,
                                        std::uint32_t size = 0x10000) {
    ProcessOptions options;
    options.Name = name;
    options.ModuleBase = base;
    options.ModuleSize = size;
    // An arbitrary number that is merely compared with what the process list returns. The cast
    // goes through uintptr_t so that the integer has the width of a pointer.
    options.MainWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x2002));
    return StartProcess(options);
  }
};

TEST_F(SimProcessTest, MemoryImageMapsMergesAndSplitsRegions) {
  MemoryImage image;
  ASSERT_TRUE(image.Map(0x1000, 0x100));
  ASSERT_TRUE(image.WriteValue<std::uint32_t>(0x1010, 0xAABBCCDD));
  // Overlapping map keeps the bytes and merges.
  ASSERT_TRUE(image.Map(0x1080, 0x100));
  // The two maps cover 0x1000-0x10FF and 0x1080-0x117F. Their union is 0x180 bytes; counting the
  // shared 0x80 bytes twice would give 0x200.
  EXPECT_EQ(image.RegionCount(), 1u);
  EXPECT_EQ(image.MappedBytes(), 0x180u);
  EXPECT_EQ(image.ReadValue<std::uint32_t>(0x1010), 0xAABBCCDDu);
  // Unmapping the middle splits it.
  image.Unmap(0x1040, 0x40);
  // Removing 0x1040-0x107F leaves 0x1000-0x103F and 0x1080-0x117F. IsMapped wants the whole range,
  // so 0x80 bytes from 0x1000 no longer pass while 0x40 bytes do.
  EXPECT_EQ(image.RegionCount(), 2u);
  EXPECT_FALSE(image.IsMapped(0x1000, 0x80));
  EXPECT_TRUE(image.IsMapped(0x1000, 0x40));
  EXPECT_TRUE(image.IsMapped(0x1080, 0x100));
  EXPECT_EQ(image.ReadValue<std::uint32_t>(0x1010), 0xAABBCCDDu);
  // Writes into unmapped space are refused whole.
  std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The eight bytes run from 0x103C to 0x1043, so four would fit and four fall into the hole. The
  // zero read back next proves that not even the fitting half was stored.
  EXPECT_FALSE(image.Write(0x103C, bytes, 8));
  EXPECT_EQ(image.ReadValue<std::uint32_t>(0x103C), 0u);
  // Neighbouring regions read as one.
  ASSERT_TRUE(image.Map(0x1040, 0x40));
  std::uint8_t out[0x180];
  // The refilled hole touches both neighbours, so one read can run from 0x1000 to 0x117F without
  // meeting a gap.
  EXPECT_EQ(image.Read(0x1000, out, sizeof(out)), sizeof(out));
  // The top of the address space does not wrap.
  EXPECT_FALSE(image.Map(0xFFFFFFFFFFFFFFF0ull, 0x20));
  ASSERT_TRUE(image.Map(0xFFFFFFFFFFFFFFE0ull, 0x10));
  // Memory at address 0 is the bait: a read that wrapped past the top would find these bytes and
  // count them.
  ASSERT_TRUE(image.Map(0, 0x10));
  // The top region ends at ...EF, so a read from ...E8 gets 8 bytes and stops at the gap. The next
  // read starts inside the gap and gets none, although its wrapped tail would be mapped.
  EXPECT_EQ(image.Read(0xFFFFFFFFFFFFFFE8ull, out, 0x10), 8u);
  EXPECT_EQ(image.Read(0xFFFFFFFFFFFFFFFCull, out, 0x10), 0u);
}

TEST_F(SimProcessTest, ReadProcessMemoryFailsOnAnyUnmappedByteWithPartialCopy) {
  auto process = Start("Game");
  process->Memory().Map(0x200000, 0x1000);
  // The value fills the last eight bytes of the mapping 0x200000-0x200FFF, so a read that is any
  // longer runs off its end.
  process->Memory().WriteValue<std::uint64_t>(0x200FF8, 0x1122334455667788ull);
  HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process->Id());
  ASSERT_NE(h, nullptr);

  std::uint64_t value = 0;
  // No read here can yield 99, so a changed count shows that the call itself wrote it, on failure
  // as well as on success.
  SIZE_T read = 99;
  EXPECT_TRUE(ReadProcessMemory(h, reinterpret_cast<LPCVOID>(0x200FF8ull), &value, 8, &read));
  EXPECT_EQ(read, 8u);
  EXPECT_EQ(value, 0x1122334455667788ull);

  // Straddles the end of the mapping: fails, the readable leading bytes are counted.
  std::uint8_t buffer[16] = {};
  read = 99;
  EXPECT_FALSE(ReadProcessMemory(h, reinterpret_cast<LPCVOID>(0x200FF8ull), buffer, 16, &read));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PARTIAL_COPY));
  EXPECT_EQ(read, 8u);

  read = 99;
  EXPECT_FALSE(ReadProcessMemory(h, reinterpret_cast<LPCVOID>(0x10ull), buffer, 4, &read));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PARTIAL_COPY));
  EXPECT_EQ(read, 0u);

  // A null count pointer is allowed.
  EXPECT_TRUE(ReadProcessMemory(h, reinterpret_cast<LPCVOID>(0x200000ull), buffer, 4, nullptr));
  // Two reads succeeded and two failed. Both the per-process and the global counter include the
  // failed ones.
  EXPECT_EQ(process->ReadCalls(), 4u);
  EXPECT_EQ(ReadProcessMemoryCalls(), 4u);
  EXPECT_TRUE(CloseHandle(h));
}

TEST_F(SimProcessTest, HandlesCheckAccessAndCloseOnce) {
  auto process = Start("Game");
  std::uint32_t v = 0;
  EXPECT_EQ(OpenProcess(PROCESS_VM_READ, FALSE, 4242), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  HANDLE query = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, process->Id());
  ASSERT_NE(query, nullptr);
  // The address is mapped, so the missing PROCESS_VM_READ right is what makes this read fail.
  EXPECT_FALSE(ReadProcessMemory(query, reinterpret_cast<LPCVOID>(0x140000000ull), &v, 4, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  HANDLE read = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process->Id());
  ASSERT_NE(read, nullptr);
  EXPECT_NE(read, query);
  EXPECT_EQ(OpenHandleCount(), 2u);
  EXPECT_TRUE(CloseHandle(query));
  EXPECT_FALSE(CloseHandle(query));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // A closed handle must report an invalid handle, not the missing read right it also had while
  // open.
  EXPECT_FALSE(ReadProcessMemory(query, reinterpret_cast<LPCVOID>(0x140000000ull), &v, 4, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // After the process ends its handle stays open but reads fail.
  EndProcess(process->Id());
  EXPECT_FALSE(ReadProcessMemory(read, reinterpret_cast<LPCVOID>(0x140000000ull), &v, 4, nullptr));
  EXPECT_EQ(OpenProcess(PROCESS_VM_READ, FALSE, process->Id()), nullptr);
  EXPECT_TRUE(CloseHandle(read));
  // Two handles were open and two closes succeeded. The refused second close of the query handle
  // must not have lowered the count as well.
  EXPECT_EQ(OpenHandleCount(), 0u);
}

TEST_F(SimProcessTest, ProcessListFindsByNameIgnoringCaseInStartOrder) {
  auto first = Start("EM-Win64-Shipping", 0x7FF600000000ull, 0x20000);
  Start("explorer");
  auto second = Start("em-win64-shipping");
  // The search spelling matches the first process exactly and the second one by ignoring case. The
  // name must match whole and carries no ".exe", as the two empty results below show.
  const auto found = GetProcessesByName("EM-Win64-Shipping");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Id, first->Id());
  EXPECT_EQ(found[1].Id, second->Id());
  EXPECT_EQ(found[0].MainWindow, reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x2002)));
  EXPECT_TRUE(GetProcessesByName("EM-Win64-Shipping.exe").empty());
  EXPECT_TRUE(GetProcessesByName("EM-Win64").empty());

  // The first process has its own base and size, so an answer taken from the other one would be
  // noticed.
  auto module = GetMainModule(first->Id());
  ASSERT_TRUE(module.has_value());
  EXPECT_EQ(module->Base, 0x7FF600000000ull);
  EXPECT_EQ(module->Size, 0x20000u);
  EXPECT_TRUE(first->Memory().IsMapped(0x7FF600000000ull, 0x20000));
  EXPECT_EQ(GetMainWindowHandle(first->Id()), first->MainWindow());
  EXPECT_FALSE(GetMainModule(12345).has_value());
}

TEST_F(SimProcessTest, FaultSwitchesMakeCallsFailAndResetClearsThem) {
  auto process = Start("Game");
  // Each of the first three switches is turned off again before the next call that must work, so a
  // failure can be put down to one switch.
  SetFault(KernelFault::ProcessList, true);
  EXPECT_TRUE(GetProcessesByName("Game").empty());
  SetFault(KernelFault::ProcessList, false);
  EXPECT_EQ(GetProcessesByName("Game").size(), 1u);

  SetFault(KernelFault::MainModule, true);
  EXPECT_FALSE(GetMainModule(process->Id()).has_value());
  SetFault(KernelFault::MainModule, false);

  SetFault(KernelFault::OpenProcess, true);
  EXPECT_EQ(OpenProcess(PROCESS_VM_READ, FALSE, process->Id()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SetFault(KernelFault::OpenProcess, false);

  HANDLE h = OpenProcess(PROCESS_VM_READ, FALSE, process->Id());
  std::uint32_t v = 0;
  SetFault(KernelFault::ReadProcessMemory, true);
  // The handle may read and the address lies in the mapped module, so the switch alone causes the
  // failure. Both the switch and the handle are left as they are, because the reset below has to
  // clear them.
  EXPECT_FALSE(ReadProcessMemory(h, reinterpret_cast<LPCVOID>(0x140000000ull), &v, 4, nullptr));
  ResetProcesses();
  EXPECT_FALSE(FaultOn(KernelFault::ReadProcessMemory));
  EXPECT_TRUE(ListProcesses().empty());
  EXPECT_EQ(OpenHandleCount(), 0u);
  EXPECT_EQ(ReadProcessMemoryCalls(), 0u);
  // Process ids start again at 1000 after a reset, so the first process of a test has a
  // predictable id.
  EXPECT_EQ(Start("Again")->Id(), 1000u);
}

TEST_F(SimProcessTest, ConcurrentWritersAndReadersSeeWholeValues) {
  auto process = Start("Game");
  process->Memory().Map(0x300000, 0x1000);
  HANDLE h = OpenProcess(PROCESS_VM_READ, FALSE, process->Id());
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (std::uint64_t i = 0; i < 20000; ++i) {
      // Even steps write all zero bits and odd steps all one bits. A read that mixed two writes
      // would give neither value and be counted as torn.
      process->Memory().WriteValue<std::uint64_t>(0x300100, (i % 2) ? ~0ull : 0ull);
      if (i % 1000 == 0) {
        // New regions appear while the other thread reads, for example at 0x43E800 for i = 1000,
        // so the region table changes under the reader and not just the bytes.
        process->Memory().Map(0x400000 + i * 0x100, 0x100);
      }
    }
    stop = true;
  });
  int torn = 0;
  while (!stop) {
    // Starting from 1, a call that reports success without filling v is counted as torn too.
    std::uint64_t v = 1;
    if (ReadProcessMemory(h, reinterpret_cast<LPCVOID>(0x300100ull), &v, 8, nullptr) && v != 0 && v != ~0ull) ++torn;
  }
  // The writer uses locals of this test by reference, and destroying a thread that is still
  // joinable ends the program, so it is joined first.
  writer.join();
  EXPECT_EQ(torn, 0);
  CloseHandle(h);
}

TEST_F(SimProcessTest, ModuleHandleOfOwnProcess) {
  EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
  EXPECT_EQ(GetModuleHandleW(L"other.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace
}  // namespace zelvo::sim
