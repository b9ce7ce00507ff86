/*
 * Attaches to a running process by name and searches its main module for byte patterns, to work
 * out where a global lies from the instructions that refer to it. The constructor sets the handle,
 * module base and size that later reads rely on, or throws. SearchPattern parses a pattern and
 * scans the module in chunks; FindGWorld turns the matches into targets and lets them vote.
 * Matches and targets are offsets from the module base, and -1 reports a failure.
 */
#include "game_memory/OffsetFinder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "game_memory/Format.h"
#include "game_memory/PatternScanner.h"
#include "platform/log.h"
#include "platform/process_list.h"

namespace zelvo {

namespace {

constexpr std::int64_t kMiB = 1048576;

// Takes one or two digits, each shifting the earlier one up four bits: "4F" gives 4 * 16 + 15 =
// 79. The output is written only on success.
bool ParseHexByte(std::string_view token, std::uint8_t* value) {
  if (token.empty() || token.size() > 2) return false;
  unsigned v = 0;
  for (char c : token) {
    v <<= 4;
    if (c >= '0' && c <= '9') {
      v |= static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      v |= static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      v |= static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
  }
  *value = static_cast<std::uint8_t>(v);
  return true;
}

// Reads four bytes, lowest first, as a signed number: F0 FF FF FF gives -16. The caller must make
// sure that at + 3 is inside the vector.
std::int32_t Int32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::uint32_t v = static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
                    static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
  return static_cast<std::int32_t>(v);
}

}  // namespace

OffsetFinder::OffsetFinder(const std::string& processName) : processName_(processName) {
  std::vector<ProcessInfo> processes = GetProcessesByName(processName);
  if (processes.empty()) throw std::runtime_error("未找到进程: " + processName);
  processId_ = processes.front().Id;
  processHandle_ = ProcessHandle(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId_));
  if (!processHandle_) throw std::runtime_error("无法打开进程");
  std::optional<ModuleInfo> module = GetMainModule(processId_);
  if (!module) throw std::runtime_error("无法获取主模块");
  moduleBase_ = module->Base;
  moduleSize_ = static_cast<std::int32_t>(module->Size);
  LogLine("✓ 已连接: " + processName + " (PID: " + std::to_string(processId_) + ")");
  LogLine("  模块基址: 0x" + Hex(moduleBase_));
  LogLine("  模块大小: 0x" + Hex(moduleSize_) + " (" + std::to_string(moduleSize_ / kMiB) + " MB)");
}

// A failed read gives an empty vector and a short one only the bytes that arrived, so callers must
// check the size before indexing.
std::vector<std::uint8_t> OffsetFinder::ReadMemoryRegion(std::uint64_t address, std::size_t size) const {
  std::vector<std::uint8_t> buffer(size);
  SIZE_T read = 0;
  if (!ReadProcessMemory(processHandle_.Get(), reinterpret_cast<LPCVOID>(static_cast<std::uintptr_t>(address)),
                         buffer.data(), size, &read)) {
    return {};
  }
  if (read < size) buffer.resize(read);
  return buffer;
}

BytePattern OffsetFinder::ParsePattern(std::string_view pattern) {
  BytePattern result;
  std::size_t pos = 0;
  // The last token moves pos to size + 1, which ends the loop; repeated spaces yield empty tokens
  // that are skipped.
  while (pos <= pattern.size()) {
    std::size_t space = pattern.find(' ', pos);
    if (space == std::string_view::npos) space = pattern.size();
    std::string_view token = pattern.substr(pos, space - pos);
    pos = space + 1;
    if (token.empty()) continue;
    if (token == "??" || token == "?") {
      // The 0 is a placeholder that keeps Bytes and Mask equally long; the false mask entry marks
      // the wildcard.
      result.Bytes.push_back(0);
      result.Mask.push_back(false);
      continue;
    }
    std::uint8_t value = 0;
    if (ParseHexByte(token, &value)) {
      result.Bytes.push_back(value);
      result.Mask.push_back(true);
    }
  }
  return result;
}

std::vector<std::int64_t> OffsetFinder::SearchPattern(std::string_view pattern, std::int64_t start,
                                                      std::int64_t length) const {
  std::vector<std::int64_t> results;
  const BytePattern parsed = ParsePattern(pattern);
  const std::int64_t n = static_cast<std::int64_t>(parsed.Bytes.size());
  if (n == 0) {
    LogLine("⚠ 无效的模式");
    return results;
  }
  // Chunks overlap by n - 1 bytes, so a pattern longer than a chunk could never advance.
  if (n > kSearchChunkSize) {
    LogLine("⚠ 模式过长");
    return results;
  }
  // A length of 0 means up to the end of the module, and a longer range is cut off there.
  if (length == 0) length = static_cast<std::int64_t>(moduleSize_) - start;
  const std::int64_t end = std::min<std::int64_t>(moduleSize_, start + length);
  LogLine("搜索模式: " + std::string(pattern));
  LogLine("搜索范围: 0x" + Hex(start) + " - 0x" + Hex(end) + " (" + std::to_string((end - start) / kMiB) + " MB)");

  const PatternScanner scanner(parsed.Bytes, parsed.Mask);
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(kSearchChunkSize));
  // With n = 7 each chunk starts 6 bytes before the previous one's end. A match across the border
  // is then whole in the later chunk, while the overlap is too short to hold a full match, so none
  // is reported twice.
  for (std::int64_t pos = start; pos < end; pos += kSearchChunkSize - (n - 1)) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(end - pos, kSearchChunkSize));
    SIZE_T read = 0;
    const std::uint64_t address = moduleBase_ + static_cast<std::uint64_t>(pos);
    if (!ReadProcessMemory(processHandle_.Get(), reinterpret_cast<LPCVOID>(static_cast<std::uintptr_t>(address)),
                           chunk.data(), want, &read)) {
      continue;  // unreadable: its matches are lost
    }
    // The buffer is reused, so bytes beyond this count are left over from an earlier chunk and
    // must not be scanned.
    const std::size_t got = std::min<std::size_t>(read, want);
    if (got == 0) continue;
    scanner.Scan(chunk.data(), got, [&](std::size_t i) { results.push_back(pos + static_cast<std::int64_t>(i)); });
    if ((pos / kSearchChunkSize) % 100 == 0) {
      const double percent = static_cast<double>(pos - start) / static_cast<double>(end - start) * 100.0;
      LogWrite("\r  进度: " + FormatFixed(percent, 1) + "%");
    }
  }
  LogLine("\r  ✓ 找到 " + std::to_string(results.size()) + " 个匹配");
  return results;
}

// The displacement counts from the instruction's end: offset 0x1000, length 7 and displacement
// 0x200 give 0x1207. A displacementPosition of -1 means the instruction's last four bytes.
std::int64_t OffsetFinder::CalculateRipRelativeOffset(std::int64_t offset, int length, int displacementPosition) const {
  const int at = displacementPosition == -1 ? length - 4 : displacementPosition;
  std::vector<std::uint8_t> bytes;
  if (length > 0) bytes = ReadMemoryRegion(moduleBase_ + static_cast<std::uint64_t>(offset), static_cast<std::size_t>(length));
  if (length <= 0 || static_cast<int>(bytes.size()) < length || at < 0 || at + 4 > length) {
    LogLine("⚠ 无法读取指令");
    return -1;
  }
  return offset + Int32At(bytes, static_cast<std::size_t>(at)) + length;
}

// Fixed case of a seven-byte instruction with its displacement in bytes 3 to 6: a match at 0x2000
// with -0x10 gives 0x1FF7.
std::int64_t OffsetFinder::SevenByteTarget(std::int64_t match) const {
  std::vector<std::uint8_t> bytes = ReadMemoryRegion(moduleBase_ + static_cast<std::uint64_t>(match), 7);
  if (bytes.size() < 7) {
    LogLine("⚠ 无法读取指令");
    return -1;
  }
  return match + Int32At(bytes, 3) + 7;
}

// Patterns are tried in order. One to five matches count as precise and end the search; 6 to 20
// also vote, but later patterns are still tried; none or more than 20 add nothing. Votes from
// earlier patterns stay in the count.
std::int64_t OffsetFinder::FindGWorld() const {
  LogLine("\n【查找 GWorld】");
  std::vector<std::pair<std::int64_t, int>> votes;  // in the order of each target's first vote
  auto vote = [&votes](std::int64_t target) {
    for (auto& [t, count] : votes) {
      if (t == target) {
        ++count;
        return;
      }
    }
    votes.emplace_back(target, 1);
  };
  for (std::string_view pattern : kGWorldPatterns) {
    const std::vector<std::int64_t> matches = SearchPattern(pattern);
    const std::size_t n = matches.size();
    if (n >= 1 && n <= 5) {
      LogLine("✓ 找到精确模式！匹配 " + std::to_string(n) + " 次");
      for (std::int64_t m : matches) vote(SevenByteTarget(m));
      break;
    }
    if (n >= 6 && n <= 20) {
      LogLine("模式匹配 " + std::to_string(n) + " 次（可接受）");
      for (std::int64_t m : matches) vote(SevenByteTarget(m));
    }
  }
  if (votes.empty()) {
    LogLine("⚠ 未找到 GWorld 引用");
    return -1;
  }
  if (votes.size() == 1) {
    LogLine("\n✅ 找到唯一目标: 0x" + Hex(votes.front().first));
    return votes.front().first;
  }
  // The stable sort keeps equal counts in order of first vote, so on a tie the target found first
  // wins.
  std::stable_sort(votes.begin(), votes.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  LogLine("\n候选 GWorld 地址:");
  for (std::size_t i = 0; i < votes.size() && i < 10; ++i) {
    LogLine("  偏移: 0x" + Hex(votes[i].first) + " (被引用 " + std::to_string(votes[i].second) + " 次)");
  }
  LogLine("\n✓ 推荐使用: 0x" + Hex(votes.front().first));
  return votes.front().first;
}

}  // namespace zelvo
