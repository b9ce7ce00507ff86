#pragma once
// Finds the game's global pointers by scanning its main module for byte patterns of
// instructions that address them relative to the instruction pointer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game_memory/ProcessHandle.h"

namespace zelvo {

// The byte patterns of the discovery, exactly as they are searched.
inline constexpr std::string_view kGWorldPatterns[7] = {
    "48 8B 1D ?? ?? ?? ?? 48 85 DB 74 ?? 41 B0 01 33 D2 48 8B CB E8",
    "48 8B 1D ?? ?? ?? ?? 48 85 DB 74 ?? 41 B0 01 33 D2 48 8B CB",
    "48 8B 1D ?? ?? ?? ?? 48 85 DB 74 ?? 41 B0 01 33 D2",
    "48 8B 1D ?? ?? ?? ?? 48 85 DB 74 ?? 41 B0 01",
    "48 8B 0D ?? ?? ?? ?? 48 85 C9 74 ?? 41 B0 01 33 D2 48 8B D1",
    "48 8B 0D ?? ?? ?? ?? 48 85 C9 74 ?? 41 B0 01 33 D2",
    "48 8B 1D ?? ?? ?? ?? 48 85 DB 0F 84 ?? ?? ?? ?? 41 B0 01",
};
inline constexpr std::string_view kGNamesPattern = "4C 8D 05 ?? ?? ?? ?? EB ?? 48 8D 0D ?? ?? ?? ?? E8";
inline constexpr std::string_view kGEnginePattern =
    "48 89 74 24 20 E8 ?? ?? ?? ?? 48 8B 4C 24 ?? 48 89 05 ?? ?? ?? ?? 48 85 C9 74 05 E8";
// Tokens in front of the engine store ("48 89 05 ...") in kGEnginePattern.
inline constexpr std::int64_t kGEngineStoreOffset = 15;

// Bytes are read in chunks of this size; consecutive chunks overlap by pattern length - 1.
inline constexpr std::int64_t kSearchChunkSize = 0x100000;

struct BytePattern {
  std::vector<std::uint8_t> Bytes;
  std::vector<bool> Mask;  // true: the byte must match; false: any byte
};

class OffsetFinder {
 public:
  // Attaches to the first running process of that name (executable name without extension)
  // and logs the attach lines. Throws std::runtime_error "未找到进程: <name>",
  // "无法打开进程" or "无法获取主模块".
  explicit OffsetFinder(const std::string& processName);
  ~OffsetFinder() = default;
  OffsetFinder(const OffsetFinder&) = delete;
  OffsetFinder& operator=(const OffsetFinder&) = delete;

  // One ReadProcessMemory: empty when it fails, cut to the bytes read otherwise.
  std::vector<std::uint8_t> ReadMemoryRegion(std::uint64_t address, std::size_t size) const;

  // Space-separated tokens: two hex digits for a byte, "?" or "??" for any byte; tokens that
  // do not parse are dropped.
  static BytePattern ParsePattern(std::string_view pattern);

  // Module-relative offsets of every match in [start, start + length) (length 0: to the
  // module's end), ascending.
  std::vector<std::int64_t> SearchPattern(std::string_view pattern, std::int64_t start = 0,
                                          std::int64_t length = 0) const;

  // Module-relative target of the instruction-relative operand of the instruction of
  // `length` bytes at `offset` (displacement at length - 4 unless given); -1 when unreadable.
  std::int64_t CalculateRipRelativeOffset(std::int64_t offset, int length, int displacementPosition = -1) const;

  // Target of the 7-byte instruction at a match (displacement at byte 3); -1 when unreadable.
  std::int64_t SevenByteTarget(std::int64_t match) const;

  // Module-relative offset of GWorld, -1 when not found.
  std::int64_t FindGWorld() const;

  const std::string& ProcessName() const { return processName_; }
  std::uint32_t ProcessId() const { return processId_; }
  std::uint64_t ModuleBase() const { return moduleBase_; }
  std::int32_t ModuleSize() const { return moduleSize_; }

 private:
  std::string processName_;
  std::uint32_t processId_ = 0;
  ProcessHandle processHandle_;
  std::uint64_t moduleBase_ = 0;
  std::int32_t moduleSize_ = 0;
};

}  // namespace zelvo
