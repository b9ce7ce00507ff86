#pragma once
// Small file helpers of the model loaders.

#include <cstdint>
#include <string>
#include <vector>

namespace zelvo {

// True when a regular file (or a link to one) exists at the path.
bool RegularFileExists(const std::string& path);
// The whole file; throws std::runtime_error when it cannot be read.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
// The whole file as UTF-8 text, without a leading byte-order mark.
std::string ReadUtf8Text(const std::string& path);
// (int) of a float with saturation, as the pipeline's conversions need it: NaN gives 0,
// values beyond the int range give its bounds.
int SaturatingTruncate(float v);
int SaturatingTruncate(double v);

}  // namespace zelvo
