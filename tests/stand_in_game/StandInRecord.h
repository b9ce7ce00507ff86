#pragma once
// What the stand-in game shares with the tests that drive it: the shared-memory record of
// every message its window received, the places of its memory layout, and the scene it
// lays out (player, camera, entities, battle points).

#include <cstdint>

#include "game_memory/GameRecords.h"

namespace zelvo::standin {

inline constexpr const char* kExeName = "EM-Win64-Shipping.exe";
inline constexpr int kClientWidth = 1280;
inline constexpr int kClientHeight = 720;
inline constexpr std::uint32_t kMaxMessages = 1u << 16;

// One message the window procedure received.
struct RecordedMessage {
  std::uint32_t Message;
  std::uint32_t Reserved;
  std::uint64_t WParam;
  std::int64_t LParam;
};

// The record the stand-in keeps in a named file mapping ("--record <name>").
struct Record {
  volatile std::int32_t Ready;  // 1 once the window is shown and the memory laid out
  std::uint32_t ProcessId;
  std::uint64_t Window;
  std::uint64_t ModuleBase;
  std::int64_t GWorldOffset;
  std::int64_t GNamesOffset;
  std::int64_t GEngineOffset;
  std::uint64_t Monster;
  std::uint64_t Mechanism;
  std::uint64_t Teleport;
  std::uint64_t BattlePoint;
  volatile std::int32_t Count;  // messages recorded so far
  std::uint32_t Reserved;
  RecordedMessage Messages[kMaxMessages];
};

// The scene.
inline constexpr FVector kPlayerLocation{1200.0f, -340.5f, 96.0f};
inline constexpr FVector kCameraLocation{1100.0f, -300.0f, 260.0f};
inline constexpr FRotator kCameraRotation{-12.5f, 37.25f, 0.0f};

inline constexpr std::int32_t kMonsterKey = 7;
inline constexpr const char* kMonsterName = "BP_Mon_Wolf_C_2147481";
inline constexpr FVector kMonsterPosition{4200.0f, 1800.0f, 90.0f};
inline constexpr std::int32_t kMechanismKey = 9;
inline constexpr const char* kMechanismName = "BP_FireMechanism_C_12";
inline constexpr FVector kMechanismPosition{-800.0f, 2500.0f, 40.0f};
inline constexpr std::int32_t kTeleportKey = 12;
inline constexpr const char* kTeleportName = "BP_TeleportPoint_C_3";
inline constexpr FVector kTeleportPosition{9000.0f, -4000.0f, 120.0f};
inline constexpr std::int32_t kDataAssetKey = 15;
inline constexpr const char* kDataAssetName = "DA_AbyssLevel_04";
inline constexpr std::int32_t kBattlePointKey = 3;
inline constexpr const char* kBattlePointName = "BP_BattlePoint_C_1";
inline constexpr FVector kBattlePointPosition{6000.0f, 0.0f, 50.0f};

}  // namespace zelvo::standin
