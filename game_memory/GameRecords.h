#pragma once
// Value records read from the game process: positions and rotations in the game's own
// layout, the header of its hash maps, and what a battle map holds. They live in the global
// namespace, like the game's own types they mirror.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Three 32-bit floats, 12 bytes; game units (100 = 1 m). (0, 0, 0) also stands for a
// location that could not be read.
struct FVector {
  float X = 0.0f;
  float Y = 0.0f;
  float Z = 0.0f;

  // "(1.00, -2.50, 300.00)": two decimals, "." whatever the locale.
  std::string ToString() const;
  friend bool operator==(const FVector&, const FVector&) = default;
};

// Degrees: Yaw is the heading (0 along +X, 90 along +Y), Pitch positive upward.
struct FRotator {
  float Pitch = 0.0f;
  float Yaw = 0.0f;
  float Roll = 0.0f;

  // "(Pitch:-10.00, Yaw:90.00, Roll:0.00)".
  std::string ToString() const;
  friend bool operator==(const FRotator&, const FRotator&) = default;
};

// The 40-byte header of one of the game's hash maps.
struct TMapData {
  std::uint64_t Data = 0;         // address of the element array in the game process
  std::int32_t Count = 0;         // number of element slots
  std::uint8_t Unused[28] = {};   // read with the header, never interpreted
};

static_assert(sizeof(FVector) == 12 && offsetof(FVector, X) == 0 && offsetof(FVector, Y) == 4 &&
              offsetof(FVector, Z) == 8);
static_assert(sizeof(FRotator) == 12 && offsetof(FRotator, Pitch) == 0 && offsetof(FRotator, Yaw) == 4 &&
              offsetof(FRotator, Roll) == 8);
static_assert(sizeof(TMapData) == 40 && offsetof(TMapData, Data) == 0 && offsetof(TMapData, Count) == 8 &&
              offsetof(TMapData, Unused) == 12);

// One entry of the battle's entity map.
struct EntityInfo {
  std::string Name;
  std::string ClassName;                    // "Unknown" when the class pointer is invalid
  std::vector<std::string> ClassHierarchy;  // own class first, at most 10 names
  std::uint64_t Address = 0;                // the object's address in the game process
  std::int32_t Id = 0;                      // key of its map element
  bool IsActor = false;
  bool IsDead = false;                      // read only for monster and boss classes
  bool IsMechanismReady = true;             // read only for mechanisms
  bool IsMechanismTriggered = true;         // read only for mechanisms
  FVector Position;                         // root component's location; zero for non-actors

  // "[Actor] N (C) ID:17 位置:(100.00, 200.00, 50.00) 继承: C -> B -> Actor".
  std::string ToString() const;
};

// One actor of the battle-point map.
struct BattlePointInfo {
  std::string Name;
  std::string ClassName;
  std::vector<std::string> ClassHierarchy;
  std::uint64_t Address = 0;
  std::int32_t Id = 0;
  bool IsActor = false;
  FVector Position;

  // "[Actor BattlePoint] N (C) ID:3 位置:(1.00, 2.00, 3.00)".
  std::string ToString() const;
};
