// The reader over random game memory: valid layouts corrupted with random bytes, pointer
// cycles, looping class chains, huge counts, broken name headers and element arrays that end
// half-way, and modules of random code. Nothing may crash, hang or exceed the walk's caps.
//
// ZELVO_FUZZ_SECONDS runs images for that long (scripts/ci-fuzz); otherwise a fixed number
// of images. ZELVO_FUZZ_SEED chooses the first seed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "game_memory/BattleEntitiesAPI.h"
#include "platform/log.h"
#include "tests/game_memory/support/GameMemoryBuilder.h"

namespace zelvo {
namespace {

using memsim::BuilderOptions;
using memsim::GameMemoryBuilder;
using memsim::kGameProcessName;
using memsim::MapSlot;

// Unset and empty variables both give the fallback. Text without leading digits becomes 0 through
// strtoull, so ZELVO_FUZZ_SECONDS=abc selects the fixed number of images.
std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == 0) return fallback;
  return std::strtoull(value, nullptr, 10);
}

// Appends piece by piece because a std::string cannot be joined to a string_view with +.
// Numbered("BP_Mon_", 3, "_C") gives "BP_Mon_3_C".
std::string Numbered(std::string_view prefix, int i, std::string_view suffix) {
  std::string text(prefix);
  text += std::to_string(i);
  text += suffix;
  return text;
}

// Makes one image from one seed. Options() comes first, because it decides randomModule_; the
// builder is made from its result, then Build() fills the image and keeps the addresses that
// Corrupt() and AnyValue() draw from. Each choice takes the next number of the same generator, so
// adding, removing or reordering a draw changes the image that a known seed stands for.
class ImageMaker {
 public:
  explicit ImageMaker(std::uint64_t seed) : rng_(seed) {}

  std::uint64_t Next() { return rng_(); }
  // Gives 0 to n - 1. An n of 0 returns 0 without a draw, which also avoids a division by zero. A
  // plain modulus of mt19937_64 is used because the standard fixes that engine's output, while the
  // library distributions may differ between implementations.
  std::uint64_t Below(std::uint64_t n) { return n == 0 ? 0 : rng_() % n; }
  // Below(100) gives 0 to 99, so Chance(0) never holds and Chance(100) always does.
  bool Chance(int percent) { return Below(100) < static_cast<std::uint64_t>(percent); }

  // A module of random code with references planted at random with random targets.
  BuilderOptions Options() {
    BuilderOptions o;
    // The three globals lie inside this 2 MiB module and above 0x191000, where the random code of
    // Build() ends, so the code pages cannot overwrite them.
    o.ModuleSize = 0x200000;
    o.GWorldOffset = 0x1A0000;
    o.GEngineOffset = 0x1A0040;
    o.GNamesOffset = 0x1B0000;
    // About one image in four gets random code. The others keep the builder's own reference
    // positions.
    randomModule_ = Chance(25);
    if (randomModule_) {
      // The three references start in separate ranges: GWorld below 0x100000, GNames from 0x100000
      // to 0x17FFFF, GEngine from 0x180000 to 0x18FFFF. A value of -1 leaves that reference out,
      // so some modules lack one or more of them.
      o.GWorldReferenceAt = Chance(70) ? static_cast<std::int64_t>(Below(0x100000)) : -1;
      o.GNamesReferenceAt = Chance(80) ? static_cast<std::int64_t>(0x100000 + Below(0x80000)) : -1;
      o.GEngineReferenceAt = Chance(60) ? static_cast<std::int64_t>(0x180000 + Below(0x10000)) : -1;
    }
    o.WithEngine = Chance(90);
    o.WithBattle = Chance(95);
    return o;
  }

  // Tells the test that this module has its own reference positions, so offsets remembered from an
  // earlier image must be dropped before a reader is made.
  bool RandomModule() const { return randomModule_; }

  // Call once per maker and after Options(): objects_ is appended to and never cleared. Classes
  // are made before entities, since an entity needs a class address, and the damage comes last,
  // when there are addresses to damage.
  void Build(GameMemoryBuilder& game) {
    if (randomModule_) {
      // Random bytes from instruction-like values, then stray references with random targets.
      const std::uint8_t alphabet[] = {0x48, 0x8B, 0x1D, 0x0D, 0x85, 0xDB, 0xC9, 0x74, 0x41, 0xB0, 0x01, 0x33,
                                       0xD2, 0x4C, 0x8D, 0x05, 0xEB, 0xE8, 0x89, 0x74, 0x24, 0x20, 0x00, 0xFF};
      std::vector<std::uint8_t> code(0x1000);
      // The 64 pages of 4 KiB start at any byte, not at page borders, and may overlap. The highest
      // start is 0x18FFFF, so the last byte written is at most 0x190FFE.
      for (int page = 0; page < 64; ++page) {
        for (auto& b : code) b = alphabet[Below(sizeof(alphabet))];
        game.WriteModule(static_cast<std::int64_t>(Below(0x190000)), code);
      }
      for (int i = 0, n = static_cast<int>(Below(30)); i < n; ++i) {
        const auto at = static_cast<std::int64_t>(Below(0x190000));
        // Ranges from -0x100000 to 0x2FFFFF. With a module of 0x200000 bytes, some targets fall
        // before its start and some behind its end.
        const auto target = static_cast<std::int64_t>(Next() % 0x400000) - 0x100000;
        switch (Below(3)) {
          // The GWorld patterns are numbered from 1 to 7, hence the 1 added to 0 to 6.
          case 0: game.PlantGWorldReference(1 + static_cast<int>(Below(7)), at, target); break;
          case 1: game.PlantGNamesReference(at, target); break;
          default: game.PlantGEngineReference(at, target); break;
        }
      }
    }
    // Classes, entities and battle points.
    std::vector<std::uint64_t> classes;
    // At least one class is made, because the entity loop picks from the list by index.
    for (int i = 0, n = 1 + static_cast<int>(Below(20)); i < n; ++i) {
      std::vector<std::string> chain;
      const char* roots[] = {"BP_Mon_", "BP_Boss_", "BP_Fire_", "Thing_", "BP_Point_"};
      chain.push_back(Numbered(roots[Below(5)], i, "_C"));
      // Adds 0 to 11 parents to the class itself, giving chains of 1 to 12 names. The longest
      // exceed the 10 names that ReadEverything() accepts, so the reader has to cut them. Names
      // may repeat within a chain.
      for (int k = 0, depth = static_cast<int>(Below(12)); k < depth; ++k) {
        const char* middles[] = {"MechanismBase", "MonsterBase", "Pawn", "Object", "AActor", "Actor"};
        chain.push_back(middles[Below(6)]);
      }
      classes.push_back(game.ClassChain(chain));
    }
    classes_ = classes;
    // From 0 to 79 entities. With none, objects_ stays empty and the damage falls back to the
    // world object.
    for (int i = 0, n = static_cast<int>(Below(80)); i < n; ++i) {
      const std::uint64_t cls = classes[Below(classes.size())];
      const FVector p{static_cast<float>(Below(10000)), static_cast<float>(Below(10000)), 0.0f};
      // One in five is a plain object instead of an actor, so the reader also meets entities that
      // were given no position.
      const std::uint64_t object = Chance(80) ? game.AddActor(Numbered("E", i, ""), cls, p)
                                              : game.AddObject(Numbered("O", i, ""), cls);
      objects_.push_back(object);
      game.AddEntity(MapSlot{static_cast<std::int32_t>(i), object, Chance(10)});
      // The battle point reuses the entity's number and object, so one address can be reached
      // through both maps.
      if (Chance(20)) game.AddBattlePoint(MapSlot{static_cast<std::int32_t>(i), object, Chance(10)});
      // Flags are also set on plain objects, not just on actors.
      if (Chance(30)) game.SetDead(object, Chance(50));
      if (Chance(30)) game.SetMechanismFlags(object, Chance(50), Chance(50));
    }
    // One image in three takes up to 149 rounds of damage, the rest at most 9. Light damage leaves
    // most structures intact, so the reader gets deep into them before it meets a broken one.
    Corrupt(game, static_cast<int>(Below(3) == 0 ? Below(150) : Below(10)));
  }

  // Random damage to a built image.
  void Corrupt(GameMemoryBuilder& game, int count) {
    // The block address is read once per call. A name block pointer replaced in the last case
    // below therefore does not redirect the header damage of the same call, but the next call
    // starts from the replaced pointer.
    const std::uint64_t pool = game.ModuleBase() + static_cast<std::uint64_t>(game.Options().GNamesOffset);
    const std::uint64_t block0 = game.Memory().ReadValue<std::uint64_t>(pool + layout::kNamePoolBlocks);
    for (int i = 0; i < count; ++i) {
      // Chosen anew in each round, so damage can pile up on one object or spread over many.
      const std::uint64_t object = objects_.empty() ? game.World() : objects_[Below(objects_.size())];
      switch (Below(10)) {
        case 0:  // a random pointer-sized value inside an object
          // Hits one of 0x260 aligned slots, at offsets 0 to 0x12F8.
          game.Write<std::uint64_t>(object + 8 * Below(0x1300 / 8), AnyValue(game));
          break;
        case 1:  // the name index
          // Half the indexes are below 0x400. The other half are the low 32 bits of a random
          // number and may be negative.
          game.SetNameIndex(object, static_cast<std::int32_t>(Chance(50) ? Below(0x400) : Next()));
          break;
        case 2:  // a name header
          // Picks one of the 2-byte positions in the first 0x1000 bytes of the block, so it can
          // also hit the characters of a name. Without a block there is nothing to damage.
          if (block0 != 0) game.Write<std::uint16_t>(block0 + 2 * Below(0x800), static_cast<std::uint16_t>(Next()));
          break;
        case 3:  // a looping or broken class chain
          if (!classes_.empty()) {
            // The new parent is usually another class of the image, possibly the class itself.
            // That closes a loop which a walk without a depth limit would follow for ever.
            game.SetSuperClass(classes_[Below(classes_.size())],
                               Chance(70) ? classes_[Below(classes_.size())] : AnyValue(game));
          }
          break;
        case 4: {  // map headers with odd counts or data
          // 999, 1000 and 1001 surround the limit of 1000 entities. The largest count, multiplied
          // by an element size in 32 bits, would overflow, and the negative ones would turn huge
          // if taken as unsigned.
          const std::int32_t counts[] = {0, 1, 999, 1000, 1001, 1500, 0x7FFFFFFF, -1, -0x7FFFFFFF};
          const std::int32_t n = counts[Below(9)];
          const std::uint64_t data = Chance(50) ? game.EntityArray() : AnyValue(game);
          if (Chance(50)) {
            game.SetEntityMapHeader(data, n);
          } else {
            // The data may be the entity array here too, so both maps can share one array.
            game.SetBattlePointMapHeader(data, n);
          }
          break;
        }
        case 5:  // the element array ends half-way
          // Elements are 24 bytes apart, so adding 12 cuts one in its middle. With Below(40) at 2
          // the hole starts at byte 60, inside the element that covers bytes 48 to 71.
          if (game.EntityArray() != 0) game.Memory().Unmap(game.EntityArray() + 12 + 24 * Below(40), 0x10000);
          break;
        case 6: {  // random bytes over part of an object
          // From 1 to 0x400 bytes, so that vector is never empty and the random start below 0x1000
          // decides which fields are hit.
          std::vector<std::uint8_t> bytes(1 + Below(0x400));
          for (auto& b : bytes) b = static_cast<std::uint8_t>(Next());
          game.WriteBytes(object + Below(0x1000), bytes.data(), bytes.size());
          break;
        }
        case 7:  // pointer cycles through the world, engine and controller chains
          // In half the cases the world becomes its own game state, the shortest possible cycle.
          game.Write<std::uint64_t>(game.World() + layout::kWorldGameState, Chance(50) ? game.World() : AnyValue(game));
          game.Write<std::uint64_t>(game.PlayerController() + layout::kControllerPawn, AnyValue(game));
          break;
        case 8:  // an actor's root component pointing anywhere
          game.SetRootComponent(object, AnyValue(game));
          break;
        default:  // a name block pointer
          game.SetNameBlock(static_cast<int>(Below(4)), AnyValue(game));
          break;
      }
    }
  }

 private:
  // A value that is often a real address of the image.
  std::uint64_t AnyValue(GameMemoryBuilder& game) {
    // A wholly random 64-bit number is seldom a mapped address, so a reader would give up on it at
    // once. Four of the six choices therefore lie in or near real data: the first 4 MiB from the
    // heap base, an object shifted by 0 to 24 bytes, or a class. The rest are null, a random
    // number and a fixed value.
    switch (Below(6)) {
      case 0: return 0;
      case 1: return Next();
      case 2: return game.Options().HeapBase + Below(0x400000);
      case 3: return objects_.empty() ? game.World() : objects_[Below(objects_.size())] + 8 * Below(4);
      case 4: return classes_.empty() ? 0 : classes_[Below(classes_.size())];
      default: return 0x7FFFFFFFull;
    }
  }

  std::mt19937_64 rng_;
  bool randomModule_ = false;
  std::vector<std::uint64_t> objects_;
  std::vector<std::uint64_t> classes_;
};

// Runs every public read once and checks the results' bounds.
void ReadEverything(BattleEntitiesAPI& reader) {
  // The counter keeps running across calls, so only its growth is compared. The limit at the end
  // leaves 200 reads per entity for a full list of 1000, with the battle points and the player and
  // camera reads included.
  const std::uint64_t before = sim::ReadProcessMemoryCalls();
  const EntityList entities = reader.GetBattleEntities();
  // ASSERT leaves just this function, so callers go on. In the threaded test this matters, because
  // the join must still be reached.
  ASSERT_NE(entities, nullptr);
  EXPECT_LE(entities->size(), 1000u);
  for (const EntityInfo& e : *entities) {
    // Build() makes chains of up to 12 names and Corrupt() makes loops, so this checks the cut and
    // not merely the input.
    EXPECT_LE(e.ClassHierarchy.size(), 10u);
    EXPECT_LE(e.Name.size(), 1024u);
    EXPECT_TRUE(BattleEntitiesAPI::IsValidPointer(e.Address));
    // The listed records are const, so the refresh works on a copy. The memory may have changed
    // since the list was read, which makes this a separate walk over a possibly stale address.
    EntityInfo copy = e;
    reader.RefreshEntityPosition(copy);
    (void)copy.ToString();
  }
  const std::vector<BattlePointInfo> points = reader.GetBattlePoints();
  EXPECT_LE(points.size(), 100u);
  for (const BattlePointInfo& p : points) {
    // Plain objects are put in the battle point map as well, so the reader must filter them out.
    EXPECT_TRUE(p.IsActor);
    (void)p.ToString();
  }
  (void)reader.GetPlayerLocation().ToString();
  (void)reader.GetCameraLocation().ToString();
  (void)reader.GetCameraRotation().ToString();
  // Per element a bounded number of reads: no walk can run away.
  EXPECT_LT(sim::ReadProcessMemoryCalls() - before, 200000u);
}

class GameMemoryFuzzTest : public ::testing::Test {
 protected:
  // The simulated processes and the remembered offsets outlive a single test. They are cleared
  // before and after, so the order of tests does not matter.
  void SetUp() override {
    sim::ResetProcesses();
    BattleEntitiesAPI::ForgetOffsetsForTesting();
    seconds_ = EnvNumber("ZELVO_FUZZ_SECONDS", 0);
    seed_ = EnvNumber("ZELVO_FUZZ_SEED", 1);
  }
  void TearDown() override {
    BattleEntitiesAPI::ForgetOffsetsForTesting();
    sim::ResetProcesses();
  }

  // Calls the body with consecutive seeds until the image count or the time is used up, or until a
  // failure. The trace adds the seed to failure messages; setting ZELVO_FUZZ_SEED to it starts a
  // run with that image.
  template <typename Body>
  void Run(int fixedImages, Body body) {
    const auto start = std::chrono::steady_clock::now();
    int images = 0;
    for (std::uint64_t seed = seed_;; ++seed) {
      if (seconds_ == 0 && images >= fixedImages) break;
      // The time is checked between images only, so a run may last longer by one image.
      if (seconds_ != 0 && std::chrono::steady_clock::now() - start >= std::chrono::seconds(seconds_)) break;
      SCOPED_TRACE("seed " + std::to_string(seed));
      body(seed);
      ++images;
      // Stopping here makes the failing seed the last one run.
      if (HasFailure()) break;
    }
    std::printf("%d images from seed %llu\n", images, static_cast<unsigned long long>(seed_));
  }

  std::uint64_t seconds_ = 0;
  std::uint64_t seed_ = 1;
};

TEST_F(GameMemoryFuzzTest, ReaderSurvivesRandomImages) {
  int attached = 0, refused = 0;
  std::size_t entities = 0;
  Run(100, [&](std::uint64_t seed) {
    // Removes the game of the previous seed, which has the same process name. The remembered
    // offsets stay on purpose.
    sim::ResetProcesses();
    ImageMaker maker(seed);
    const BuilderOptions options = maker.Options();
    // Must follow Options() and precede the reader. When nothing is forgotten, the reader works
    // with offsets of an earlier image. Those of a random module survive into a following plain
    // image in about 64 percent of cases (0.8 at the end of one body times 0.8 here).
    if (maker.RandomModule() || maker.Chance(20)) BattleEntitiesAPI::ForgetOffsetsForTesting();
    GameMemoryBuilder game(options);
    maker.Build(game);
    LogCapture log;
    std::unique_ptr<BattleEntitiesAPI> reader;
    // Only std::runtime_error counts as a refusal. Another exception type leaves the body and
    // fails the test.
    try {
      reader = std::make_unique<BattleEntitiesAPI>(kGameProcessName);
    } catch (const std::runtime_error&) {
      BattleEntitiesAPI::ForgetOffsetsForTesting();
      ++refused;
      // Returns from the lambda alone, so the run goes on and this image still counts.
      return;  // a module without usable references: the construction's own errors
    }
    ++attached;
    entities += reader->GetBattleEntities()->size();
    ReadEverything(*reader);
    // The same reader is used again after 50 more rounds of damage, so whatever it kept from the
    // first pass meets changed memory.
    maker.Corrupt(game, 50);
    ReadEverything(*reader);
    // Offsets that point anywhere in the module.
    if (maker.Chance(20)) BattleEntitiesAPI::ForgetOffsetsForTesting();
  });
  // Shows how many images got past construction. A run in which nearly all were refused would
  // prove little.
  std::printf("%d readers attached, %d refused, %zu entities listed\n", attached, refused, entities);
  // The readers are destroyed with each body, so a remaining handle would come from a reader or
  // from a construction that threw.
  EXPECT_EQ(sim::OpenHandleCount(), 0u);
}

TEST_F(GameMemoryFuzzTest, ReaderSurvivesImagesChangingWhileItReads) {
  Run(4, [](std::uint64_t seed) {
    sim::ResetProcesses();
    // Options() is not called here, so the module has no random code and each seed searches its
    // own image.
    BattleEntitiesAPI::ForgetOffsetsForTesting();
    ImageMaker maker(seed);
    BuilderOptions options;
    options.ModuleSize = 0x200000;
    options.GWorldOffset = 0x1A0000;
    options.GEngineOffset = 0x1A0040;
    options.GNamesOffset = 0x1B0000;
    GameMemoryBuilder game(options);
    maker.Build(game);
    LogCapture log;
    // Built before the damage starts, so the offset search runs on memory that is not changing.
    BattleEntitiesAPI reader(kGameProcessName);
    std::atomic<bool> stop{false};
    // From here until the join, this thread alone uses the maker, which has no lock. It does 200
    // times 5, or 1000, rounds of damage and then ends the reading loop through the atomic flag.
    std::thread damage([&] {
      for (int i = 0; i < 200; ++i) maker.Corrupt(game, 5);
      stop = true;
    });
    while (!stop) ReadEverything(reader);
    // The thread refers to locals of this body and must end before they are destroyed. Destroying
    // a thread that is still joinable would end the program.
    damage.join();
  });
}

}  // namespace
}  // namespace zelvo
