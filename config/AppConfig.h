#pragma once
// The settings record and its file, "config.json" in the current working directory.
// Every section is a plain record whose member initialisers are the defaults; nothing checks
// ranges or the order of a minimum and a maximum.

#include <optional>
#include <string>

namespace zelvo {

struct HotkeyConfig {
  // Global start/stop key; "F1" to "F12" (any case) are recognised, anything else and an
  // absent name act as "F10".
  std::optional<std::string> ForceExit = std::string("F10");

  bool operator==(const HotkeyConfig&) const = default;
};

struct TimeoutConfig {
  int StateTimeout = 300;  // seconds in one state before a forced exit

  bool operator==(const TimeoutConfig&) const = default;
};

// Distances in game units (100 = 1 metre), intervals in milliseconds.
struct BattleConfig {
  float MonsterDetectionRange = 30000.0f;
  float ApproachDistance = 3000.0f;
  float BossApproachDistance = 2000.0f;
  int QSkillInterval = 1000;
  int ESkillCount = 6;
  int ESkillInterval = 1000;
  int AttackInterval = 350;
  int AttackCount = 3;
  int AttackRecoveryDelay = 100;

  bool operator==(const BattleConfig&) const = default;
};

struct OcrConfig {
  int OcrInterval = 500;  // ms
  float ConfidenceThreshold = 0.5f;
  bool ShowRecognitionResults = false;
  int MinTextLength = 1;

  bool operator==(const OcrConfig&) const = default;
};

// Game units.
struct MovementConfig {
  float SimpleJumpDistance = 1350.0f;
  float InteractDistance = 350.0f;
  float NormalMoveDistance = 1000.0f;
  float SprintDistance = 1000.0f;
  float TooFarWarningDistance = 20000.0f;
  float HeightDiffJumpThreshold = 50.0f;

  bool operator==(const MovementConfig&) const = default;
};

// Intervals in seconds, nudges in pixels.
struct AntiDetectionConfig {
  bool EnableRandomKeys = true;
  int RandomKeyMinInterval = 3;
  int RandomKeyMaxInterval = 6;
  int MouseMoveMinInterval = 3;
  int MouseMoveMaxInterval = 7;
  int MouseMoveMinPixels = 1;
  int MouseMoveMaxPixels = 5;

  bool operator==(const AntiDetectionConfig&) const = default;
};

struct AppConfig {
  HotkeyConfig Hotkeys;
  TimeoutConfig Timeouts;
  BattleConfig Battle;
  OcrConfig Ocr;
  MovementConfig Movement;
  AntiDetectionConfig AntiDetection;

  bool operator==(const AppConfig&) const = default;

  // Reads "config.json". Never fails: a missing file or a literal null gives the defaults
  // silently; any other problem logs "加载配置失败: <message>" and gives the defaults.
  static AppConfig Load();
  // The same, but a failure's message goes to `failure` instead of the log, for a caller
  // that shows it once its log view exists; `failure` is left empty when the file loaded.
  static AppConfig Load(std::optional<std::string>& failure);

  // Keeps the bytes of a "config.json" that did not load, before a save replaces it: copies
  // it beside itself as "config.load-failed.json" (or "config.load-failed-2.json", ... when
  // that name is taken by anything; nothing there is ever replaced). Returns the copy's
  // absolute path in UTF-8, or nothing when no file stands there. Throws "<file>: <reason>",
  // naming the file that failed, when config.json cannot be looked at or read or the copy
  // cannot be written.
  static std::optional<std::string> KeepUnloadedFile();

  // Writes "config.json" (through a temporary file, so the old file stays whole on failure).
  // Logs "配置已保存" and returns true, or logs "保存配置失败: <message>" and returns false.
  static bool Save(const AppConfig& config);
};

}  // namespace zelvo
