/*
 * Reads a running process's memory to list the entities and battle points of its current battle
 * and to locate the player and camera. The constructor opens the process, takes its main module's
 * base and makes sure the offsets are known; these are held once for the whole program and shared
 * by its instances. Pointer chains from those offsets lead to the wanted objects, and a link that
 * reads as zero ends the chain with an empty result. Entity lists are cached for 200 ms, with one
 * mutex for the cache and another that admits one walk at a time.
 */
#include "game_memory/BattleEntitiesAPI.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <utility>

#include "game_memory/Format.h"
#include "platform/log.h"
#include "platform/process_list.h"

namespace zelvo {

namespace {

// Offsets found once per process and kept for every reader of it.
struct ProcessOffsets {
  // -1 marks an offset that has not been found; the code treats zero and below as a failed search.
  std::atomic<std::int64_t> gWorld{-1};
  std::atomic<std::int64_t> gNames{-1};
  std::atomic<std::int64_t> gEngine{-1};
  // Set last, after the offsets are stored, so a reader that sees true also sees them.
  std::atomic<bool> initialized{false};
  std::mutex offsetLock;
};

// The local static is created on first use, and C++ makes that safe when several threads arrive
// together.
ProcessOffsets& Shared() {
  static ProcessOffsets offsets;
  return offsets;
}

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::string_view(text).substr(0, prefix.size()) == prefix;
}

// Goes by the prefix of the object's own class name; base classes are not considered.
bool IsMonsterClass(const std::string& className) {
  return StartsWith(className, "BP_Mon_") || StartsWith(className, "BP_Boss_");
}

bool Contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The cast wraps modulo 2^64, so a negative offset would still subtract correctly.
std::uint64_t At(std::uint64_t base, std::int64_t offset) { return base + static_cast<std::uint64_t>(offset); }

}  // namespace

// ---- construction and offsets ----

BattleEntitiesAPI::BattleEntitiesAPI(const std::string& processName) {
  std::vector<ProcessInfo> processes = GetProcessesByName(processName);
  if (processes.empty()) throw std::runtime_error("未找到进程: " + processName);
  // When several processes share the name, the first one listed is taken.
  const std::uint32_t processId = processes.front().Id;
  // Asks for query and read rights only, which is all the reads below need.
  processHandle_ = ProcessHandle(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
  if (!processHandle_) throw std::runtime_error("无法打开进程");
  std::optional<ModuleInfo> module = GetMainModule(processId);
  if (!module) throw std::runtime_error("无法获取主模块");
  // Must be set before InitializeOffsets, because FindOffsets adds it to the names offset.
  moduleBase_ = module->Base;
  LogLine("✓ 已连接: " + processName + " (PID: " + std::to_string(processId) + ")");
  LogLine("  模块基址: 0x" + Hex(moduleBase_));
  InitializeOffsets(processName);
  // Repeated here for the case where the offsets were already loaded: FindOffsets is then skipped
  // and would not have set this address.
  gNamesAddress_ = At(moduleBase_, Shared().gNames.load());
}

BattleEntitiesAPI::~BattleEntitiesAPI() = default;

// Three separate loads, not one snapshot: during a search some values may be new while others are
// still -1.
GameOffsets BattleEntitiesAPI::Offsets() {
  return GameOffsets{Shared().gWorld.load(), Shared().gNames.load(), Shared().gEngine.load()};
}

// The acquire load pairs with the release store in InitializeOffsets, so after true the stored
// offsets are visible.
bool BattleEntitiesAPI::OffsetsInitialized() { return Shared().initialized.load(std::memory_order_acquire); }

void BattleEntitiesAPI::ForgetOffsetsForTesting() {
  ProcessOffsets& shared = Shared();
  // Waits for a running search to finish, so the reset cannot mix with its stores.
  std::lock_guard lock(shared.offsetLock);
  shared.initialized.store(false);
  shared.gWorld.store(-1);
  shared.gNames.store(-1);
  shared.gEngine.store(-1);
}

// Checks the flag once without the lock for the common case and again under it, so the slow search
// runs once even when several instances are built together.
void BattleEntitiesAPI::InitializeOffsets(const std::string& processName) {
  ProcessOffsets& shared = Shared();
  if (shared.initialized.load(std::memory_order_acquire)) {
    LogLine("✓ 使用已加载的偏移");
    return;
  }
  std::lock_guard lock(shared.offsetLock);
  // Another thread may have finished the search while this one waited for the lock.
  if (shared.initialized.load(std::memory_order_acquire)) {
    LogLine("✓ 使用已加载的偏移");
    return;
  }
  LogLine("\n正在查找游戏偏移...");
  FindOffsets(processName);
  // Reached only when FindOffsets did not throw. After a failure the flag stays false and the next
  // instance searches again.
  shared.initialized.store(true, std::memory_order_release);
}

void BattleEntitiesAPI::FindOffsets(const std::string& processName) {
  ProcessOffsets& shared = Shared();
  try {
    // Created only when a search is needed; an instance that reuses loaded offsets keeps finder_
    // empty, and the two search helpers then return -1.
    finder_ = std::make_unique<OffsetFinder>(processName);

    LogWrite("  查找 GWorld... ");
    const std::int64_t gWorld = finder_->FindGWorld();
    shared.gWorld.store(gWorld);
    // Required: the way to the game state and the battle starts at this offset.
    if (gWorld <= 0) {
      LogLine("✗ 失败");
      throw std::runtime_error("无法找到 GWorld 偏移");
    }
    LogLine("✓ 0x" + Hex(gWorld));

    LogWrite("  查找 GNames... ");
    const std::int64_t gNames = FindGNamesOffset();
    shared.gNames.store(gNames);
    // Required as well: without the name table no object or class could be identified.
    if (gNames <= 0) {
      LogLine("✗ 失败");
      throw std::runtime_error("无法找到 GNames 偏移");
    }
    LogLine("✓ 0x" + Hex(gNames));
    gNamesAddress_ = At(moduleBase_, gNames);

    LogWrite("  查找 GEngine... ");
    const std::int64_t gEngine = FindGEngineOffset();
    shared.gEngine.store(gEngine);
    // Optional: without it GetPlayerController returns 0 and the camera and player queries give
    // zero values, while entities and battle points are still reachable through GWorld.
    if (gEngine > 0) {
      LogLine("✓ 0x" + Hex(gEngine));
    } else {
      LogLine("⚠ 未找到（非必需）");
    }
    LogLine("✓ 偏移查找完成\n");
  } catch (const std::exception& error) {
    LogLine(std::string("\n⚠ 偏移查找失败: ") + error.what());
    LogLine("请使用工具手动查找偏移: test/QuickFindAllOffsets");
    // Passed on after logging, so the constructor fails and no half-initialised reader exists.
    throw;
  }
}

// The pattern may match in several places, so each match votes for the address it refers to and
// the most frequent one wins. Targets A, B, B give B.
std::int64_t BattleEntitiesAPI::FindGNamesOffset() const {
  if (!finder_) return -1;
  const std::vector<std::int64_t> matches = finder_->SearchPattern(kGNamesPattern);
  if (matches.empty()) return -1;
  std::vector<std::pair<std::int64_t, int>> votes;  // in the order of each target's first vote
  for (std::int64_t match : matches) {
    const std::int64_t target = finder_->SevenByteTarget(match);
    auto it = std::find_if(votes.begin(), votes.end(), [target](const auto& v) { return v.first == target; });
    if (it == votes.end()) {
      votes.emplace_back(target, 1);
    } else {
      ++it->second;
    }
  }
  std::pair<std::int64_t, int> best = votes.front();
  for (const auto& v : votes) {
    // The strict comparison keeps the earliest target on a tie, so the result does not depend on
    // anything but the match order.
    if (v.second > best.second) best = v;
  }
  return best.first;
}

std::int64_t BattleEntitiesAPI::FindGEngineOffset() const {
  if (!finder_) return -1;
  const std::vector<std::int64_t> matches = finder_->SearchPattern(kGEnginePattern);
  if (matches.empty()) return -1;
  // Uses the first match alone, without a vote.
  return finder_->CalculateRipRelativeOffset(matches.front() + kGEngineStoreOffset, 7);
}

// ---- typed reads ----

bool BattleEntitiesAPI::ReadBytes(std::uint64_t address, void* out, std::size_t size) const {
  SIZE_T read = 0;
  // Success is judged by the return value; the system call fails if part of the range cannot be
  // read.
  return ReadProcessMemory(processHandle_.Get(), reinterpret_cast<LPCVOID>(static_cast<std::uintptr_t>(address)), out,
                           size, &read) != 0;
}

// Returns 0 for a failed read, the same as for a stored null, so callers need one test for both.
std::uint64_t BattleEntitiesAPI::ReadPointer(std::uint64_t address) const {
  std::uint64_t value = 0;
  return ReadBytes(address, &value, sizeof(value)) ? value : 0;
}

// A failed read looks like a stored 0, so callers must not take 0 as proof of a value.
std::int32_t BattleEntitiesAPI::ReadInt32(std::uint64_t address) const {
  std::int32_t value = 0;
  return ReadBytes(address, &value, sizeof(value)) ? value : 0;
}

// The 16-bit value is sign-extended: FFFF comes back as -1, which ReadFName relies on.
std::int32_t BattleEntitiesAPI::ReadShort(std::uint64_t address) const {
  std::int16_t value = 0;
  return ReadBytes(address, &value, sizeof(value)) ? value : 0;
}

std::uint8_t BattleEntitiesAPI::ReadByte(std::uint64_t address) const {
  std::uint8_t value = 0;
  return ReadBytes(address, &value, sizeof(value)) ? value : 0;
}

// Rejects null, the low addresses and values beyond the 47-bit user range; both limits are
// themselves excluded. It is a plausibility test and does not show that the address can be read.
bool BattleEntitiesAPI::IsValidPointer(std::uint64_t address) {
  return address > 0x10000 && address < 0x7FFFFFFFFFFFull;
}

// Looks an object's name up in the name table and does not throw: trouble comes back as "Invalid",
// "BadLength" or "Error", which callers compare by text.
std::string BattleEntitiesAPI::ReadFName(std::uint64_t object) const {
  try {
    const std::int32_t index = ReadInt32(object + layout::kObjectName);
    if (index == 0) return "Invalid";
    // The upper 16 bits choose a block and the lower 16 a position counted in two-byte steps.
    // Index 0x00020010 uses the pointer 16 bytes into the block table and then the entry 0x20
    // bytes into that block.
    const std::int64_t blockNumber = index >> 16;
    const std::uint64_t block =
        ReadPointer(gNamesAddress_ + layout::kNamePoolBlocks + static_cast<std::uint64_t>(blockNumber * 8));
    if (!IsValidPointer(block)) return "Invalid";
    const std::uint64_t entry = block + static_cast<std::uint64_t>(index & 0xFFFF) * 2;
    // The length sits above the lowest six bits of the entry header: 0x0140 >> 6 = 5. A header
    // with its top bit set is negative here and fails the test below.
    const std::int32_t length = ReadShort(entry) >> 6;
    // Also keeps the read inside the fixed buffer.
    if (length < 1 || length > layout::kMaxNameLength) return "BadLength";
    char bytes[layout::kMaxNameLength];
    SIZE_T read = 0;
    ReadProcessMemory(processHandle_.Get(), reinterpret_cast<LPCVOID>(static_cast<std::uintptr_t>(entry + 2)), bytes,
                      static_cast<SIZE_T>(length), &read);
    // Uses the number of bytes actually delivered, so a failed read yields a short or empty name
    // and not leftover buffer contents.
    const std::size_t got = std::min<std::size_t>(read, static_cast<std::size_t>(length));
    std::string name;
    name.reserve(got);
    for (std::size_t i = 0; i < got; ++i) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      // Bytes outside ASCII become '?', which keeps the name valid in UTF-8 log lines.
      name.push_back(c > 0x7F ? '?' : static_cast<char>(c));
    }
    while (!name.empty() && name.back() == '\0') name.pop_back();
    return name;
  } catch (...) {
    return "Error";
  }
}

// ---- the object graph ----

std::uint64_t BattleEntitiesAPI::GetGameState() const {
  // Read afresh on each call, so a replaced world object is picked up without a reset.
  const std::uint64_t world = ReadPointer(At(moduleBase_, Shared().gWorld.load()));
  if (world == 0) return 0;
  return ReadPointer(world + layout::kWorldGameState);
}

// One more link after the game state; 0 means that some link on the way was null or unreadable.
std::uint64_t BattleEntitiesAPI::GetBattle() const {
  const std::uint64_t gameState = GetGameState();
  if (gameState == 0) return 0;
  return ReadPointer(gameState + layout::kGameStateBattle);
}

// Follows engine, hop, array and first element to the controller, testing each link before the
// next offset is added to it. Adding to a null link would give a small bogus address.
std::uint64_t BattleEntitiesAPI::GetPlayerController() const {
  const std::int64_t gEngine = Shared().gEngine.load();
  if (gEngine <= 0) return 0;
  const std::uint64_t engine = ReadPointer(At(moduleBase_, gEngine));
  if (engine == 0) return 0;
  const std::uint64_t hop = ReadPointer(engine + layout::kEngineHop);
  if (hop == 0) return 0;
  const std::uint64_t array = ReadPointer(hop + layout::kHopArray);
  if (array == 0) return 0;
  const std::uint64_t first = ReadPointer(array);
  if (first == 0) return 0;
  return ReadPointer(first + layout::kHopController);
}

std::uint64_t BattleEntitiesAPI::GetCameraObject() const {
  const std::uint64_t controller = GetPlayerController();
  if (controller == 0) return 0;
  return ReadPointer(controller + layout::kControllerCamera);
}

// A zero vector means no camera was reached, so callers cannot tell that from a camera at the
// origin.
FVector BattleEntitiesAPI::GetCameraLocation() {
  const std::uint64_t camera = GetCameraObject();
  if (camera == 0) return FVector{};
  return ReadStruct<FVector>(camera + layout::kCameraLocation);
}

FRotator BattleEntitiesAPI::GetCameraRotation() {
  const std::uint64_t camera = GetCameraObject();
  if (camera == 0) return FRotator{};
  return ReadStruct<FRotator>(camera + layout::kCameraRotation);
}

// Goes from the controller to its pawn and on to the root component, which holds the location. A
// missing link gives the zero vector.
FVector BattleEntitiesAPI::GetPlayerLocation() {
  const std::uint64_t controller = GetPlayerController();
  if (controller == 0) return FVector{};
  const std::uint64_t actor = ReadPointer(controller + layout::kControllerPawn);
  if (actor == 0) return FVector{};
  const std::uint64_t component = ReadPointer(actor + layout::kActorRootComponent);
  if (component == 0) return FVector{};
  return ReadStruct<FVector>(component + layout::kComponentLocation);
}

FVector BattleEntitiesAPI::GetActorPosition(std::uint64_t actor) const {
  // Applies the range test and not just a null test, since the actor comes from a map element and
  // may be stale.
  const std::uint64_t component = ReadPointer(actor + layout::kActorRootComponent);
  if (!IsValidPointer(component)) return FVector{};
  return ReadStruct<FVector>(component + layout::kComponentLocation);
}

// Lists class names from the object's own class upwards, ending with Actor or AActor when the walk
// gets there. An invalid start gives an empty list, which IsActorClass reports as not an actor.
std::vector<std::string> BattleEntitiesAPI::GetClassHierarchy(std::uint64_t classAddress) const {
  std::vector<std::string> names;
  std::uint64_t current = classAddress;
  int depth = 0;
  while (IsValidPointer(current) && depth < layout::kMaxClassDepth) {
    std::string name = ReadFName(current);
    // An unreadable name ends the walk; the names gathered so far are kept.
    if (name.empty() || name == "Invalid" || name == "Error") break;
    names.push_back(name);
    if (name == "Actor" || name == "AActor") break;
    const std::uint64_t super = ReadPointer(current + layout::kClassSuper);
    // A class that is its own parent would loop; longer cycles are stopped by the depth limit.
    if (super == current) break;
    ++depth;
    current = super;
  }
  return names;
}

bool BattleEntitiesAPI::IsActorClass(const std::vector<std::string>& hierarchy) {
  return Contains(hierarchy, "Actor") || Contains(hierarchy, "AActor");
}

// ---- entities ----

EntityList BattleEntitiesAPI::GetBattleEntities() {
  // Gives the cached list while it is younger than 200 ms, otherwise null. cacheMutex_ is held
  // just for this look, not during a walk, so callers with a fresh cache are not delayed by memory
  // reads.
  auto fresh = [this]() -> EntityList {
    std::lock_guard lock(cacheMutex_);
    if (entityCache_ && ElapsedMs(lastEntityRead_) < 200) return entityCache_;
    return nullptr;
  };
  if (EntityList cached = fresh()) return cached;
  // One walk at a time: a caller that waited for another's walk takes its result.
  std::lock_guard walk(walkMutex_);
  if (EntityList cached = fresh()) return cached;
  return GetBattleEntitiesInternal();
}

EntityList BattleEntitiesAPI::GetBattleEntitiesInternal() {
  auto list = std::make_shared<std::vector<EntityInfo>>();
  // Publishes the list and stamps it at the end of the walk, so its age counts from completion.
  // The pointer is shared: a caller may keep an old list after the cache moves on.
  auto store = [&]() -> EntityList {
    EntityList result = list;
    std::lock_guard lock(cacheMutex_);
    entityCache_ = result;
    lastEntityRead_ = Now();
    return result;
  };
  try {
    const std::uint64_t battle = GetBattle();
    if (battle == 0) {
      LogLine("⚠ 无法获取 Battle 对象");
      // Returned without storing, here and for an empty map, so the next call tries again at once.
      return list;
    }
    const TMapData header = ReadStruct<TMapData>(battle + layout::kBattleEntities);
    if (header.Count <= 0 || !IsValidPointer(header.Data)) {
      LogLine("⚠ Entities 为空");
      return list;
    }
    // The cap bounds the walk when the count read from memory is implausibly large.
    for (int i = 0; i < header.Count && i < layout::kMaxEntityElements; ++i) {
      try {
        const std::uint64_t element = header.Data + layout::kMapElementSize * static_cast<std::uint64_t>(i);
        // Free slots stay inside the element array, so the count covers them and they have to be
        // passed over.
        if (ReadInt32(element + layout::kElementFreeMark) == -1) continue;
        EntityInfo entity;
        entity.Id = ReadInt32(element + layout::kElementKey);
        const std::uint64_t object = ReadPointer(element + layout::kElementObject);
        if (!IsValidPointer(object)) continue;
        entity.Name = ReadFName(object);
        if (entity.Name.empty() || entity.Name == "Invalid") continue;
        const std::uint64_t classAddress = ReadPointer(object + layout::kObjectClass);
        entity.ClassName = IsValidPointer(classAddress) ? ReadFName(classAddress) : "Unknown";
        // An invalid class address gives an empty hierarchy: the entity is still listed, but as a
        // non-actor without a position.
        entity.ClassHierarchy = GetClassHierarchy(classAddress);
        entity.IsActor = IsActorClass(entity.ClassHierarchy);
        entity.Address = object;
        if (entity.IsActor) {
          entity.Position = GetActorPosition(object);
          // The flag is read only for monster and boss classes; other entities keep the default of
          // EntityInfo.
          if (IsMonsterClass(entity.ClassName)) entity.IsDead = ReadByte(object + layout::kMonsterDead) != 0;
          // Tests the whole hierarchy, so classes derived from MechanismBase count too, unlike the
          // prefix test for monsters.
          if (Contains(entity.ClassHierarchy, "MechanismBase")) {
            entity.IsMechanismReady = ReadByte(object + layout::kMechanismReady) != 0;
            entity.IsMechanismTriggered = ReadByte(object + layout::kMechanismTriggered) != 0;
          }
        }
        list->push_back(std::move(entity));
      } catch (const std::exception& error) {
        // Caught per element, so one bad entry does not lose the rest of the list.
        LogLine("  ⚠ 读取实体 " + std::to_string(i) + " 失败: " + error.what());
      }
    }
    return store();
  } catch (const std::exception& error) {
    LogLine(std::string("❌ 错误: ") + error.what());
    // What was gathered before the error is cached as well, so a failing walk is not repeated
    // within the 200 ms.
    return store();
  }
}

// Walks its map the way the entity walk does, but without a cache: each call reads the memory
// again.
std::vector<BattlePointInfo> BattleEntitiesAPI::GetBattlePoints() {
  std::vector<BattlePointInfo> list;
  try {
    const std::uint64_t battle = GetBattle();
    if (battle == 0) {
      LogLine("⚠ 无法获取 Battle 对象");
      return list;
    }
    const TMapData header = ReadStruct<TMapData>(battle + layout::kBattlePoints);
    LogLine("✓ BattlePoints 数量: " + std::to_string(header.Count));
    if (header.Count <= 0 || !IsValidPointer(header.Data)) {
      LogLine("⚠ BattlePoints 为空");
      return list;
    }
    // Has its own cap, separate from the one for entities.
    for (int i = 0; i < header.Count && i < layout::kMaxBattlePointElements; ++i) {
      try {
        const std::uint64_t element = header.Data + layout::kMapElementSize * static_cast<std::uint64_t>(i);
        if (ReadInt32(element + layout::kElementFreeMark) == -1) continue;
        const std::int32_t id = ReadInt32(element + layout::kElementKey);
        const std::uint64_t object = ReadPointer(element + layout::kElementObject);
        if (!IsValidPointer(object)) continue;
        std::string name = ReadFName(object);
        if (name.empty() || name == "Invalid") continue;
        const std::uint64_t classAddress = ReadPointer(object + layout::kObjectClass);
        std::string className = IsValidPointer(classAddress) ? ReadFName(classAddress) : "Unknown";
        std::vector<std::string> hierarchy = GetClassHierarchy(classAddress);
        // Unlike the entity list, this one drops non-actors, so each returned point has had its
        // position looked up.
        if (!IsActorClass(hierarchy)) {
          LogLine("  ⚠ 跳过非Actor BattlePoint: " + name + " (" + className + ")");
          continue;
        }
        BattlePointInfo point;
        point.Id = id;
        point.Address = object;
        point.Name = std::move(name);
        point.ClassName = std::move(className);
        point.IsActor = true;
        point.ClassHierarchy = std::move(hierarchy);
        point.Position = GetActorPosition(object);
        list.push_back(std::move(point));
      } catch (const std::exception& error) {
        LogLine("  ⚠ 读取 BattlePoint " + std::to_string(i) + " 失败: " + error.what());
      }
    }
  } catch (const std::exception& error) {
    LogLine(std::string("❌ 获取 BattlePoints 错误: ") + error.what());
  }
  return list;
}

// Updates the caller's copy in place from the address recorded by the walk, which is cheaper than
// a new walk. Only position and the dead flag change; name, classes and mechanism flags stay as
// they were.
void BattleEntitiesAPI::RefreshEntityPosition(EntityInfo& entity) {
  if (!entity.IsActor) return;
  try {
    // If the root component is no longer valid, the old position is replaced by the zero vector.
    entity.Position = GetActorPosition(entity.Address);
    if (IsMonsterClass(entity.ClassName)) entity.IsDead = ReadByte(entity.Address + layout::kMonsterDead) != 0;
  } catch (const std::exception& error) {
    LogLine("⚠ 刷新实体位置失败: " + entity.Name + " - " + error.what());
  }
}

}  // namespace zelvo
