/*
 * Builds a game's data in a MemorySpace: code references and global pointers in the module, then
 * names, classes, objects, actors and two maps in heap arenas. The constructor lays out two
 * pointer chains, from the world global to the battle and from the engine global to the camera and
 * pawn; later calls extend them or change single links. Heap storage comes from one bump allocator
 * that does not reuse it, so addresses handed out stay valid. Methods ending in Locked expect the
 * caller to hold mutex_, and the public methods that allocate take it themselves.
 */
#include "tests/game_memory/support/GameMemoryLayout.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "game_memory/BattleEntitiesAPI.h"
#include "game_memory/OffsetFinder.h"

namespace zelvo::memsim {

namespace {

constexpr std::uint64_t kArenaSize = 0x100000;
constexpr std::uint64_t kArenaGap = 0x10000;  // unmapped space after every arena
constexpr std::uint32_t kNameBlockSize = 0x20000;

// Works for any non-zero align, not just powers of two; 0x13 with align 16 gives 0x20.
std::uint64_t AlignUp(std::uint64_t value, std::uint64_t align) { return (value + align - 1) / align * align; }

std::vector<std::uint8_t> Le32(std::int32_t value) {
  std::vector<std::uint8_t> bytes(4);
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

}  // namespace

GameMemoryLayout::GameMemoryLayout(const LayoutOptions& options, MemorySpace& space) : options_(options), space_(space) {
  nextArenaBase_ = options.HeapBase;

  std::lock_guard lock(mutex_);
  // Set before the first name is added, because AddNameEntryLocked writes the block's address into
  // the table at poolAddress_.
  poolAddress_ = options.ModuleBase + static_cast<std::uint64_t>(options.GNamesOffset);
  // Being first, this entry sits at block 0, offset 0, so index 0 reads as "None". Its header is
  // the length shifted left by 6, here 4 << 6 = 0x100.
  AddNameEntryLocked(static_cast<std::uint16_t>(4 << 6), reinterpret_cast<const std::uint8_t*>("None"), 4);

  // A negative offset leaves the reference out; the global itself is still written below.
  if (options.GWorldReferenceAt >= 0) {
    const std::vector<std::uint8_t> bytes = PatternBytes(kGWorldPatterns[0]);
    std::vector<std::uint8_t> b = bytes;
    // The displacement counts from the end of the 7-byte instruction: 3 leading bytes, then the 4
    // replaced here. A reference at 0x1000 to a global at 0x5000 stores 0x5000 - 0x1007 = 0x3FF9.
    const auto disp = Le32(static_cast<std::int32_t>(options.GWorldOffset - (options.GWorldReferenceAt + 7)));
    std::copy(disp.begin(), disp.end(), b.begin() + 3);
    WriteModuleLocked(options.GWorldReferenceAt, b);
  }
  if (options.GNamesReferenceAt >= 0) {
    std::vector<std::uint8_t> b = PatternBytes(kGNamesPattern);
    const auto disp = Le32(static_cast<std::int32_t>(options.GNamesOffset - (options.GNamesReferenceAt + 7)));
    std::copy(disp.begin(), disp.end(), b.begin() + 3);
    WriteModuleLocked(options.GNamesReferenceAt, b);
  }
  if (options.GEngineReferenceAt >= 0) {
    std::vector<std::uint8_t> b = PatternBytes(kGEnginePattern);
    // The instruction that holds the displacement lies inside this pattern, not at its start, so
    // both the end of the instruction and the patched bytes are worked out from the store's own
    // offset.
    const std::int64_t store = options.GEngineReferenceAt + kGEngineStoreOffset;
    const auto disp = Le32(static_cast<std::int32_t>(options.GEngineOffset - (store + 7)));
    std::copy(disp.begin(), disp.end(), b.begin() + kGEngineStoreOffset + 3);
    WriteModuleLocked(options.GEngineReferenceAt, b);
  }

  // world -> game state -> battle
  world_ = AllocateLocked(0x200, 16);
  gameState_ = AllocateLocked(0x1000, 16);
  battle_ = AllocateLocked(0x1000, 16);
  space_.WriteValue(options.ModuleBase + static_cast<std::uint64_t>(options.GWorldOffset), world_);
  space_.WriteValue(world_ + layout::kWorldGameState, gameState_);
  // battle_ is allocated either way, so the maps can be filled while it is unlinked and
  // SetBattlePresent(true) can attach it later.
  if (options.WithBattle) space_.WriteValue(gameState_ + layout::kGameStateBattle, battle_);
  // Both map headers are embedded in the battle object, so their addresses are fixed here, before
  // any slot can be written.
  entities_.headerAddress = battle_ + layout::kBattleEntities;
  battlePoints_.headerAddress = battle_ + layout::kBattlePoints;

  // engine -> A -> array[0] = B -> controller -> camera, pawn
  engine_ = AllocateLocked(0x1000, 16);
  hop_ = AllocateLocked(0x40, 16);
  hopArray_ = AllocateLocked(0x20, 16);
  hopFirst_ = AllocateLocked(0x40, 16);
  controller_ = AllocateLocked(0x400, 16);
  camera_ = AllocateLocked(0x1CA0, 16);
  space_.WriteValue(engine_ + layout::kEngineHop, hop_);
  space_.WriteValue(hop_ + layout::kHopArray, hopArray_);
  // The array's first element is a plain pointer at offset 0, so no field offset is added.
  space_.WriteValue(hopArray_, hopFirst_);
  space_.WriteValue(hopFirst_ + layout::kHopController, controller_);
  space_.WriteValue(controller_ + layout::kControllerCamera, camera_);
  // The inner call runs first, giving the base class an address that the derived class can store
  // as its super. Super 0 ends the chain.
  const std::uint64_t pawnClass = AddClassLocked("BP_Player_C", AddClassLocked("Actor", 0));
  pawn_ = AddObjectLocked("Player", pawnClass, kActorSize);
  const std::uint64_t component = AllocateLocked(kComponentSize, 16);
  space_.WriteValue(pawn_ + layout::kActorRootComponent, component);
  space_.WriteValue(controller_ + layout::kControllerPawn, pawn_);
  // Without this write the chain still exists in memory, but nothing in the module leads to it
  // until SetEngineGlobal is called.
  if (options.WithEngine) {
    space_.WriteValue(options.ModuleBase + static_cast<std::uint64_t>(options.GEngineOffset), engine_);
  }
}

// ---- module ----

std::vector<std::uint8_t> GameMemoryLayout::PatternBytes(std::string_view pattern) const {
  return OffsetFinder::ParsePattern(pattern).Bytes;  // wildcards as 0
}

// The position is an offset from ModuleBase, not an absolute address. A write the space refuses
// becomes an exception, so a misplaced reference stops the test at once.
void GameMemoryLayout::WriteModuleLocked(std::int64_t at, const std::vector<std::uint8_t>& bytes) {
  if (!space_.Write(options_.ModuleBase + static_cast<std::uint64_t>(at), bytes.data(), bytes.size())) {
    throw std::out_of_range("module write outside the module");
  }
}

void GameMemoryLayout::WriteModule(std::int64_t at, const std::vector<std::uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  WriteModuleLocked(at, bytes);
}

// Patterns are numbered from 1 here, while kGWorldPatterns is indexed from 0. The target is free
// to differ from GWorldOffset, so a reference can be made to lead elsewhere.
void GameMemoryLayout::PlantGWorldReference(int pattern, std::int64_t at, std::int64_t target) {
  if (pattern < 1 || pattern > 7) throw std::out_of_range("GWorld pattern 1 to 7");
  std::vector<std::uint8_t> b = PatternBytes(kGWorldPatterns[pattern - 1]);
  // Only 32 bits are kept, so the target must lie within about 2 GiB of the instruction's end.
  const auto disp = Le32(static_cast<std::int32_t>(target - (at + 7)));
  std::copy(disp.begin(), disp.end(), b.begin() + 3);
  WriteModule(at, b);
}

void GameMemoryLayout::PlantGNamesReference(std::int64_t at, std::int64_t target) {
  std::vector<std::uint8_t> b = PatternBytes(kGNamesPattern);
  const auto disp = Le32(static_cast<std::int32_t>(target - (at + 7)));
  std::copy(disp.begin(), disp.end(), b.begin() + 3);
  WriteModule(at, b);
}

// The argument is where the pattern starts; the displacement is still measured from the end of the
// store instruction inside it.
void GameMemoryLayout::PlantGEngineReference(std::int64_t at, std::int64_t target) {
  std::vector<std::uint8_t> b = PatternBytes(kGEnginePattern);
  const std::int64_t store = at + kGEngineStoreOffset;
  const auto disp = Le32(static_cast<std::int32_t>(target - (store + 7)));
  std::copy(disp.begin(), disp.end(), b.begin() + kGEngineStoreOffset + 3);
  WriteModule(at, b);
}

// ---- heap ----

std::uint64_t GameMemoryLayout::AllocateLocked(std::size_t size, std::size_t align) {
  if (align == 0) align = 1;
  std::uint64_t at = AlignUp(arenaNext_, align);
  // A zero arenaNext_ means that no arena has been mapped yet.
  if (arenaNext_ == 0 || at + size > arenaEnd_) {
    // Adding align leaves room for the padding. A 0x100000-byte request with align 16 needs
    // 0x100010 and is rounded up to a 0x200000 arena, while small requests get 0x100000.
    const std::uint64_t arenaSize = AlignUp(std::max<std::uint64_t>(kArenaSize, size + align), kArenaSize);
    const std::uint64_t base = nextArenaBase_;
    space_.Map(base, arenaSize);
    // The gap keeps arenas from touching, so a read running past the end of one does not continue
    // into the next.
    nextArenaBase_ = base + arenaSize + kArenaGap;
    arenaNext_ = base;
    arenaEnd_ = base + arenaSize;
    at = AlignUp(arenaNext_, align);
  }
  arenaNext_ = at + size;
  return at;
}

std::uint64_t GameMemoryLayout::Allocate(std::size_t size, std::size_t align) {
  std::lock_guard lock(mutex_);
  return AllocateLocked(size, align);
}

// ---- names ----

std::int32_t GameMemoryLayout::AddNameEntryLocked(std::uint16_t header, const std::uint8_t* bytes, std::size_t size) {
  // Entries take an even number of bytes because the index stores offset / 2. "Actor" needs 2 + 5
  // = 7 and takes 8.
  const std::uint32_t entrySize = static_cast<std::uint32_t>(AlignUp(2 + size, 2));
  if (entrySize > kNameBlockSize) throw std::length_error("name entry larger than a block");
  // An entry is never split across blocks; one that does not fit starts the next block. With
  // 0x20000-byte blocks the halved offset stays below 0x10000 and so cannot spill into the block
  // number.
  if (currentBlock_ < 0 || blockCursor_ + entrySize > kNameBlockSize) {
    ++currentBlock_;
    if (currentBlock_ >= kNameBlockCount) throw std::length_error("name pool full");
    currentBlockAddress_ = AllocateLocked(kNameBlockSize, 16);
    blockCursor_ = 0;
    // Publishes the block in the pool's table of 8-byte pointers, which is how an index is turned
    // back into an address.
    space_.WriteValue(poolAddress_ + layout::kNamePoolBlocks + 8 * static_cast<std::uint64_t>(currentBlock_),
                        currentBlockAddress_);
  }
  const std::uint64_t entry = currentBlockAddress_ + blockCursor_;
  space_.WriteValue(entry, header);
  if (size > 0) space_.Write(entry + 2, bytes, size);
  const auto index = static_cast<std::int32_t>((static_cast<std::uint32_t>(currentBlock_) << 16) | (blockCursor_ / 2));
  blockCursor_ += entrySize;
  return index;
}

std::int32_t GameMemoryLayout::AddName(std::string_view name) {
  std::lock_guard lock(mutex_);
  auto it = names_.find(name);
  // A repeated name returns its first index, so equal names added this way share one entry.
  if (it != names_.end()) return it->second;
  if (name.size() > 511) throw std::length_error("names are at most 511 bytes");
  const auto header = static_cast<std::uint16_t>(name.size() << 6);
  const std::int32_t index =
      AddNameEntryLocked(header, reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
  names_.emplace(std::string(name), index);
  return index;
}

// Stores the header exactly as given, even if it disagrees with the number of bytes. The entry is
// not recorded in names_, so AddName will not return it; pass the index to SetNameIndex to use it.
std::int32_t GameMemoryLayout::AddRawNameEntry(std::uint16_t header, const std::vector<std::uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  return AddNameEntryLocked(header, bytes.data(), bytes.size());
}

// Changes only the table slot. New names still go into the block the builder is filling, so after
// redirecting that block they cannot be reached through the table.
void GameMemoryLayout::SetNameBlock(int block, std::uint64_t address) {
  space_.WriteValue(poolAddress_ + layout::kNamePoolBlocks + 8 * static_cast<std::uint64_t>(block), address);
}

// ---- objects ----

std::uint64_t GameMemoryLayout::AddObjectLocked(std::string_view name, std::uint64_t classAddress, std::size_t size) {
  const std::uint64_t object = AllocateLocked(size, 16);
  std::int32_t index = 0;
  // The lookup is repeated here instead of calling AddName, which would take mutex_ again while
  // the caller holds it.
  auto it = names_.find(name);
  if (it != names_.end()) {
    index = it->second;
  } else {
    index = AddNameEntryLocked(static_cast<std::uint16_t>(name.size() << 6),
                               reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
    names_.emplace(std::string(name), index);
  }
  space_.WriteValue(object + layout::kObjectClass, classAddress);
  space_.WriteValue(object + layout::kObjectName, index);
  return object;
}

std::uint64_t GameMemoryLayout::AddClassLocked(std::string_view name, std::uint64_t superClass) {
  // A class is itself an object with a name, but its own class pointer is 0.
  const std::uint64_t cls = AddObjectLocked(name, 0, kClassSize);
  space_.WriteValue(cls + layout::kClassSuper, superClass);
  return cls;
}

std::uint64_t GameMemoryLayout::AddClass(std::string_view name, std::uint64_t superClass) {
  std::lock_guard lock(mutex_);
  return AddClassLocked(name, superClass);
}

// Builds the chain from the base end and caches each step under the names from that class down to
// the base. {"X", "Actor"} makes keys "Actor|" and "X|Actor|"; a later {"Y", "Actor"} reuses the
// same Actor and adds only Y. An empty list returns 0.
std::uint64_t GameMemoryLayout::ClassChain(const std::vector<std::string>& ownClassFirst) {
  std::lock_guard lock(mutex_);
  std::uint64_t super = 0;
  std::string key;
  for (auto it = ownClassFirst.rbegin(); it != ownClassFirst.rend(); ++it) {
    key = *it + "|" + key;
    auto found = classChains_.find(key);
    if (found != classChains_.end()) {
      super = found->second;
      continue;
    }
    super = AddClassLocked(*it, super);
    classChains_.emplace(key, super);
  }
  return super;
}

// Classes from ClassChain are shared, so this affects every object whose chain passes through the
// class, including ones added later.
void GameMemoryLayout::SetSuperClass(std::uint64_t classAddress, std::uint64_t superClass) {
  space_.WriteValue(classAddress + layout::kClassSuper, superClass);
}

std::uint64_t GameMemoryLayout::AddObject(std::string_view name, std::uint64_t classAddress) {
  std::lock_guard lock(mutex_);
  return AddObjectLocked(name, classAddress, kObjectSize);
}

std::uint64_t GameMemoryLayout::AddActor(std::string_view name, std::uint64_t classAddress, FVector position) {
  std::lock_guard lock(mutex_);
  const std::uint64_t actor = AddObjectLocked(name, classAddress, kActorSize);
  // The position is kept in a separate component, and the actor holds only a pointer to it.
  const std::uint64_t component = AllocateLocked(kComponentSize, 16);
  space_.WriteValue(actor + layout::kActorRootComponent, component);
  space_.WriteValue(component + layout::kComponentLocation, position);
  return actor;
}

void GameMemoryLayout::SetObjectClass(std::uint64_t object, std::uint64_t classAddress) {
  space_.WriteValue(object + layout::kObjectClass, classAddress);
}

void GameMemoryLayout::SetNameIndex(std::uint64_t object, std::int32_t index) {
  space_.WriteValue(object + layout::kObjectName, index);
}

void GameMemoryLayout::SetActorPosition(std::uint64_t actor, FVector position) {
  // Follows the pointer now in memory, so after SetRootComponent the position goes to the new
  // component and the old one keeps its value.
  const std::uint64_t component = space_.ReadValue<std::uint64_t>(actor + layout::kActorRootComponent);
  space_.WriteValue(component + layout::kComponentLocation, position);
}

void GameMemoryLayout::SetRootComponent(std::uint64_t actor, std::uint64_t component) {
  space_.WriteValue(actor + layout::kActorRootComponent, component);
}

void GameMemoryLayout::SetDead(std::uint64_t actor, bool dead) {
  space_.WriteValue<std::uint8_t>(actor + layout::kMonsterDead, dead ? 1 : 0);
}

void GameMemoryLayout::SetMechanismFlags(std::uint64_t actor, bool ready, bool triggered) {
  space_.WriteValue<std::uint8_t>(actor + layout::kMechanismReady, ready ? 1 : 0);
  space_.WriteValue<std::uint8_t>(actor + layout::kMechanismTriggered, triggered ? 1 : 0);
}

// ---- maps ----

void GameMemoryLayout::WriteSlotLocked(std::uint64_t data, std::size_t index, const MapSlot& slot) {
  // Starts zeroed so that bytes outside the three fields are written as 0, not left over from the
  // stack.
  std::uint8_t element[layout::kMapElementSize] = {};
  std::memcpy(element + layout::kElementKey, &slot.Key, 4);
  std::memcpy(element + layout::kElementObject, &slot.Object, 8);
  // A free slot is marked with -1 but keeps its key and object, so a reader has to check the mark
  // to skip it.
  const std::int32_t mark = slot.Free ? -1 : 0;
  std::memcpy(element + layout::kElementFreeMark, &mark, 4);
  space_.Write(data + layout::kMapElementSize * index, element, sizeof(element));
}

// Always moves the map to a new array and leaves the old one as it was. An empty list still gets
// room for 8 elements, giving a non-null Data with Count 0.
std::uint64_t GameMemoryLayout::ReplaceMapLocked(MapState& map, const std::vector<MapSlot>& slots) {
  map.capacity = std::max<std::size_t>(slots.size(), 8);
  map.data = AllocateLocked(map.capacity * layout::kMapElementSize, 16);
  map.slots = slots;
  for (std::size_t i = 0; i < slots.size(); ++i) WriteSlotLocked(map.data, i, slots[i]);
  TMapData header;
  header.Data = map.data;
  // Free slots are included in the count.
  header.Count = static_cast<std::int32_t>(slots.size());
  space_.WriteValue(map.headerAddress, header);
  return map.data;
}

// Writes in place while there is room, otherwise copies everything to an array of twice the
// capacity. With capacity 8 the ninth slot moves the map to one of 16, so an address from
// EntityArray taken earlier no longer names the live array.
void GameMemoryLayout::AppendMapLocked(MapState& map, const MapSlot& slot) {
  if (map.data == 0 || map.slots.size() == map.capacity) {
    std::vector<MapSlot> slots = map.slots;
    slots.push_back(slot);
    const std::size_t capacity = std::max<std::size_t>(map.capacity * 2, 8);
    map.capacity = capacity;
    map.data = AllocateLocked(capacity * layout::kMapElementSize, 16);
    map.slots = slots;
    for (std::size_t i = 0; i < slots.size(); ++i) WriteSlotLocked(map.data, i, slots[i]);
  } else {
    WriteSlotLocked(map.data, map.slots.size(), slot);
    map.slots.push_back(slot);
  }
  // Written after the elements, so the count never covers a slot that has not been filled. It is
  // rebuilt from map.slots, which replaces any header set by hand.
  TMapData header;
  header.Data = map.data;
  header.Count = static_cast<std::int32_t>(map.slots.size());
  space_.WriteValue(map.headerAddress, header);
}

std::uint64_t GameMemoryLayout::SetEntities(const std::vector<MapSlot>& slots) {
  std::lock_guard lock(mutex_);
  return ReplaceMapLocked(entities_, slots);
}

std::uint64_t GameMemoryLayout::SetBattlePoints(const std::vector<MapSlot>& slots) {
  std::lock_guard lock(mutex_);
  return ReplaceMapLocked(battlePoints_, slots);
}

void GameMemoryLayout::AddEntity(const MapSlot& slot) {
  std::lock_guard lock(mutex_);
  AppendMapLocked(entities_, slot);
}

void GameMemoryLayout::AddBattlePoint(const MapSlot& slot) {
  std::lock_guard lock(mutex_);
  AppendMapLocked(battlePoints_, slot);
}

// Overrides only the header in memory, which allows a null array or a count that does not match.
// The builder's own slots are kept, and the next AddEntity or SetEntities writes a normal header
// again.
void GameMemoryLayout::SetEntityMapHeader(std::uint64_t data, std::int32_t count) {
  std::lock_guard lock(mutex_);
  TMapData header;
  header.Data = data;
  header.Count = count;
  space_.WriteValue(entities_.headerAddress, header);
}

void GameMemoryLayout::SetBattlePointMapHeader(std::uint64_t data, std::int32_t count) {
  std::lock_guard lock(mutex_);
  TMapData header;
  header.Data = data;
  header.Count = count;
  space_.WriteValue(battlePoints_.headerAddress, header);
}

// Returns the builder's own array, even while SetEntityMapHeader has pointed the header elsewhere.
std::uint64_t GameMemoryLayout::EntityArray() const {
  std::lock_guard lock(mutex_);
  return entities_.data;
}

std::uint64_t GameMemoryLayout::AddEntityActor(std::int32_t key, std::string_view name,
                                                const std::vector<std::string>& chain, FVector position) {
  // The actor is complete before the map refers to it. Each call takes mutex_ for itself, so the
  // lock must not be held here.
  const std::uint64_t actor = AddActor(name, ClassChain(chain), position);
  AddEntity(MapSlot{key, actor, false});
  return actor;
}

std::uint64_t GameMemoryLayout::AddBattlePointActor(std::int32_t key, std::string_view name,
                                                     const std::vector<std::string>& chain, FVector position) {
  const std::uint64_t actor = AddActor(name, ClassChain(chain), position);
  AddBattlePoint(MapSlot{key, actor, false});
  return actor;
}

// ---- world and engine ----

void GameMemoryLayout::SetBattlePresent(bool present) {
  // Only the link changes; the battle object and its maps survive being switched off and on.
  space_.WriteValue<std::uint64_t>(gameState_ + layout::kGameStateBattle, present ? battle_ : 0);
}

// Replaces the global but not world_, whose chain stays intact in memory.
void GameMemoryLayout::SetWorldGlobal(std::uint64_t world) {
  space_.WriteValue(options_.ModuleBase + static_cast<std::uint64_t>(options_.GWorldOffset), world);
}

void GameMemoryLayout::SetEngineGlobal(std::uint64_t engine) {
  space_.WriteValue(options_.ModuleBase + static_cast<std::uint64_t>(options_.GEngineOffset), engine);
}

void GameMemoryLayout::SetCameraLocation(FVector location) {
  space_.WriteValue(camera_ + layout::kCameraLocation, location);
}

void GameMemoryLayout::SetCameraRotation(FRotator rotation) {
  space_.WriteValue(camera_ + layout::kCameraRotation, rotation);
}

// The pawn is an ordinary actor, so its position goes through its root component, unlike the
// camera's, which is stored in the camera itself.
void GameMemoryLayout::SetPlayerLocation(FVector location) { SetActorPosition(pawn_, location); }

}  // namespace zelvo::memsim
