// The reader's typed reads, names, class chains, entity and battle-point walks, the entity
// cache, and the player and camera chains, against game memory laid out by the builder.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "game_memory/BattleEntitiesAPI.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "tests/game_memory/support/GameMemoryBuilder.h"

namespace zelvo {
namespace {

using memsim::BuilderOptions;
using memsim::GameMemoryBuilder;
using memsim::kGameProcessName;
using memsim::MapSlot;

// Builds distinct names for bulk data, so Numbered("Class", 3) is Class3. The view is copied into
// a string first because it need not end in a zero byte.
std::string Numbered(std::string_view prefix, int i) {
  std::string text(prefix);
  text += std::to_string(i);
  return text;
}

// Chains list the object's own class first and its ancestors after it, the order in which
// GetClassHierarchy returns them. The tests expect the dead flag to be read for the two chains
// containing MonsterBase, and the mechanism flags for the one containing MechanismBase.
const std::vector<std::string> kMonsterChain = {"BP_Mon_Wolf_C", "MonsterBase", "CharacterBase", "Pawn", "Actor"};
const std::vector<std::string> kBossChain = {"BP_Boss_Dragon_C", "MonsterBase", "CharacterBase", "Pawn", "Actor"};
const std::vector<std::string> kMechanismChain = {"BP_Fire_C", "MechanismBase", "Actor"};

// Pairs a builder, which lays out a simulated game process, with a reader attached to it by
// process name. Tests change the game through Game() and observe it through Reader(). The list of
// processes and the offsets the reader class remembers outlive a single reader, so both are reset
// before and after each test.
class BattleEntitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::ResetProcesses();
    BattleEntitiesAPI::ForgetOffsetsForTesting();
    MakeGame(BuilderOptions{});
  }
  void TearDown() override {
    // The reader goes first, so it is never left attached to a game whose memory has already been
    // released.
    reader_.reset();
    game_.reset();
    BattleEntitiesAPI::ForgetOffsetsForTesting();
    sim::ResetProcesses();
  }

  // Replaces both objects, so a test can start again with other options; references obtained from
  // Game() or Reader() before the call are dead afterwards. The old pair is dropped before the new
  // game is built, so two games of the same process name do not exist side by side.
  void MakeGame(const BuilderOptions& options) {
    reader_.reset();
    game_.reset();
    game_ = std::make_unique<GameMemoryBuilder>(options);
    // Swallows what the constructor logs, so tests that compare complete log output see only lines
    // from their own calls.
    LogCapture quiet;
    reader_ = std::make_unique<BattleEntitiesAPI>(kGameProcessName);
  }

  GameMemoryBuilder& Game() { return *game_; }
  BattleEntitiesAPI& Reader() { return *reader_; }

  // An object whose name index is a raw entry with this header and these bytes.
  std::uint64_t ObjectWithRawName(std::uint16_t header, const std::vector<std::uint8_t>& bytes) {
    // The object starts with an ordinary name, then its index is pointed at the raw entry. Header
    // and bytes are passed on separately, which allows entries whose stated length contradicts
    // their content.
    const std::uint64_t object = Game().AddObject("placeholder", 0);
    Game().SetNameIndex(object, Game().AddRawNameEntry(header, bytes));
    return object;
  }

  // Members are destroyed in reverse order, so declaring the game first keeps the reader's life
  // inside the game's even without TearDown.
  std::unique_ptr<GameMemoryBuilder> game_;
  std::unique_ptr<BattleEntitiesAPI> reader_;
};

TEST_F(BattleEntitiesTest, TypedReadsAndPointerValidity) {
  // The values sit at offsets 0, 8, 12, 14 and 16 without overlapping, and the vector's three
  // floats end at 28, within the 32 bytes.
  const std::uint64_t at = Game().Allocate(32);
  Game().Write<std::uint64_t>(at, 0x1122334455667788ull);
  Game().Write<std::int32_t>(at + 8, -5);
  Game().Write<std::int16_t>(at + 12, -2);
  Game().Write<std::uint8_t>(at + 14, 0xFE);
  Game().Write(at + 16, FVector{1.0f, 2.0f, 3.0f});
  EXPECT_EQ(Reader().ReadPointer(at), 0x1122334455667788ull);
  EXPECT_EQ(Reader().ReadInt32(at + 8), -5);
  EXPECT_EQ(Reader().ReadShort(at + 12), -2);
  // Bytes are unsigned: FE reads as 254, in contrast to the signed short just above.
  EXPECT_EQ(Reader().ReadByte(at + 14), 0xFE);
  EXPECT_EQ(Reader().ReadStruct<FVector>(at + 16), (FVector{1.0f, 2.0f, 3.0f}));
  // Unmapped, or partly unmapped: zeros.
  EXPECT_EQ(Reader().ReadPointer(0x1234), 0u);
  EXPECT_EQ(Reader().ReadInt32(0x1234), 0);
  EXPECT_EQ(Reader().ReadStruct<FVector>(0x1234).ToString(), "(0.00, 0.00, 0.00)");
  const std::uint64_t edge = 0x50000000000ull;  // 16 mapped bytes with nothing after them
  Game().Memory().Map(edge, 0x10);
  // The first float of the vector read at edge + 8 is readable and is 7, but the third lies past
  // the mapping. The expected result is all zeros, so a partial read must not leak the part that
  // succeeded.
  Game().Write<float>(edge + 8, 7.0f);
  EXPECT_EQ(Reader().ReadStruct<FVector>(edge + 8), FVector{});
  EXPECT_EQ(Reader().ReadStruct<TMapData>(0x1234).Count, 0);

  struct Case {
    std::uint64_t p;
    bool valid;
  };
  // Both limits are exclusive: 0x10000 and 0x7FFFFFFFFFFF are refused, while their neighbours
  // inside the range pass.
  for (const Case c : {Case{0, false}, Case{0x10000, false}, Case{0x10001, true}, Case{0x7FFFFFFFFFFEull, true},
                       Case{0x7FFFFFFFFFFFull, false}, Case{~0ull, false}}) {
    EXPECT_EQ(BattleEntitiesAPI::IsValidPointer(c.p), c.valid) << std::hex << c.p;
  }
}

TEST_F(BattleEntitiesTest, NamesFromThePool) {
  struct Case {
    const char* what;
    std::uint64_t object;
    std::string name;
  };
  const std::uint64_t plain = Game().AddObject("BP_Mon_Wolf_C", 0);
  const std::uint64_t noName = Game().AddObject("x", 0);
  Game().SetNameIndex(noName, 0);
  const std::uint64_t badBlock = Game().AddObject("y", 0);
  // A name index holds the block number in the bits from 16 up and the place within the block in
  // the low 16 bits.
  Game().SetNameIndex(badBlock, (77 << 16) | 3);  // block 77 was never allocated
  const std::uint64_t negativeIndex = Game().AddObject("z", 0);
  Game().SetNameIndex(negativeIndex, -1);  // block -1: the pool's header, not a pointer
  // In a header the length starts at bit 6 and bit 0 is the wide flag, so (3 << 6) | 1 is a
  // three-character entry whose flag the reader disregards. Each byte from 0x80 up turns into one
  // question mark, which is why C8 80 gives two. Zero bytes are trimmed at the end only: a, 0, b
  // followed by three zeros keeps its inner zero.
  const Case cases[] = {
      {"plain", plain, "BP_Mon_Wolf_C"},
      {"index 0", noName, "Invalid"},
      {"missing block", badBlock, "Invalid"},
      {"negative index", negativeIndex, "Invalid"},
      {"header 0", ObjectWithRawName(0, {'a', 'b'}), "BadLength"},
      {"top bit set", ObjectWithRawName(0x8000 | (5 << 6), {'a', 'b', 'c', 'd', 'e'}), "BadLength"},
      {"wide flag ignored", ObjectWithRawName((3 << 6) | 1, {'a', 'b', 'c'}), "abc"},
      {"high bytes", ObjectWithRawName(4 << 6, {'a', 0xC8, 0x80, 'z'}), "a??z"},
      {"trailing NULs", ObjectWithRawName(6 << 6, {'a', 0, 'b', 0, 0, 0}), std::string("a\0b", 3)},
      {"all NULs", ObjectWithRawName(3 << 6, {0, 0, 0}), ""},
      {"unmapped object", 0x5000, "Invalid"},
  };
  for (const Case& c : cases) EXPECT_EQ(Reader().ReadFName(c.object), c.name) << c.what;

  // An entry whose characters run past the end of the mapped block: the bytes actually read.
  const std::uint64_t block = 0x50000000000ull;
  Game().Memory().Map(block, 0x40);
  Game().SetNameBlock(9, block);
  // The header claims ten characters, but from 0x3C to the end of the mapping at 0x40 there are
  // just four. Unlike a struct read, a name read keeps what it could get.
  Game().Write<std::uint16_t>(block + 0x3A, 10 << 6);
  Game().WriteBytes(block + 0x3C, "abcd", 4);
  const std::uint64_t cut = Game().AddObject("w", 0);
  // The low part of the index counts two-byte units, so byte offset 0x3A is stored as 0x1D and
  // entries begin at even offsets.
  Game().SetNameIndex(cut, (9 << 16) | (0x3A / 2));
  EXPECT_EQ(Reader().ReadFName(cut), "abcd");
}

TEST_F(BattleEntitiesTest, ClassChains) {
  // Object is left out of the expected result because the walk ends once it has taken Actor; the
  // next case shows the same for AActor.
  const std::uint64_t monster = Game().ClassChain({"BP_Mon_Wolf_C", "MonsterBase", "Actor", "Object"});
  EXPECT_EQ(Reader().GetClassHierarchy(monster), (std::vector<std::string>{"BP_Mon_Wolf_C", "MonsterBase", "Actor"}));
  const std::uint64_t aactor = Game().ClassChain({"Thing_C", "AActor", "Object"});
  EXPECT_EQ(Reader().GetClassHierarchy(aactor), (std::vector<std::string>{"Thing_C", "AActor"}));

  const std::uint64_t self = Game().AddClass("Loop_C");
  // A class that is its own parent must end the walk at once, giving the name a single time
  // instead of ten repeats.
  Game().SetSuperClass(self, self);
  EXPECT_EQ(Reader().GetClassHierarchy(self), std::vector<std::string>{"Loop_C"});

  std::vector<std::string> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back(Numbered("Class", i));
  const auto ten = Reader().GetClassHierarchy(Game().ClassChain(twelve));
  // Twelve classes without an actor among them run into the cap, so Class0 to Class9 remain and
  // the two furthest ancestors are dropped.
  EXPECT_EQ(ten, std::vector<std::string>(twelve.begin(), twelve.begin() + 10));

  // A two-class cycle is cut at ten names too.
  const std::uint64_t a = Game().AddClass("A_C");
  const std::uint64_t b = Game().AddClass("B_C", a);
  // The loop can only be closed afterwards, since the second class does not exist yet when the
  // first is created.
  Game().SetSuperClass(a, b);
  EXPECT_EQ(Reader().GetClassHierarchy(a).size(), 10u);

  // An unnamed class ends the chain without a name; "BadLength" is kept.
  const std::uint64_t top = Game().AddClass("Top");
  // Index 0 reads as Invalid, which the chain treats as its end. The entry with header 0 below it
  // reads as BadLength and counts as a name, so the walk passes through it.
  Game().SetNameIndex(top, 0);
  const std::uint64_t bad = Game().AddClass("Bad", top);
  Game().SetNameIndex(bad, Game().AddRawNameEntry(0, {}));
  const std::uint64_t own = Game().AddClass("Own_C", bad);
  EXPECT_EQ(Reader().GetClassHierarchy(own), (std::vector<std::string>{"Own_C", "BadLength"}));
  EXPECT_TRUE(Reader().GetClassHierarchy(0).empty());

  // The match is on the complete name, with case, at any position in the list; ActorBase and actor
  // therefore do not qualify.
  EXPECT_TRUE(BattleEntitiesAPI::IsActorClass({"X", "Actor"}));
  EXPECT_TRUE(BattleEntitiesAPI::IsActorClass({"AActor"}));
  EXPECT_FALSE(BattleEntitiesAPI::IsActorClass({"ActorBase", "actor", "Object"}));
}

TEST_F(BattleEntitiesTest, EntityWalkReadsNamesClassesPositionsAndFlags) {
  Game().AddEntityActor(1, "Wolf", kMonsterChain, {100.0f, 200.0f, 50.0f});
  const std::uint64_t boss = Game().AddEntityActor(2, "Dragon", kBossChain, {1.0f, 2.0f, 3.0f});
  Game().SetDead(boss, true);
  const std::uint64_t npc =
      Game().AddEntityActor(3, "Npc", {"BP_Npc_C", "Pawn", "Actor"}, {5.0f, 5.0f, 5.0f});
  Game().SetDead(npc, true);  // not a monster class: never read
  const std::uint64_t fire = Game().AddEntityActor(4, "Fire", kMechanismChain, {9.0f, 9.0f, 9.0f});
  Game().SetMechanismFlags(fire, true, false);
  Game().AddEntity(MapSlot{5, Game().AddObject("Manager", Game().ClassChain({"Manager_C", "Object"}))});
  // Class pointer 0 gives an empty chain: the class is then shown as Unknown and the text form
  // drops its inheritance part.
  Game().AddEntity(MapSlot{6, Game().AddObject("Orphan", 0)});
  const std::uint64_t lost = Game().AddActor("Lost", Game().ClassChain({"BP_Mon_Lost_C", "Actor"}));
  // Being an actor depends on the class chain alone. Without a root component there is nothing to
  // read a position from, so it stays zero and the entity is still listed.
  Game().SetRootComponent(lost, 0);
  Game().AddEntity(MapSlot{7, lost});

  LogCapture log;
  const EntityList list = Reader().GetBattleEntities();
  // Results keep the order in which the slots were added, which the index-based checks below rely
  // on.
  ASSERT_EQ(list->size(), 7u);
  const auto& e = *list;
  EXPECT_EQ(e[0].ToString(),
            "[Actor] Wolf (BP_Mon_Wolf_C) ID:1 位置:(100.00, 200.00, 50.00) 继承: BP_Mon_Wolf_C -> MonsterBase -> "
            "CharacterBase -> Pawn -> Actor");
  EXPECT_FALSE(e[0].IsDead);
  EXPECT_TRUE(e[1].IsDead);
  EXPECT_EQ(e[1].Address, boss);
  EXPECT_FALSE(e[2].IsDead);
  EXPECT_TRUE(e[3].IsMechanismReady);
  EXPECT_FALSE(e[3].IsMechanismTriggered);
  // Both mechanism flags are true by default, so for other classes true means not read rather than
  // observed.
  EXPECT_TRUE(e[0].IsMechanismReady && e[0].IsMechanismTriggered);  // never read for others
  EXPECT_EQ(e[4].ToString(), "[Entity] Manager (Manager_C) ID:5 位置:(0.00, 0.00, 0.00) 继承: Manager_C -> Object");
  EXPECT_EQ(e[5].ToString(), "[Entity] Orphan (Unknown) ID:6 位置:(0.00, 0.00, 0.00)");
  EXPECT_TRUE(e[6].IsActor);
  EXPECT_EQ(e[6].Position, FVector{});
  EXPECT_TRUE(log.Text().empty());
}

TEST_F(BattleEntitiesTest, EntityWalkSkipsFreeSlotsBadObjectsAndNamelessEntries) {
  // The same valid object is used in slot 1, marked free, and in slot 7. Only the free mark can
  // explain why the first is skipped.
  const std::uint64_t wolf = Game().AddActor("Wolf", Game().ClassChain(kMonsterChain));
  const std::uint64_t unnamed = Game().AddActor("x", Game().ClassChain(kMonsterChain));
  Game().SetNameIndex(unnamed, 0);
  const std::uint64_t empty = ObjectWithRawName(2 << 6, {0, 0});
  const std::uint64_t bad = ObjectWithRawName(0, {});
  Game().SetEntities({
      MapSlot{1, wolf, true},    // free slot
      MapSlot{2, 0x1000},        // invalid pointer
      MapSlot{3, 0},             // null
      MapSlot{4, unnamed},       // "Invalid"
      MapSlot{5, empty},         // empty name
      MapSlot{6, bad},           // "BadLength" stays
      MapSlot{7, wolf},
  });
  const EntityList list = Reader().GetBattleEntities();
  ASSERT_EQ(list->size(), 2u);
  // BadLength is kept because an object with an unreadable name is still an object; just Invalid
  // and the empty name count as having none.
  EXPECT_EQ((*list)[0].Name, "BadLength");
  EXPECT_EQ((*list)[0].Id, 6);
  EXPECT_EQ((*list)[1].Id, 7);
}

TEST_F(BattleEntitiesTest, WalksStopAtTheirCaps) {
  const std::uint64_t cls = Game().ClassChain(kMonsterChain);
  std::vector<MapSlot> slots;
  // Ids follow the slot order, so a last id of 999 proves that the walk took the first thousand
  // slots and not some other selection.
  for (int i = 0; i < 1500; ++i) slots.push_back(MapSlot{i, Game().AddObject(Numbered("M", i), cls)});
  Game().SetEntities(slots);
  std::vector<MapSlot> points;
  const std::uint64_t pointClass = Game().ClassChain({"BP_Point_C", "Actor"});
  for (int i = 0; i < 150; ++i) points.push_back(MapSlot{i, Game().AddActor(Numbered("P", i), pointClass)});
  Game().SetBattlePoints(points);

  const EntityList list = Reader().GetBattleEntities();
  ASSERT_EQ(list->size(), 1000u);
  EXPECT_EQ(list->back().Id, 999);
  LogCapture log;
  const std::vector<BattlePointInfo> found = Reader().GetBattlePoints();
  ASSERT_EQ(found.size(), 100u);
  EXPECT_EQ(found.back().Id, 99);
  // The logged number is the count from the map header, not the number of points returned, so it
  // shows 150 although the walk stops at 100.
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"✓ BattlePoints 数量: 150"});
}

TEST_F(BattleEntitiesTest, EmptyOrMissingMapsAndBattle) {
  LogCapture log;
  EXPECT_TRUE(Reader().GetBattleEntities()->empty());
  EXPECT_TRUE(Reader().GetBattlePoints().empty());
  // A count of 5 with an element address below the valid range must not start a walk. It is
  // reported like an empty map.
  Game().SetEntityMapHeader(0x1000, 5);  // invalid element array
  EXPECT_TRUE(Reader().GetBattleEntities()->empty());
  Game().SetBattlePresent(false);
  EXPECT_TRUE(Reader().GetBattleEntities()->empty());
  EXPECT_TRUE(Reader().GetBattlePoints().empty());
  // Repeated warnings are expected: an empty result is not cached, so each call looks again and
  // logs again. Without a battle the search ends before the map, which gives one line in place of
  // the count and empty lines.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"⚠ Entities 为空", "✓ BattlePoints 数量: 0", "⚠ BattlePoints 为空",
                                                   "⚠ Entities 为空", "⚠ 无法获取 Battle 对象",
                                                   "⚠ 无法获取 Battle 对象"}));
}

TEST_F(BattleEntitiesTest, BattlePointsAreActorsOnly) {
  Game().AddBattlePointActor(11, "Portal", {"BP_Teleport_C", "BattlePointBase", "Actor"}, {10.0f, 20.0f, 30.0f});
  Game().AddBattlePoint(MapSlot{12, Game().AddObject("Marker", Game().ClassChain({"Marker_C", "Object"}))});
  // A free slot is part of the logged count of 3 but is passed over without a line of its own,
  // unlike the non-actor before it.
  Game().AddBattlePoint(MapSlot{13, 0, true});
  LogCapture log;
  const std::vector<BattlePointInfo> points = Reader().GetBattlePoints();
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].ToString(), "[Actor BattlePoint] Portal (BP_Teleport_C) ID:11 位置:(10.00, 20.00, 30.00)");
  EXPECT_EQ(points[0].ClassHierarchy, (std::vector<std::string>{"BP_Teleport_C", "BattlePointBase", "Actor"}));
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{"✓ BattlePoints 数量: 3", "  ⚠ 跳过非Actor BattlePoint: Marker (Marker_C)"}));
  // Walked again on every call.
  EXPECT_EQ(Reader().GetBattlePoints().size(), 1u);
  // Two more lines for the second call show that battle points, in contrast to entities, are not
  // served from a cache.
  EXPECT_EQ(log.Lines().size(), 4u);
}

TEST_F(BattleEntitiesTest, EntityListIsCachedFor200Milliseconds) {
  VirtualClock clock;
  // Declared after the clock it refers to, so it is destroyed first and the clock outlives its
  // use.
  ScopedClock scoped(clock);
  const std::uint64_t wolf = Game().AddEntityActor(1, "Wolf", kMonsterChain, {1.0f, 0.0f, 0.0f});
  const EntityList first = Reader().GetBattleEntities();
  clock.Advance(std::chrono::milliseconds(50));
  Game().SetActorPosition(wolf, {2.0f, 0.0f, 0.0f});
  // The read counter catches what comparing lists cannot: a walk that was made and then thrown
  // away.
  const std::uint64_t calls = sim::ReadProcessMemoryCalls();
  EXPECT_EQ(Reader().GetBattleEntities(), first);
  EXPECT_EQ(sim::ReadProcessMemoryCalls(), calls);  // no walk
  // The first list is now 250 ms old, 50 plus 200, so the call must walk again and return a new
  // list while the old one keeps its position of 1.
  clock.Advance(std::chrono::milliseconds(200));
  const EntityList third = Reader().GetBattleEntities();
  EXPECT_NE(third, first);
  EXPECT_EQ((*third)[0].Position.X, 2.0f);
  EXPECT_EQ((*first)[0].Position.X, 1.0f);  // a handed-out list never changes

  // An empty map keeps the old cache, handed out only within 200 ms of when it was stored.
  Game().SetEntityMapHeader(0, 0);
  clock.Advance(std::chrono::milliseconds(250));
  EXPECT_TRUE(Reader().GetBattleEntities()->empty());
  Game().AddEntityActor(2, "Bear", kMonsterChain);
  clock.Advance(std::chrono::milliseconds(10));
  // Only 10 ms after the empty answer both wolf and bear are found. Had the empty result been
  // stored, it would still be handed out here.
  EXPECT_EQ(Reader().GetBattleEntities()->size(), 2u);
}

TEST_F(BattleEntitiesTest, EmptyMapKeepsAFreshCache) {
  VirtualClock clock;
  ScopedClock scoped(clock);
  Game().AddEntityActor(1, "Wolf", kMonsterChain);
  const EntityList first = Reader().GetBattleEntities();
  // A walk that finds nothing after 150 ms...
  Game().SetBattlePresent(false);
  clock.Advance(std::chrono::milliseconds(150));
  // The battle is already gone, yet at 150 ms the stored list is returned. Callers can therefore
  // see entities up to 200 ms after they vanished.
  EXPECT_EQ(Reader().GetBattleEntities(), first);  // still fresh: no walk yet
  clock.Advance(std::chrono::milliseconds(100));
  {
    LogCapture log;
    EXPECT_TRUE(Reader().GetBattleEntities()->empty());
    EXPECT_TRUE(log.Contains("⚠ 无法获取 Battle 对象"));
  }
}

TEST_F(BattleEntitiesTest, RefreshUpdatesTheCallersCopy) {
  VirtualClock clock;
  ScopedClock scoped(clock);
  const std::uint64_t wolf = Game().AddEntityActor(1, "Wolf", kMonsterChain, {1.0f, 1.0f, 1.0f});
  const std::uint64_t npc = Game().AddEntityActor(2, "Npc", {"BP_Npc_C", "Actor"}, {1.0f, 1.0f, 1.0f});
  Game().AddEntity(MapSlot{3, Game().AddObject("Data", 0)});
  const EntityList list = Reader().GetBattleEntities();
  ASSERT_EQ(list->size(), 3u);
  Game().SetActorPosition(wolf, {5.0f, 6.0f, 7.0f});
  Game().SetDead(wolf, true);
  Game().SetActorPosition(npc, {8.0f, 8.0f, 8.0f});
  Game().SetDead(npc, true);

  // A copy is needed because the list is shared between callers; refreshing changes the caller's
  // element and leaves the list as it was handed out.
  EntityInfo mine = (*list)[0];
  Reader().RefreshEntityPosition(mine);
  EXPECT_EQ(mine.Position, (FVector{5.0f, 6.0f, 7.0f}));
  EXPECT_TRUE(mine.IsDead);
  EXPECT_EQ((*list)[0].Position, (FVector{1.0f, 1.0f, 1.0f}));
  EXPECT_FALSE((*list)[0].IsDead);

  EntityInfo other = (*list)[1];
  Reader().RefreshEntityPosition(other);
  EXPECT_EQ(other.Position, (FVector{8.0f, 8.0f, 8.0f}));
  // The flag is set in memory for this one too, but its chain is not a monster's. Refreshing
  // follows the same class rule as the walk.
  EXPECT_FALSE(other.IsDead);

  EntityInfo data = (*list)[2];
  const std::uint64_t calls = sim::ReadProcessMemoryCalls();
  Reader().RefreshEntityPosition(data);
  // An entity that is not an actor has no position to fetch, so refreshing it must not touch game
  // memory at all.
  EXPECT_EQ(sim::ReadProcessMemoryCalls(), calls);
}

TEST_F(BattleEntitiesTest, PlayerAndCamera) {
  Game().SetPlayerLocation({10.0f, 20.0f, 30.0f});
  Game().SetCameraLocation({1.5f, 2.5f, 3.5f});
  Game().SetCameraRotation({-10.0f, 90.0f, 0.0f});
  EXPECT_EQ(Reader().GetPlayerLocation(), (FVector{10.0f, 20.0f, 30.0f}));
  EXPECT_EQ(Reader().GetCameraLocation(), (FVector{1.5f, 2.5f, 3.5f}));
  EXPECT_EQ(Reader().GetCameraRotation().ToString(), "(Pitch:-10.00, Yaw:90.00, Roll:0.00)");
  // A broken link anywhere on the chain gives zeros.
  Game().Write<std::uint64_t>(Game().PlayerController() + layout::kControllerCamera, 0);
  // Camera and pawn are separate links from the controller, so both are cut to reach the camera
  // results and the player location.
  Game().Write<std::uint64_t>(Game().PlayerController() + layout::kControllerPawn, 0);
  EXPECT_EQ(Reader().GetCameraLocation(), FVector{});
  EXPECT_EQ(Reader().GetCameraRotation(), FRotator{});
  EXPECT_EQ(Reader().GetPlayerLocation(), FVector{});
  Game().SetEngineGlobal(0);
  EXPECT_EQ(Reader().GetPlayerLocation(), FVector{});
}

TEST_F(BattleEntitiesTest, NoEngineOffsetMeansZerosWithoutReads) {
  // SetUp has already attached a reader that found the offset. Without forgetting it, the new
  // reader could take over the remembered value and never notice the missing reference.
  BattleEntitiesAPI::ForgetOffsetsForTesting();
  BuilderOptions o;
  o.GEngineReferenceAt = -1;
  MakeGame(o);
  // Puts real data behind the chain, so that zeros below can only come from giving up early.
  Game().SetPlayerLocation({10.0f, 20.0f, 30.0f});
  const std::uint64_t calls = sim::ReadProcessMemoryCalls();
  EXPECT_EQ(Reader().GetPlayerLocation(), FVector{});
  EXPECT_EQ(Reader().GetCameraLocation(), FVector{});
  EXPECT_EQ(Reader().GetCameraRotation(), FRotator{});
  EXPECT_EQ(Reader().GetPlayerController(), 0u);
  EXPECT_EQ(sim::ReadProcessMemoryCalls(), calls);
}

TEST_F(BattleEntitiesTest, GameThatClosedYieldsEmptyResults) {
  Game().AddEntityActor(1, "Wolf", kMonsterChain);
  Game().SetPlayerLocation({1.0f, 1.0f, 1.0f});
  // The process ends after the reader has attached. Its reads then fail, and the outcome is the
  // same as for a game without a battle: zeros, empty lists and the battle warning, with no
  // exception.
  sim::EndProcess(Game().ProcessId());
  LogCapture log;
  EXPECT_TRUE(Reader().GetBattleEntities()->empty());
  EXPECT_TRUE(Reader().GetBattlePoints().empty());
  EXPECT_EQ(Reader().GetPlayerLocation(), FVector{});
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"⚠ 无法获取 Battle 对象", "⚠ 无法获取 Battle 对象"}));
}

TEST_F(BattleEntitiesTest, ConcurrentCallersWhileTheGameChanges) {
  for (int i = 0; i < 50; ++i) Game().AddEntityActor(i, Numbered("Mon", i), kMonsterChain);
  std::atomic<bool> stop{false};
  // Plays the running game: it swaps between 20 and 49 entities per round, moves the camera and
  // removes the battle on every seventh round, all without waiting for the readers.
  std::thread game([&] {
    for (int round = 0; round < 200; ++round) {
      std::vector<MapSlot> slots;
      for (int i = 0; i < 20 + round % 30; ++i) {
        slots.push_back(MapSlot{i, Game().AddActor(Numbered("R", i), Game().ClassChain(kMonsterChain),
                                                   {static_cast<float>(round), 0.0f, 0.0f})});
      }
      Game().SetEntities(slots);
      Game().SetCameraLocation({static_cast<float>(round), 1.0f, 2.0f});
      Game().SetBattlePresent(round % 7 != 0);
    }
    stop = true;
  });
  auto caller = [&] {
    int calls = 0;
    // At least ten calls are made even if the game thread finishes first, so a slow start of this
    // thread does not leave the test empty.
    while (!stop || calls < 10) {
      const EntityList list = Reader().GetBattleEntities();
      for (const EntityInfo& e : *list) {
        EntityInfo copy = e;
        Reader().RefreshEntityPosition(copy);
        // What a walk finds while memory changes cannot be predicted, so just the bound on the
        // chain length is checked; it must hold for half-changed data too.
        EXPECT_LE(e.ClassHierarchy.size(), 10u);
      }
      Reader().GetCameraLocation();
      ++calls;
    }
  };
  LogCapture quiet;
  // Both threads use the same reader, so its cached list is read and replaced from two sides while
  // the game thread writes.
  std::thread ocr(caller);
  std::thread ui(caller);
  // The game thread is joined first because it raises the stop flag that lets the other two leave
  // their loops.
  game.join();
  ocr.join();
  ui.join();
}

}  // namespace
}  // namespace zelvo
