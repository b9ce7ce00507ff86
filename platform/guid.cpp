/*
 * Draws random identifiers from one shared generator and formats them as hyphenated hexadecimal
 * text.
 */
#include "platform/guid.h"

#include <mutex>
#include <random>

namespace zelvo {

Guid Guid::NewGuid() {
  static std::mutex mutex;
  // Seeded once, on the first call; later calls share the engine and therefore take the mutex.
  static std::mt19937_64 engine{[] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
    return std::mt19937_64(seq);
  }()};
  Guid g;
  {
    std::lock_guard<std::mutex> lock(mutex);
    uint64_t a = engine(), b = engine();
    for (int i = 0; i < 8; ++i) {
      // Each 64-bit draw fills eight bytes, lowest byte first.
      g.Bytes[i] = static_cast<uint8_t>(a >> (8 * i));
      g.Bytes[8 + i] = static_cast<uint8_t>(b >> (8 * i));
    }
  }
  // Only the high four bits are replaced: 0xAB becomes 0x4B. In byte 8 only the top two bits are,
  // so 0xFF becomes 0xBF.
  g.Bytes[6] = static_cast<uint8_t>((g.Bytes[6] & 0x0F) | 0x40);  // version 4
  g.Bytes[8] = static_cast<uint8_t>((g.Bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return g;
}

std::string Guid::ToString() const {
  static const char* hex = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
    s.push_back(hex[Bytes[i] >> 4]);
    s.push_back(hex[Bytes[i] & 0x0F]);
  }
  return s;
}

bool Guid::IsEmpty() const {
  for (auto b : Bytes)
    if (b) return false;
  return true;
}

}  // namespace zelvo
