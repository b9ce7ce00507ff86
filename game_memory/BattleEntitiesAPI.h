#pragma once
// The automation's read-only view into the game process: the battle's entities and battle
// points, the player's location and the camera's location and rotation.
//
// Construction attaches to the game and makes sure the three global pointers are known; they
// are searched at most once per process and kept for every later reader. Reads never throw:
// a failed read yields 0, a zero record, an empty list or one of the names "Invalid",
// "BadLength", "Error", "Unknown".
//
// Safe for concurrent callers: GetBattleEntities hands out an immutable list (cached for
// 200 ms); RefreshEntityPosition works on the caller's own copy of a record.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "game_memory/GameRecords.h"
#include "game_memory/OffsetFinder.h"
#include "game_memory/ProcessHandle.h"
#include "platform/clock.h"

namespace zelvo {

using EntityList = std::shared_ptr<const std::vector<EntityInfo>>;

// The game's object layout (byte offsets).
namespace layout {
inline constexpr std::uint64_t kWorldGameState = 0x130;
inline constexpr std::uint64_t kGameStateBattle = 0xE90;
inline constexpr std::uint64_t kBattleEntities = 0x380;
inline constexpr std::uint64_t kBattlePoints = 0x940;
inline constexpr std::uint64_t kEngineHop = 0xE18;
inline constexpr std::uint64_t kHopArray = 0x38;
inline constexpr std::uint64_t kHopController = 0x30;
inline constexpr std::uint64_t kControllerCamera = 0x338;
inline constexpr std::uint64_t kCameraLocation = 0x1C80;
inline constexpr std::uint64_t kCameraRotation = 0x1C8C;
inline constexpr std::uint64_t kControllerPawn = 0x320;
inline constexpr std::uint64_t kActorRootComponent = 0x160;
inline constexpr std::uint64_t kComponentLocation = 0x1D0;
inline constexpr std::uint64_t kObjectClass = 0x10;
inline constexpr std::uint64_t kObjectName = 0x18;
inline constexpr std::uint64_t kClassSuper = 0x40;
inline constexpr std::uint64_t kMonsterDead = 0x122B;
inline constexpr std::uint64_t kMechanismReady = 0x9D8;
inline constexpr std::uint64_t kMechanismTriggered = 0x9D9;
inline constexpr std::uint64_t kMapElementSize = 24;
inline constexpr std::uint64_t kElementKey = 0;
inline constexpr std::uint64_t kElementObject = 8;
inline constexpr std::uint64_t kElementFreeMark = 20;
inline constexpr std::uint64_t kNamePoolBlocks = 0x10;
inline constexpr int kMaxEntityElements = 1000;
inline constexpr int kMaxBattlePointElements = 100;
inline constexpr int kMaxClassDepth = 10;
inline constexpr int kMaxNameLength = 1024;
}  // namespace layout

// The offsets found by the discovery, module-relative; -1 (or <= 0) when not found.
struct GameOffsets {
  std::int64_t GWorldOffset = -1;
  std::int64_t GNamesOffset = -1;
  std::int64_t GEngineOffset = -1;
};

class BattleEntitiesAPI {
 public:
  // Attaches to the first process of that name ("EM-Win64-Shipping" in a run) and finds the
  // offsets unless this process already knows them. Throws std::runtime_error with
  // "未找到进程: <name>", "无法打开进程", "无法获取主模块", "无法找到 GWorld 偏移",
  // "无法找到 GNames 偏移" or an attach error of the offset finder.
  explicit BattleEntitiesAPI(const std::string& processName);
  ~BattleEntitiesAPI();
  BattleEntitiesAPI(const BattleEntitiesAPI&) = delete;
  BattleEntitiesAPI& operator=(const BattleEntitiesAPI&) = delete;

  // Entities of the current battle map; the same list object within 200 ms of its walk.
  EntityList GetBattleEntities();
  // Actors of the battle-point map; walked on every call.
  std::vector<BattlePointInfo> GetBattlePoints();
  // Re-reads Position and, for monsters and bosses, IsDead of the caller's record.
  void RefreshEntityPosition(EntityInfo& entity);

  FVector GetPlayerLocation();
  FVector GetCameraLocation();
  FRotator GetCameraRotation();

  // The offsets known to this process.
  static GameOffsets Offsets();
  static bool OffsetsInitialized();
  // Tests only: forgets the process-wide offsets so the next reader searches again.
  static void ForgetOffsetsForTesting();

  // Lower-level reads, one ReadProcessMemory each; 0 or the zero record on failure.
  std::uint64_t ReadPointer(std::uint64_t address) const;
  std::int32_t ReadInt32(std::uint64_t address) const;
  std::int32_t ReadShort(std::uint64_t address) const;
  std::uint8_t ReadByte(std::uint64_t address) const;
  template <typename T>
  T ReadStruct(std::uint64_t address) const;
  static bool IsValidPointer(std::uint64_t address);
  // Name of an object through its name index and the name pool.
  std::string ReadFName(std::uint64_t object) const;
  // Class names from `classAddress` upward, at most 10, ending at "Actor"/"AActor".
  std::vector<std::string> GetClassHierarchy(std::uint64_t classAddress) const;
  static bool IsActorClass(const std::vector<std::string>& hierarchy);
  std::uint64_t GetGameState() const;
  std::uint64_t GetBattle() const;
  std::uint64_t GetPlayerController() const;
  FVector GetActorPosition(std::uint64_t actor) const;

  std::uint64_t ModuleBase() const { return moduleBase_; }
  std::uint64_t NamePoolAddress() const { return gNamesAddress_; }

 private:
  void InitializeOffsets(const std::string& processName);
  void FindOffsets(const std::string& processName);
  std::int64_t FindGNamesOffset() const;
  std::int64_t FindGEngineOffset() const;
  EntityList GetBattleEntitiesInternal();
  bool ReadBytes(std::uint64_t address, void* out, std::size_t size) const;
  std::uint64_t GetCameraObject() const;

  std::unique_ptr<OffsetFinder> finder_;
  ProcessHandle processHandle_;
  std::uint64_t moduleBase_ = 0;
  std::uint64_t gNamesAddress_ = 0;

  // The cache and its time stamp change together under cacheMutex_; walkMutex_ keeps two
  // callers from walking the map at the same moment.
  std::mutex cacheMutex_;
  std::mutex walkMutex_;
  EntityList entityCache_;
  Clock::time_point lastEntityRead_{};
};

template <typename T>
T BattleEntitiesAPI::ReadStruct(std::uint64_t address) const {
  static_assert(std::is_trivially_copyable_v<T>);
  T value{};
  if (!ReadBytes(address, &value, sizeof(T))) return T{};
  return value;
}

}  // namespace zelvo
