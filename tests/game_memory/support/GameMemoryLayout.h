#pragma once
// Lays out the game's memory in an address space: a main module whose instruction patterns
// address the world, name-pool and engine globals; the world -> game state -> battle chain with
// the entity and battle-point maps; objects with classes and super-class chains; a name pool
// in the game's block/entry format; actors with location components; the engine -> player
// controller -> camera and pawn chain; the dead, ready and triggered flags.
//
// The address space is a simulated process's memory image (GameMemoryBuilder.h) or, in the
// stand-in game for Windows, the stand-in's own memory.
//
// Every method is safe to call while readers read the memory from other threads.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "game_memory/GameRecords.h"

namespace zelvo::memsim {

// Where a layout writes: byte-granular mapping, writes and reads of an address space.
class MemorySpace {
 public:
  virtual ~MemorySpace() = default;
  // Makes [address, address + size) readable and writable, zero-filled where new.
  virtual bool Map(std::uint64_t address, std::uint64_t size) = 0;
  // False (and nothing written) unless the whole range is mapped.
  virtual bool Write(std::uint64_t address, const void* data, std::size_t size) = 0;
  // Copies the readable leading bytes of the range; returns how many.
  virtual std::size_t Read(std::uint64_t address, void* out, std::size_t size) const = 0;

  template <typename T>
  bool WriteValue(std::uint64_t address, const T& value) {
    return Write(address, &value, sizeof(T));
  }
  template <typename T>
  T ReadValue(std::uint64_t address) const {
    T value{};
    Read(address, &value, sizeof(T));
    return value;
  }
};

struct LayoutOptions {
  std::uint64_t ModuleBase = 0x7FF612340000ull;
  std::uint64_t HeapBase = 0x20000000000ull;
  // Module-relative places of the globals.
  std::int64_t GWorldOffset = 0x3A0000;
  std::int64_t GNamesOffset = 0x3B0000;  // the pool itself
  std::int64_t GEngineOffset = 0x3A0040;
  // Plant one reference of GWorld pattern 1, of GNames and of GEngine at these offsets
  // (negative: not planted).
  std::int64_t GWorldReferenceAt = 0x1000;
  std::int64_t GNamesReferenceAt = 0x2000;
  std::int64_t GEngineReferenceAt = 0x3000;
  bool WithBattle = true;  // the game state points at the battle object
  bool WithEngine = true;  // the engine chain reaches a controller with camera and pawn
};

// The name pool's block table: 8-byte block pointers from byte 0x10 of the pool.
inline constexpr int kNameBlockCount = 8192;
inline constexpr std::uint64_t kNamePoolBytes = 0x10 + 8 * kNameBlockCount;

// One slot of an entity or battle-point map.
struct MapSlot {
  std::int32_t Key = 0;
  std::uint64_t Object = 0;
  bool Free = false;  // marked -1: a slot without element
};

class GameMemoryLayout {
 public:
  // Lays out the module's references, the world and the engine chains in `space`, which
  // must outlive the layout and already hold the module's image at options.ModuleBase.
  GameMemoryLayout(const LayoutOptions& options, MemorySpace& space);
  GameMemoryLayout(const GameMemoryLayout&) = delete;
  GameMemoryLayout& operator=(const GameMemoryLayout&) = delete;

  std::uint64_t ModuleBase() const { return options_.ModuleBase; }

  // ---- the main module ----
  // Writes an instance of GWorld pattern `pattern` (1 to 7) at `at` whose target is `target`
  // (module-relative offsets).
  void PlantGWorldReference(int pattern, std::int64_t at, std::int64_t target);
  void PlantGNamesReference(std::int64_t at, std::int64_t target);
  void PlantGEngineReference(std::int64_t at, std::int64_t target);
  // Writes raw bytes into the module.
  void WriteModule(std::int64_t at, const std::vector<std::uint8_t>& bytes);

  // ---- raw memory ----
  // Fresh zeroed, mapped memory on the simulated heap.
  std::uint64_t Allocate(std::size_t size, std::size_t align = 16);
  template <typename T>
  void Write(std::uint64_t address, const T& value) {
    space_.WriteValue(address, value);
  }
  void WriteBytes(std::uint64_t address, const void* data, std::size_t size) { space_.Write(address, data, size); }

  // ---- the name pool ----
  // Index of `name` in the pool (added on first use; the same name gives the same index).
  std::int32_t AddName(std::string_view name);
  // An entry with a header and bytes of the caller's choice (always a new index).
  std::int32_t AddRawNameEntry(std::uint16_t header, const std::vector<std::uint8_t>& bytes);
  // Points block number `block` of the pool's table at `address` (0 clears it).
  void SetNameBlock(int block, std::uint64_t address);

  // ---- objects and classes ----
  std::uint64_t AddClass(std::string_view name, std::uint64_t superClass = 0);
  // Classes from own class (first) up to the root (last); classes already made for the same
  // upward chain are reused. Returns the own class.
  std::uint64_t ClassChain(const std::vector<std::string>& ownClassFirst);
  void SetSuperClass(std::uint64_t classAddress, std::uint64_t superClass);
  std::uint64_t AddObject(std::string_view name, std::uint64_t classAddress);
  // An actor with its location component.
  std::uint64_t AddActor(std::string_view name, std::uint64_t classAddress, FVector position = {});
  void SetObjectClass(std::uint64_t object, std::uint64_t classAddress);
  void SetNameIndex(std::uint64_t object, std::int32_t index);
  void SetActorPosition(std::uint64_t actor, FVector position);
  void SetRootComponent(std::uint64_t actor, std::uint64_t component);
  void SetDead(std::uint64_t actor, bool dead);
  void SetMechanismFlags(std::uint64_t actor, bool ready, bool triggered);

  // ---- the battle's maps ----
  // Replaces the map with a fresh element array (the old one stays mapped).
  std::uint64_t SetEntities(const std::vector<MapSlot>& slots);
  std::uint64_t SetBattlePoints(const std::vector<MapSlot>& slots);
  // Appends one slot, in place while the array has room.
  void AddEntity(const MapSlot& slot);
  void AddBattlePoint(const MapSlot& slot);
  // Raw headers.
  void SetEntityMapHeader(std::uint64_t data, std::int32_t count);
  void SetBattlePointMapHeader(std::uint64_t data, std::int32_t count);
  std::uint64_t EntityArray() const;

  // Shorthands: an actor entity with a class chain (own class first) added to the entity map
  // under `key`; returns the actor.
  std::uint64_t AddEntityActor(std::int32_t key, std::string_view name, const std::vector<std::string>& chain,
                               FVector position = {});
  std::uint64_t AddBattlePointActor(std::int32_t key, std::string_view name, const std::vector<std::string>& chain,
                                    FVector position = {});

  // ---- world and engine ----
  void SetBattlePresent(bool present);
  void SetWorldGlobal(std::uint64_t world);
  void SetEngineGlobal(std::uint64_t engine);
  std::uint64_t World() const { return world_; }
  std::uint64_t GameState() const { return gameState_; }
  std::uint64_t Battle() const { return battle_; }
  std::uint64_t Engine() const { return engine_; }
  std::uint64_t PlayerController() const { return controller_; }
  std::uint64_t Camera() const { return camera_; }
  std::uint64_t Pawn() const { return pawn_; }
  void SetCameraLocation(FVector location);
  void SetCameraRotation(FRotator rotation);
  void SetPlayerLocation(FVector location);

  // Objects' sizes: a plain object, a class, an actor, a location component.
  static constexpr std::size_t kObjectSize = 0x30;
  static constexpr std::size_t kClassSize = 0x48;
  static constexpr std::size_t kActorSize = 0x1300;
  static constexpr std::size_t kComponentSize = 0x1E0;

 private:
  struct MapState {
    std::uint64_t headerAddress = 0;
    std::uint64_t data = 0;
    std::size_t capacity = 0;
    std::vector<MapSlot> slots;
  };
  std::uint64_t AllocateLocked(std::size_t size, std::size_t align);
  std::int32_t AddNameEntryLocked(std::uint16_t header, const std::uint8_t* bytes, std::size_t size);
  std::uint64_t AddClassLocked(std::string_view name, std::uint64_t superClass);
  std::uint64_t AddObjectLocked(std::string_view name, std::uint64_t classAddress, std::size_t size);
  std::uint64_t ReplaceMapLocked(MapState& map, const std::vector<MapSlot>& slots);
  void AppendMapLocked(MapState& map, const MapSlot& slot);
  void WriteSlotLocked(std::uint64_t data, std::size_t index, const MapSlot& slot);
  void WriteModuleLocked(std::int64_t at, const std::vector<std::uint8_t>& bytes);
  std::vector<std::uint8_t> PatternBytes(std::string_view pattern) const;

  LayoutOptions options_;
  MemorySpace& space_;
  mutable std::mutex mutex_;
  // heap arena
  std::uint64_t arenaNext_ = 0;
  std::uint64_t arenaEnd_ = 0;
  std::uint64_t nextArenaBase_ = 0;
  // name pool
  std::uint64_t poolAddress_ = 0;
  int currentBlock_ = -1;
  std::uint64_t currentBlockAddress_ = 0;
  std::uint32_t blockCursor_ = 0;  // bytes used in the current block
  std::map<std::string, std::int32_t, std::less<>> names_;
  std::map<std::string, std::uint64_t> classChains_;  // "own|super|...|root" -> class
  // world
  std::uint64_t world_ = 0, gameState_ = 0, battle_ = 0;
  std::uint64_t engine_ = 0, hop_ = 0, hopArray_ = 0, hopFirst_ = 0, controller_ = 0, camera_ = 0, pawn_ = 0;
  MapState entities_;
  MapState battlePoints_;
};

}  // namespace zelvo::memsim
