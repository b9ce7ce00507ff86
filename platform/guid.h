#pragma once
// Random version-4 UUIDs for result and region identities.

#include <array>
#include <cstdint>
#include <string>

namespace zelvo {

struct Guid {
  std::array<std::uint8_t, 16> Bytes{};

  static Guid NewGuid();
  // "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", lower case.
  std::string ToString() const;
  bool IsEmpty() const;
  friend bool operator==(const Guid&, const Guid&) = default;
};

}  // namespace zelvo
