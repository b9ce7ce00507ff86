#pragma once
// The body of the run's "Anti-AFK Thread": while the run is in battle, nudges the cursor
// after a random idle time and presses short bursts of harmless keys at random intervals.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>

#include "automation/GameState.h"
#include "config/AppConfig.h"

namespace zelvo {

class KeyboardMouseController;

class IRandomSource {
 public:
  virtual ~IRandomSource() = default;
  // A uniform integer with minValue <= value <= maxValue; called only with minValue <= maxValue.
  virtual std::int64_t NextInt(std::int64_t minValue, std::int64_t maxValue) = 0;
  // A uniform real in [0, 1).
  virtual double NextDouble() = 0;
};

// Seeded by the system.
class SystemRandom final : public IRandomSource {
 public:
  SystemRandom();
  std::int64_t NextInt(std::int64_t minValue, std::int64_t maxValue) override;
  double NextDouble() override;

 private:
  std::mutex mutex_;
  std::mt19937_64 engine_;
};

// A random integer in [a, b]. a = b + 1 gives a; a > b + 1 throws std::invalid_argument.
std::int64_t RandomInt(IRandomSource& random, std::int64_t a, std::int64_t b);

struct AntiAfkParts {
  const AntiDetectionConfig* Settings = nullptr;
  std::function<GameState()> CurrentState;
  KeyboardMouseController* Controller = nullptr;  // null: no keys, nudges still happen
  IRandomSource* Random = nullptr;
  bool* PauseLogged = nullptr;  // the run's "pause line written" flag
};

// Wakes once a second until `stopRequested` is seen at the top of a turn. Never ends because
// of an error.
void RunAntiAfkThreadLoop(const AntiAfkParts& parts, const std::atomic<bool>& stopRequested);

}  // namespace zelvo
