/*
 * Reads whole files for the model loaders, taking paths as UTF-8 on every platform, and converts
 * floating-point values to int without overflow.
 */
#include "ocr/pipeline/FileUtil.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace zelvo {

bool RegularFileExists(const std::string& path) {
  // With an error code the test does not throw; a path that cannot be examined counts as missing.
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(std::filesystem::u8path(path), ec);
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  if (!in) throw std::runtime_error("Could not open '" + path + "'.");
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("Could not read '" + path + "'.");
  return bytes;
}

std::string ReadUtf8Text(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  size_t start = 0;
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) start = 3;
  return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
}

// Casting a value outside the int range is undefined, so such values are caught first. The limits
// are one past each bound because the cast drops the fraction: 2147483647.5 still gives
// 2147483647.
int SaturatingTruncate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0) return std::numeric_limits<int>::max();
  if (v <= -2147483649.0) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// Each float is exact as a double, so the limits above hold unchanged.
int SaturatingTruncate(float v) { return SaturatingTruncate(static_cast<double>(v)); }

}  // namespace zelvo
