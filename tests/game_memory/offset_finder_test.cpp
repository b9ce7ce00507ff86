// Pattern parsing and search, instruction-relative targets, the GWorld vote and the discovery
// of the three globals by the reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <thread>

#include "game_memory/BattleEntitiesAPI.h"
#include "game_memory/OffsetFinder.h"
#include "platform/log.h"
#include "tests/game_memory/support/GameMemoryBuilder.h"

namespace zelvo {
namespace {

using memsim::BuilderOptions;
using memsim::GameMemoryBuilder;
using memsim::kGameProcessName;

// Counts matches that do not overlap: "aa" occurs once in "aaa". The needle must not be empty,
// since the search would then never advance.
std::size_t CountOf(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
  return count;
}

// Discovered offsets are kept for the whole process. Without clearing them, a reader in one test
// would skip its search because an earlier test had already done it.
class OffsetFinderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::ResetProcesses();
    BattleEntitiesAPI::ForgetOffsetsForTesting();
  }
  void TearDown() override {
    BattleEntitiesAPI::ForgetOffsetsForTesting();
    sim::ResetProcesses();
  }

  // A module with no references planted.
  static BuilderOptions Bare(std::uint32_t moduleSize = 0x400000) {
    // Tests start from this and plant just the references they need, so each match in a result is
    // accounted for. The default size is 4 MiB.
    BuilderOptions o;
    o.ModuleSize = moduleSize;
    o.GWorldReferenceAt = -1;
    o.GNamesReferenceAt = -1;
    o.GEngineReferenceAt = -1;
    return o;
  }
};

TEST_F(OffsetFinderTest, ParsePatternTable) {
  struct Case {
    const char* text;
    std::vector<std::uint8_t> bytes;
    std::vector<bool> mask;
  };
  // A wildcard is stored as byte 0 with a false mask, which sets it apart from a real 00. Tokens
  // have one or two hex digits, or one or two question marks; others are dropped without leaving a
  // gap, so "48 zz 1D" matches 48 directly followed by 1D.
  const Case cases[] = {
      {"4c 8D 05", {0x4C, 0x8D, 0x05}, {true, true, true}},
      {"4C ? ?? FF", {0x4C, 0, 0, 0xFF}, {true, false, false, true}},
      {"  48   8B  ", {0x48, 0x8B}, {true, true}},
      {"48 zz 1D xyz 123 ???", {0x48, 0x1D}, {true, true}},
      {"", {}, {}},
      {"g h ij", {}, {}},
      {"0 f", {0x00, 0x0F}, {true, true}},
  };
  for (const Case& c : cases) {
    const BytePattern p = OffsetFinder::ParsePattern(c.text);
    EXPECT_EQ(p.Bytes, c.bytes) << c.text;
    EXPECT_EQ(p.Mask, c.mask) << c.text;
  }
}

TEST_F(OffsetFinderTest, AttachLogsAndErrors) {
  {
    LogCapture log;
    EXPECT_THROW(
        {
          try {
            // The inner handler checks the message and throws again, so that EXPECT_THROW can
            // check the type.
            OffsetFinder finder(kGameProcessName);
          } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "未找到进程: EM-Win64-Shipping");
            throw;
          }
        },
        std::runtime_error);
  }
  // 0x2400000 bytes are exactly 36 MiB, the figure expected in the log.
  GameMemoryBuilder game(Bare(0x2400000));
  {
    LogCapture log;
    OffsetFinder finder(kGameProcessName);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "✓ 已连接: EM-Win64-Shipping (PID: " + std::to_string(game.ProcessId()) + ")",
                               "  模块基址: 0x7FF612340000",
                               "  模块大小: 0x2400000 (36 MB)",
                           }));
    EXPECT_EQ(finder.ModuleBase(), 0x7FF612340000ull);
    EXPECT_EQ(finder.ModuleSize(), 0x2400000);
  }
  // The finder has left its scope, so its handles must be closed.
  EXPECT_EQ(sim::OpenHandleCount(), 0u);
  struct Fault {
    sim::KernelFault fault;
    const char* message;
  };
  // One fault is active at a time and is switched off before the next, so each message belongs to
  // its own step.
  for (const Fault f : {Fault{sim::KernelFault::OpenProcess, "无法打开进程"},
                        Fault{sim::KernelFault::MainModule, "无法获取主模块"}}) {
    sim::SetFault(f.fault, true);
    try {
      OffsetFinder finder(kGameProcessName);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), f.message);
    }
    sim::SetFault(f.fault, false);
    // C++ runs no destructor for an object whose constructor threw, so this checks that a handle
    // opened before the throw is still released.
    EXPECT_EQ(sim::OpenHandleCount(), 0u);
  }
}

TEST_F(OffsetFinderTest, ReadMemoryRegionEmptyOnFailure) {
  GameMemoryBuilder game(Bare(0x10000));
  game.WriteModule(0xFFF0, {1, 2, 3});
  OffsetFinder finder(kGameProcessName);
  EXPECT_EQ(finder.ReadMemoryRegion(game.ModuleBase() + 0xFFF0, 3), (std::vector<std::uint8_t>{1, 2, 3}));
  // The range runs 16 bytes past the module's end. The first 16 bytes are readable, yet the result
  // is empty and not a shortened region.
  EXPECT_TRUE(finder.ReadMemoryRegion(game.ModuleBase() + 0xFFF0, 0x20).empty());
}

TEST_F(OffsetFinderTest, SearchFindsMatchesAcrossChunkBordersExactlyOnce) {
  GameMemoryBuilder game(Bare(0x300000));
  // Chunks overlap by 16 bytes, one less than the pattern, so each start has exactly one chunk
  // that holds the whole match. Chunk 0 covers starts up to 0xFFFEF and chunk 1 begins at 0xFFFF0.
  // A smaller overlap would lose matches at the border, a larger one would report some twice.
  const std::int64_t n = 17;  // the GNames pattern; chunk k starts at k * (0x100000 - 16)
  // The last start wholly inside chunk 0, the first start of chunk 1, one across the border,
  // one across the next border, one at the module's very end.
  for (std::int64_t at : std::vector<std::int64_t>{0x100000 - n, 0x100000 - n + 1, 0xFFFF8, 0x1FFFE0 - 5, 0x300000 - n}) {
    // Clears the reference of the previous round, which would otherwise be a second match.
    game.WriteModule(0, std::vector<std::uint8_t>(0x300000, 0));
    game.PlantGNamesReference(at, 0x100);
    OffsetFinder finder(kGameProcessName);
    LogCapture log;
    EXPECT_EQ(finder.SearchPattern(kGNamesPattern), std::vector<std::int64_t>{at}) << at;
    const std::vector<std::string> lines = log.Lines();
    // ASSERT, because the lines are indexed below. The carriage returns keep progress and result
    // in one line. Chunk 1 starts at 0xFFFF0, which is 33.3 percent of the module and 0 whole MiB;
    // chunk 2 starts at 0x1FFFE0, gives 1 and writes no progress.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "搜索模式: " + std::string(kGNamesPattern));
    EXPECT_EQ(lines[1], "搜索范围: 0x0 - 0x300000 (3 MB)");
    // Progress is written while (chunk start / 1 MiB) is a multiple of 100: chunks 0 and 1.
    EXPECT_EQ(lines[2], "\r  进度: 0.0%\r  进度: 33.3%\r  ✓ 找到 1 个匹配");
  }
}

TEST_F(OffsetFinderTest, SearchAgreesWithAPlainScanOnRandomBytes) {
  // A fixed seed, so a failure can be repeated.
  std::mt19937 rng(7);
  GameMemoryBuilder game(Bare(0x280000));
  // Bytes drawn from a small alphabet so that partial matches are frequent.
  std::vector<std::uint8_t> module(0x280000);
  const std::uint8_t alphabet[] = {0x48, 0x8B, 0x1D, 0x85, 0xDB, 0x74, 0x41, 0xB0, 0x01, 0x33, 0xD2};
  for (auto& b : module) b = alphabet[rng() % sizeof(alphabet)];
  game.WriteModule(0, module);
  for (int i = 0; i < 40; ++i) {
    // Every fourth reference starts between 0xFFFEC and 0xFFFFF, around the first chunk border.
    // The others fall anywhere that leaves 24 bytes before the module's end.
    const std::int64_t at = (i % 4 == 0) ? 0x100000 * (1 + i % 2) - 1 - (rng() % 20) : rng() % (0x280000 - 24);
    game.PlantGWorldReference(1 + static_cast<int>(rng() % 7), at, 0x1234);
  }
  std::vector<std::uint8_t> image(0x280000);
  // Read back after planting, since references may overwrite one another. The plain scan then
  // works on the very bytes the finder sees.
  game.Memory().Read(game.ModuleBase(), image.data(), image.size());
  OffsetFinder finder(kGameProcessName);
  LogCapture log;
  std::vector<std::string_view> patterns(std::begin(kGWorldPatterns), std::end(kGWorldPatterns));
  patterns.push_back("48 8B");
  patterns.push_back("8B ?? ?? 41");
  patterns.push_back("?? ?? 74");
  patterns.push_back("D2");
  // A fixed run longer than the scanner's anchor, copied from the module at a chunk border.
  std::string longPattern;
  // The 300 bytes from 0xFFF00 run to 0x10002B and so cross the chunk border. The wildcard at
  // index 100 splits them into fixed runs of 100 and 199 bytes. A token needs 4 characters: two
  // digits, the space and the end mark.
  for (std::size_t i = 0; i < 300; ++i) {
    char token[4];
    std::snprintf(token, sizeof(token), "%02X ", image[0xFFF00 + i]);
    longPattern += (i == 100) ? std::string("?? ") : std::string(token);
  }
  patterns.push_back(longPattern);
  for (std::string_view pattern : patterns) {
    const BytePattern p = OffsetFinder::ParsePattern(pattern);
    std::vector<std::int64_t> expected;
    // The size is added on the left because subtracting it from the image size could wrap around
    // in unsigned arithmetic.
    for (std::size_t i = 0; i + p.Bytes.size() <= image.size(); ++i) {
      bool ok = true;
      for (std::size_t j = 0; j < p.Bytes.size() && ok; ++j) ok = !p.Mask[j] || image[i + j] == p.Bytes[j];
      if (ok) expected.push_back(static_cast<std::int64_t>(i));
    }
    EXPECT_EQ(finder.SearchPattern(pattern), expected) << pattern;
    // Only the long pattern exceeds 500 characters. It was copied from the image, so an empty
    // result on both sides would not count as agreement.
    if (pattern.size() > 500) {
      EXPECT_FALSE(expected.empty());
    }
    // A window inside the module.
    std::vector<std::int64_t> window;
    for (std::int64_t e : expected) {
      // The window ends at 0x1E0000, and a match must lie in it completely. The results remain
      // offsets from the module base, not from the window's start.
      if (e >= 0x90000 && e + static_cast<std::int64_t>(p.Bytes.size()) <= 0x90000 + 0x150000) window.push_back(e);
    }
    EXPECT_EQ(finder.SearchPattern(pattern, 0x90000, 0x150000), window) << pattern;
  }
}

TEST_F(OffsetFinderTest, SearchSkipsUnreadableChunksAndRejectsBadPatterns) {
  GameMemoryBuilder game(Bare(0x300000));
  game.PlantGNamesReference(0x10, 0x100);
  game.PlantGNamesReference(0x150000, 0x100);
  game.PlantGNamesReference(0x250000, 0x100);
  game.Memory().Unmap(game.ModuleBase() + 0x140000, 0x20000);  // a hole inside chunk 1
  OffsetFinder finder(kGameProcessName);
  LogCapture log;
  // The whole of chunk 1 is skipped, since a failed region read yields no bytes, while chunks 0
  // and 2 are still searched.
  EXPECT_EQ(finder.SearchPattern(kGNamesPattern), (std::vector<std::int64_t>{0x10, 0x250000}));
  log.Clear();
  EXPECT_TRUE(finder.SearchPattern("").empty());
  EXPECT_TRUE(finder.SearchPattern("zz yy").empty());
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"⚠ 无效的模式", "⚠ 无效的模式"}));
  log.Clear();
  std::string huge;
  // One byte more than a chunk of 0x100000, so no chunk could hold a match. It is refused although
  // the module itself is larger.
  for (int i = 0; i < 0x100001; ++i) huge += "?? ";
  EXPECT_TRUE(finder.SearchPattern(huge).empty());
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"⚠ 模式过长"}));
}

TEST_F(OffsetFinderTest, RipRelativeTargets) {
  GameMemoryBuilder game(Bare(0x10000));
  // mov [rip + 0x100], rax at 0x200; a negative displacement at 0x300.
  game.WriteModule(0x200, {0x48, 0x89, 0x05, 0x00, 0x01, 0x00, 0x00});
  // The displacement is -7 and counts from the end of the 7-byte instruction, so 0x300 + 7 - 7
  // points back at the instruction itself.
  game.WriteModule(0x300, {0x48, 0x8B, 0x1D, 0xF9, 0xFF, 0xFF, 0xFF});
  game.WriteModule(0x400, {0xAA, 0x10, 0x00, 0x00, 0x00, 0xBB, 0xCC});
  OffsetFinder finder(kGameProcessName);
  LogCapture log;
  EXPECT_EQ(finder.CalculateRipRelativeOffset(0x200, 7), 0x200 + 7 + 0x100);
  EXPECT_EQ(finder.CalculateRipRelativeOffset(0x300, 7), 0x300);
  // The third argument is the position of the displacement inside the instruction. Here it is 1,
  // where the bytes give 0x10, so the target is 0x417; the calls without it read at byte 3.
  EXPECT_EQ(finder.CalculateRipRelativeOffset(0x400, 7, 1), 0x400 + 0x10 + 7);
  EXPECT_EQ(finder.SevenByteTarget(0x300), 0x300);
  EXPECT_TRUE(log.Lines().empty());
  // Seven bytes from 0xFFFC would pass the module's end at 0x10000. The failure is reported as -1
  // with a log line and no exception.
  EXPECT_EQ(finder.CalculateRipRelativeOffset(0xFFFC, 7), -1);
  EXPECT_EQ(finder.SevenByteTarget(0xFFFC), -1);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"⚠ 无法读取指令", "⚠ 无法读取指令"}));
}

TEST_F(OffsetFinderTest, PreciseGWorldPatternStopsTheSearch) {
  GameMemoryBuilder game(Bare());
  // Few matches make a pattern precise: three are accepted at once, and their shared target is the
  // answer without a vote.
  for (std::int64_t at : {0x1000, 0x2000, 0x3000}) game.PlantGWorldReference(1, at, 0x3A0000);
  OffsetFinder finder(kGameProcessName);
  LogCapture log;
  EXPECT_EQ(finder.FindGWorld(), 0x3A0000);
  const std::string text = log.Text();
  // rfind with position 0 tests whether the text starts with this header.
  EXPECT_EQ(text.rfind("\n【查找 GWorld】\r\n", 0), 0u);
  EXPECT_NE(text.find("✓ 找到精确模式！匹配 3 次\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n\n✅ 找到唯一目标: 0x3A0000\r\n"), std::string::npos);
  EXPECT_EQ(CountOf(text, "搜索模式: "), 1u);
  // Index 0 is pattern 1, so 1 to 6 are the patterns that must not run. The closing carriage
  // return matters because some patterns are prefixes of pattern 1 and would otherwise be found
  // inside its own log line.
  for (int k = 1; k < 7; ++k) EXPECT_EQ(text.find("搜索模式: " + std::string(kGWorldPatterns[k]) + "\r"), std::string::npos);
}

TEST_F(OffsetFinderTest, AcceptableGWorldMatchesLetLaterPatternsVote) {
  GameMemoryBuilder game(Bare());
  // 8 references of pattern 1 (found again by its prefixes 2 to 4) to A, then 2 of pattern 7 to B.
  for (int i = 0; i < 8; ++i) game.PlantGWorldReference(1, 0x1000 + 0x100 * i, 0x3A0000);
  game.PlantGWorldReference(7, 0x9000, 0x3A0100);
  game.PlantGWorldReference(7, 0x9100, 0x3A0100);
  OffsetFinder finder(kGameProcessName);
  LogCapture log;
  EXPECT_EQ(finder.FindGWorld(), 0x3A0000);
  const std::string text = log.Text();
  EXPECT_EQ(CountOf(text, "模式匹配 8 次（可接受）\r\n"), 4u);
  // Pattern 7 is precise with its 2 matches, yet the votes collected before it still count and
  // outweigh it 32 to 2.
  EXPECT_NE(text.find("✓ 找到精确模式！匹配 2 次\r\n"), std::string::npos);
  EXPECT_EQ(CountOf(text, "搜索模式: "), 7u);
  EXPECT_NE(text.find("\r\n\n候选 GWorld 地址:\r\n"
                      "  偏移: 0x3A0000 (被引用 32 次)\r\n"
                      "  偏移: 0x3A0100 (被引用 2 次)\r\n"
                      "\n✓ 推荐使用: 0x3A0000\r\n"),
            std::string::npos);
}

TEST_F(OffsetFinderTest, GWorldTieGoesToTheFirstVotedTarget) {
  GameMemoryBuilder game(Bare());
  // Pattern 5 (and its prefix 6): three references to the higher target first, then three
  // to the lower: 6 + 6 votes each.
  for (int i = 0; i < 3; ++i) game.PlantGWorldReference(5, 0x1000 + 0x100 * i, 0x3A0200);
  for (int i = 0; i < 3; ++i) game.PlantGWorldReference(5, 0x2000 + 0x100 * i, 0x3A0000);
  OffsetFinder finder(kGameProcessName);
  LogCapture log;
  EXPECT_EQ(finder.FindGWorld(), 0x3A0200);
  EXPECT_TRUE(log.Contains("  偏移: 0x3A0200 (被引用 6 次)\r\n  偏移: 0x3A0000 (被引用 6 次)\r\n"));
}

TEST_F(OffsetFinderTest, NoGWorldReference) {
  GameMemoryBuilder game(Bare());
  OffsetFinder finder(kGameProcessName);
  LogCapture log;
  // 25 matches of pattern 4 are too many and ignored, like none at all.
  for (int i = 0; i < 25; ++i) game.PlantGWorldReference(4, 0x1000 + 0x40 * i, 0x3A0000);
  EXPECT_EQ(finder.FindGWorld(), -1);
  EXPECT_TRUE(log.Contains("⚠ 未找到 GWorld 引用\r\n"));
}

// Inherits the clearing of remembered offsets, which these tests need: a reader that finds offsets
// already loaded does not search.
class DiscoveryTest : public OffsetFinderTest {};

TEST_F(DiscoveryTest, FindsTheThreeGlobalsWithTheirLogLines) {
  GameMemoryBuilder game;
  LogCapture log;
  BattleEntitiesAPI reader(kGameProcessName);
  const GameOffsets offsets = BattleEntitiesAPI::Offsets();
  EXPECT_EQ(offsets.GWorldOffset, 0x3A0000);
  EXPECT_EQ(offsets.GNamesOffset, 0x3B0000);
  EXPECT_EQ(offsets.GEngineOffset, 0x3A0040);
  EXPECT_TRUE(BattleEntitiesAPI::OffsetsInitialized());
  // Offsets are relative to the module, so the pool address is the base plus the offset.
  EXPECT_EQ(reader.NamePoolAddress(), game.ModuleBase() + 0x3B0000);
  const std::string text = log.Text();
  const std::string pid = std::to_string(game.ProcessId());
  // The attach lines appear twice because the reader connects first and the search then connects
  // by itself. Only the search adds the module size.
  EXPECT_EQ(text.rfind("✓ 已连接: EM-Win64-Shipping (PID: " + pid + ")\r\n  模块基址: 0x7FF612340000\r\n"
                       "\n正在查找游戏偏移...\r\n"
                       "✓ 已连接: EM-Win64-Shipping (PID: " + pid + ")\r\n  模块基址: 0x7FF612340000\r\n"
                       "  模块大小: 0x400000 (4 MB)\r\n"
                       "  查找 GWorld... \n【查找 GWorld】\r\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("\n✅ 找到唯一目标: 0x3A0000\r\n✓ 0x3A0000\r\n  查找 GNames... 搜索模式: 4C 8D 05"), std::string::npos);
  EXPECT_NE(text.find("✓ 0x3B0000\r\n  查找 GEngine... 搜索模式: 48 89 74 24 20"), std::string::npos);
  // The end is checked separately because the search output in between varies in length.
  EXPECT_TRUE(text.ends_with("✓ 0x3A0040\r\n✓ 偏移查找完成\n\r\n")) << text;
}

TEST_F(DiscoveryTest, GNamesTieGoesToTheFirstVotedTargetAndGEngineTakesTheFirstMatch) {
  BuilderOptions o;
  o.GNamesReferenceAt = -1;
  o.GEngineReferenceAt = -1;
  GameMemoryBuilder game(o);
  // 4 votes each; the higher target gets its first vote first.
  const std::int64_t first = 0x3B0000, second = 0x3A0800;
  // Both targets get four votes, but the first vote goes to the higher address and the last one
  // does too. Neither the lower address nor the number of votes can explain the result, only the
  // order of first votes.
  const std::int64_t order[] = {first, second, second, first, first, second, second, first};
  for (int i = 0; i < 8; ++i) game.PlantGNamesReference(0x10000 + 0x100 * i, order[i]);
  // Three engine references: the lowest one in the module is taken.
  game.PlantGEngineReference(0x30000, 0x3A0040);
  game.PlantGEngineReference(0x20000, 0x3A0060);
  game.PlantGEngineReference(0x40000, 0x3A0080);
  BattleEntitiesAPI reader(kGameProcessName);
  EXPECT_EQ(BattleEntitiesAPI::Offsets().GNamesOffset, first);
  // 0x3A0060 belongs to the reference at 0x20000. It was planted second and is neither the lowest
  // nor the highest target, so just the position in the module explains the choice.
  EXPECT_EQ(BattleEntitiesAPI::Offsets().GEngineOffset, 0x3A0060);
}

TEST_F(DiscoveryTest, MissingGlobalsEndTheConstructionWithTheirErrors) {
  struct Case {
    const char* name;
    // A pointer to member lets one loop switch off a different reference in each case.
    std::int64_t BuilderOptions::*reference;
    const char* message;
  };
  const Case cases[] = {
      {"GWorld", &BuilderOptions::GWorldReferenceAt, "无法找到 GWorld 偏移"},
      {"GNames", &BuilderOptions::GNamesReferenceAt, "无法找到 GNames 偏移"},
  };
  for (const Case& c : cases) {
    // Removes the previous case's game, so that just one process has the name.
    sim::ResetProcesses();
    BuilderOptions o;
    o.*c.reference = -1;
    GameMemoryBuilder game(o);
    LogCapture log;
    try {
      BattleEntitiesAPI reader(kGameProcessName);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    const std::string text = log.Text();
    EXPECT_TRUE(text.ends_with(std::string("✗ 失败\r\n\n⚠ 偏移查找失败: ") + c.message +
                               "\r\n请使用工具手动查找偏移: test/QuickFindAllOffsets\r\n"))
        << text;
    // A failed search must leave nothing behind that a later reader would take for loaded offsets,
    // and it must close the handles of both the reader and the search.
    EXPECT_FALSE(BattleEntitiesAPI::OffsetsInitialized());
    EXPECT_EQ(sim::OpenHandleCount(), 0u);
  }
  // A failed discovery is tried again by the next reader.
  sim::ResetProcesses();
  GameMemoryBuilder game;
  LogCapture log;
  BattleEntitiesAPI reader(kGameProcessName);
  EXPECT_TRUE(log.Contains("\n正在查找游戏偏移..."));
  EXPECT_TRUE(BattleEntitiesAPI::OffsetsInitialized());
}

TEST_F(DiscoveryTest, MissingEngineIsNotAnError) {
  BuilderOptions o;
  o.GEngineReferenceAt = -1;
  GameMemoryBuilder game(o);
  LogCapture log;
  BattleEntitiesAPI reader(kGameProcessName);
  EXPECT_TRUE(log.Contains("  查找 GEngine... 搜索模式: "));
  EXPECT_TRUE(log.Contains("⚠ 未找到（非必需）\r\n✓ 偏移查找完成\n\r\n"));
  // Zero and negative values both mean that no engine was found, so code using this offset must
  // test for a value above 0.
  EXPECT_LE(BattleEntitiesAPI::Offsets().GEngineOffset, 0);
}

TEST_F(DiscoveryTest, AttachErrorsOfTheReader) {
  {
    LogCapture log;
    try {
      BattleEntitiesAPI reader(kGameProcessName);
      ADD_FAILURE();
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "未找到进程: EM-Win64-Shipping");
    }
    // Without a process nothing is logged: the attach line is written after success only.
    EXPECT_TRUE(log.Text().empty());
  }
  GameMemoryBuilder game;
  // The messages equal those of OffsetFinder for the same faults. Each fault is cleared before the
  // next round.
  for (auto [fault, message] : {std::pair{sim::KernelFault::OpenProcess, "无法打开进程"},
                                std::pair{sim::KernelFault::MainModule, "无法获取主模块"}}) {
    sim::SetFault(fault, true);
    try {
      BattleEntitiesAPI reader(kGameProcessName);
      ADD_FAILURE();
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), message);
    }
    sim::SetFault(fault, false);
    EXPECT_EQ(sim::OpenHandleCount(), 0u);
  }
}

TEST_F(DiscoveryTest, OffsetsAreFoundOncePerProcess) {
  GameMemoryBuilder game;
  {
    // The reader is destroyed at once. What it found stays, because the offsets belong to the
    // class and not to the object.
    BattleEntitiesAPI first(kGameProcessName);
  }
  EXPECT_EQ(sim::OpenHandleCount(), 0u);
  // A second run, even after the game restarted at another base.
  sim::ResetProcesses();
  BuilderOptions o;
  // Another base proves that offsets and not addresses are remembered: the pool is expected at the
  // new base plus the old 0x3B0000.
  o.ModuleBase = 0x7FF700000000ull;
  GameMemoryBuilder restarted(o);
  LogCapture log;
  BattleEntitiesAPI second(kGameProcessName);
  // The full list is compared, so a search line of any kind would fail the test.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "✓ 已连接: EM-Win64-Shipping (PID: " + std::to_string(restarted.ProcessId()) + ")",
                             "  模块基址: 0x7FF700000000",
                             "✓ 使用已加载的偏移",
                         }));
  EXPECT_EQ(second.NamePoolAddress(), 0x7FF700000000ull + 0x3B0000);
}

TEST_F(DiscoveryTest, ReadersMadeAtOnceSearchOnce) {
  GameMemoryBuilder game;
  LogCapture log;
  std::vector<std::thread> threads;
  // Counted from several threads at once, hence atomic. Each thread makes and destroys its own
  // reader.
  std::atomic<int> made{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      BattleEntitiesAPI reader(kGameProcessName);
      ++made;
    });
  }
  // The log is read after the joins, when no thread can add to it.
  for (auto& t : threads) t.join();
  EXPECT_EQ(made.load(), 4);
  const std::string text = log.Text();
  EXPECT_EQ(CountOf(text, "【查找 GWorld】"), 1u);
  EXPECT_EQ(CountOf(text, "\n正在查找游戏偏移..."), 1u);
  // One reader searches and the other three find the offsets loaded. Without mutual exclusion
  // around the search, several threads could see them missing and each start one.
  EXPECT_EQ(CountOf(text, "✓ 使用已加载的偏移"), 3u);
}

}  // namespace
}  // namespace zelvo
