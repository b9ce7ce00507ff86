#pragma once
// Battle-map objects with the shapes the game gives them: an object's own name is not its
// class name (the reader reads names without their number suffix, and placed objects carry
// names of their own), class chains run up through the game's base classes to "Actor", and
// some entries of the entity map are plain objects, not actors.

#include <cstdint>
#include <string>
#include <vector>

#include "game_memory/GameRecords.h"
#include "tests/game_memory/support/GameMemoryBuilder.h"

namespace zelvo::game_shapes {

inline const char* const kMechanismClass = "BP_OpenUIMechanism_Rouge_C";
inline const char* const kTurretName = "BP_Paotai_Rouge01_C";
inline const char* const kShop = "BP_RougeLikeDelivery_Shop_C";
inline const char* const kEvent = "BP_RougeLikeDelivery_Event_C";
inline const char* const kBattle = "BP_RougeLikeDelivery_Battle_C";
inline const char* const kBossDelivery = "BP_RougeLikeDelivery_Boss_C";
// A teleport class of the game that is none of the six kinds navigated to.
inline const char* const kStartDelivery = "BP_RougeLikeDelivery_Start_C";

inline std::vector<std::string> MonsterChain(const std::string& own = "BP_Mon_Wolf_C") {
  return {own, "BP_MonBase_C", "EMMonsterCharacter", "EMCharacter", "Character", "Pawn", "Actor"};
}

// A live monster named after its spawner slot, not its class.
inline std::uint64_t AddMonster(memsim::GameMemoryBuilder& memory, std::int32_t key, FVector at,
                                const std::string& name = "Wolf_Spawn03", bool dead = false,
                                const std::vector<std::string>& chain = MonsterChain()) {
  const std::uint64_t actor = memory.AddEntityActor(key, name, chain, at);
  memory.SetDead(actor, dead);
  return actor;
}

inline std::uint64_t AddMechanism(memsim::GameMemoryBuilder& memory, std::int32_t key, FVector at, bool ready = true,
                                  bool triggered = false, const std::string& name = "Fire_Mechanism_02") {
  const std::uint64_t actor =
      memory.AddEntityActor(key, name, {kMechanismClass, "BP_MechanismBase_C", "MechanismBase", "Actor"}, at);
  memory.SetMechanismFlags(actor, ready, triggered);
  return actor;
}

// The turret's own name is the turret's name; its class is a level variant of it.
inline std::uint64_t AddTurret(memsim::GameMemoryBuilder& memory, std::int32_t key, FVector at,
                               const std::string& name = kTurretName,
                               const std::string& className = "BP_Paotai_Rouge01_Lv2_C") {
  return memory.AddEntityActor(key, name, {className, "BP_PaotaiBase_C", "TurretBase", "Actor"}, at);
}

inline std::uint64_t AddDelivery(memsim::GameMemoryBuilder& memory, std::int32_t key, const std::string& className,
                                 FVector at, const std::string& name = "Delivery_Next01") {
  return memory.AddEntityActor(key, name, {className, "BP_RougeLikeDeliveryBase_C", "Actor"}, at);
}

// An entity-map entry that is a plain object (no actor in its class chain), e.g. a teleport
// point's data object.
inline std::uint64_t AddObjectEntry(memsim::GameMemoryBuilder& memory, std::int32_t key, const std::string& className,
                                    const std::string& name = "DeliveryData") {
  const std::uint64_t object = memory.AddObject(name, memory.ClassChain({className, "Object"}));
  memory.AddEntity(memsim::MapSlot{key, object, false});
  return object;
}

}  // namespace zelvo::game_shapes
