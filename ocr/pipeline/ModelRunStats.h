#pragma once
// Time spent inside the model runs of this process, for measurements.

#include <cstdint>

namespace zelvo {

// Nanoseconds spent in ONNX Runtime's Run calls so far (all sessions, all threads).
std::int64_t ModelRunNanos();

}  // namespace zelvo
