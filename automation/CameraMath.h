#pragma once
// Small numeric helpers of the camera and movement services.

#include <cmath>
#include <cstdint>
#include <limits>

namespace zelvo::automation_detail {

// Mouse counts per degree of aiming error, and the most counts of one step.
inline constexpr float kAimGain = 5.0f;
inline constexpr int kAimMaxStep = 200;

// A float truncated toward zero to a 32-bit integer, saturating at the limits, NaN as 0.
inline std::int32_t TruncateToInt32(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// Mouse counts for an aiming error in degrees: error x gain, truncated, clamped to +-200.
inline int AimCounts(float errorDegrees, float gain) {
  const std::int32_t counts = TruncateToInt32(errorDegrees * gain);
  if (counts > kAimMaxStep) return kAimMaxStep;
  if (counts < -kAimMaxStep) return -kAimMaxStep;
  return counts;
}

}  // namespace zelvo::automation_detail
