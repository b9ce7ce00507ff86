#pragma once
// Locale-independent number texts for the memory reader's log lines and records.

#include <cstdint>
#include <string>

namespace zelvo {

// Fixed-point with `decimals` digits after a "." (never a locale's separator).
std::string FormatFixed(double value, int decimals);
// Upper-case hexadecimal without padding; a negative value prints its 64-bit two's complement.
std::string Hex(std::uint64_t value);
inline std::string Hex(std::int64_t value) { return Hex(static_cast<std::uint64_t>(value)); }
inline std::string Hex(std::int32_t value) { return Hex(static_cast<std::int64_t>(value)); }
inline std::string Hex(std::uint32_t value) { return Hex(static_cast<std::uint64_t>(value)); }

}  // namespace zelvo
