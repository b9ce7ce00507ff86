// The memory reader on Windows against the stand-in game: attach by process name, the offset
// discovery over the real main module, and the reads of entities, battle points, player and
// camera through ReadProcessMemory.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "game_memory/BattleEntitiesAPI.h"
#include "game_memory/OffsetFinder.h"
#include "platform/log.h"
#include "platform/process_list.h"
#include "tests/stand_in_game/StandInGame.h"

namespace zelvo {
namespace {

namespace s = standin;

// These checks are non-fatal, so a wrong X still lets Y and Z be reported. EXPECT_FLOAT_EQ
// tolerates only a few units in the last place.
void ExpectVector(const FVector& v, const FVector& expected) {
  EXPECT_FLOAT_EQ(v.X, expected.X);
  EXPECT_FLOAT_EQ(v.Y, expected.Y);
  EXPECT_FLOAT_EQ(v.Z, expected.Z);
}

// Returns the first entry with exactly this name, so the tests do not depend on the order of the
// list. The result is null when there is no such entry, and callers assert on that before
// dereferencing. It points into `list`, so it is valid only while that vector lives unchanged.
const EntityInfo* Named(const std::vector<EntityInfo>& list, const std::string& name) {
  auto it = std::find_if(list.begin(), list.end(), [&](const EntityInfo& e) { return e.Name == name; });
  return it == list.end() ? nullptr : &*it;
}

class MemoryReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { game_ = std::make_unique<s::StandInGame>(); }
  static void TearDownTestSuite() { game_.reset(); }
  // Offsets outlive a single reader. Without this, the order of the tests would decide whether a
  // constructor searches the module or reuses an earlier result.
  void SetUp() override { BattleEntitiesAPI::ForgetOffsetsForTesting(); }

  static std::unique_ptr<s::StandInGame> game_;
};
std::unique_ptr<s::StandInGame> MemoryReaderTest::game_;

TEST_F(MemoryReaderTest, OffsetFinderAttachesAndFindsTheThreeGlobalsInTheMainModule) {
  const s::Record& record = game_->Shared();
  // Must exist before the finder, because the connection line checked below is logged while the
  // finder is constructed.
  LogCapture log;
  OffsetFinder finder("EM-Win64-Shipping");
  EXPECT_EQ(finder.ProcessId(), game_->ProcessId());
  EXPECT_EQ(finder.ModuleBase(), record.ModuleBase);
  const std::optional<ModuleInfo> module = GetMainModule(game_->ProcessId());
  ASSERT_TRUE(module.has_value());
  EXPECT_EQ(static_cast<std::uint32_t>(finder.ModuleSize()), module->Size);
  EXPECT_TRUE(log.Contains("✓ 已连接: EM-Win64-Shipping (PID: " + std::to_string(game_->ProcessId()) + ")"));

  // One precise GWorld reference: the vote stops at pattern 1.
  EXPECT_EQ(finder.FindGWorld(), record.GWorldOffset);
  EXPECT_TRUE(log.Contains("✓ 找到精确模式！匹配 1 次"));
  const std::vector<std::int64_t> names = finder.SearchPattern(kGNamesPattern);
  // Fatal, because the next check indexes the first match.
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(finder.SevenByteTarget(names[0]), record.GNamesOffset);
  const std::vector<std::int64_t> engine = finder.SearchPattern(kGEnginePattern);
  ASSERT_EQ(engine.size(), 1u);
  // The referring instruction sits kGEngineStoreOffset bytes into the match. Its displacement
  // counts from the end of the instruction, hence the length of 7.
  EXPECT_EQ(finder.CalculateRipRelativeOffset(engine[0] + kGEngineStoreOffset, 7), record.GEngineOffset);
}

TEST_F(MemoryReaderTest, ReaderFindsOffsetsOnceAndReadsEntitiesPlayerCameraAndBattlePoints) {
  const s::Record& record = game_->Shared();
  LogCapture log;
  BattleEntitiesAPI reader("EM-Win64-Shipping");
  const GameOffsets offsets = BattleEntitiesAPI::Offsets();
  EXPECT_EQ(offsets.GWorldOffset, record.GWorldOffset);
  EXPECT_EQ(offsets.GNamesOffset, record.GNamesOffset);
  EXPECT_EQ(offsets.GEngineOffset, record.GEngineOffset);
  EXPECT_EQ(reader.ModuleBase(), record.ModuleBase);
  EXPECT_TRUE(log.Contains("✓ 偏移查找完成"));

  // This local has to outlive the pointers that Named takes from the list below.
  EntityList entities = reader.GetBattleEntities();
  ASSERT_TRUE(entities);
  // Monster, mechanism, teleport point and the non-actor asset; the free slot is skipped.
  ASSERT_EQ(entities->size(), 4u);
  const EntityInfo* monster = Named(*entities, s::kMonsterName);
  ASSERT_NE(monster, nullptr);
  EXPECT_EQ(monster->Id, s::kMonsterKey);
  EXPECT_EQ(monster->Address, record.Monster);
  EXPECT_EQ(monster->ClassName, "BP_Mon_Wolf_C");
  // The order is part of the check: the object's own class comes first, then each parent in turn.
  EXPECT_EQ(monster->ClassHierarchy,
            (std::vector<std::string>{"BP_Mon_Wolf_C", "BP_MonsterBase_C", "Character", "Pawn", "Actor"}));
  EXPECT_TRUE(monster->IsActor);
  EXPECT_FALSE(monster->IsDead);
  ExpectVector(monster->Position, s::kMonsterPosition);

  const EntityInfo* mechanism = Named(*entities, s::kMechanismName);
  ASSERT_NE(mechanism, nullptr);
  // The two flags are expected to differ, so a reader that swapped them would fail here.
  EXPECT_TRUE(mechanism->IsMechanismReady);
  EXPECT_FALSE(mechanism->IsMechanismTriggered);
  ExpectVector(mechanism->Position, s::kMechanismPosition);

  const EntityInfo* teleport = Named(*entities, s::kTeleportName);
  ASSERT_NE(teleport, nullptr);
  EXPECT_EQ(teleport->Address, record.Teleport);
  ExpectVector(teleport->Position, s::kTeleportPosition);

  const EntityInfo* asset = Named(*entities, s::kDataAssetName);
  ASSERT_NE(asset, nullptr);
  EXPECT_FALSE(asset->IsActor);
  EXPECT_EQ(asset->ClassHierarchy, (std::vector<std::string>{"PrimaryDataAsset", "Object"}));

  ExpectVector(reader.GetPlayerLocation(), s::kPlayerLocation);
  ExpectVector(reader.GetCameraLocation(), s::kCameraLocation);
  const FRotator rotation = reader.GetCameraRotation();
  EXPECT_FLOAT_EQ(rotation.Pitch, s::kCameraRotation.Pitch);
  EXPECT_FLOAT_EQ(rotation.Yaw, s::kCameraRotation.Yaw);
  EXPECT_FLOAT_EQ(rotation.Roll, s::kCameraRotation.Roll);

  const std::vector<BattlePointInfo> points = reader.GetBattlePoints();
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].Name, s::kBattlePointName);
  EXPECT_EQ(points[0].Id, s::kBattlePointKey);
  EXPECT_EQ(points[0].Address, record.BattlePoint);
  ExpectVector(points[0].Position, s::kBattlePointPosition);

  // A second reader of the same process reuses the offsets.
  log.Clear();
  BattleEntitiesAPI second("EM-Win64-Shipping");
  // The log was cleared just before the second construction, so an earlier search cannot upset the
  // check that no pattern search is logged.
  EXPECT_TRUE(log.Contains("✓ 使用已加载的偏移"));
  EXPECT_FALSE(log.Contains("搜索模式"));
  EXPECT_EQ(second.GetBattleEntities()->size(), 4u);
}

TEST_F(MemoryReaderTest, ReadsOfUnmappedAddressesGiveZeroAndAMissingGameIsAnError) {
  BattleEntitiesAPI reader("EM-Win64-Shipping");
  // The lowest addresses are not mapped in a Windows process, and the next one lies just past the
  // highest user-mode address. Numeric reads that fail come back as 0.
  EXPECT_EQ(reader.ReadPointer(0x10), 0u);
  EXPECT_EQ(reader.ReadInt32(0x7FFFFFFF0000ull), 0);
  // A failed name read gives a fixed text instead of an empty string.
  EXPECT_EQ(reader.ReadFName(0x12345000ull), "Invalid");
  // Caught by hand rather than with EXPECT_THROW because the message is compared too. FAIL() ends
  // the test if the constructor returns normally.
  try {
    BattleEntitiesAPI missing("EM-Win64-Shipping-Absent");
    FAIL() << "attached to a process that does not run";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "未找到进程: EM-Win64-Shipping-Absent");
  }
}

}  // namespace
}  // namespace zelvo
