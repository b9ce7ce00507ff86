#pragma once
// One ONNX Runtime inference session as the three model components set it up and run it:
// extended graph optimisation, the given inter-op thread count and as many intra-op
// threads, though no more than half the physical cores (IntraOpThreadCount), error-level
// logging, DirectML first when asked (falling back to the CPU provider), one float input,
// every output requested, the first output read.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <onnxruntime_cxx_api.h>

namespace zelvo {

// The process's one ONNX Runtime environment; it outlives every session.
Ort::Env& OrtEnvironment();

class ModelSession {
 public:
  // The first output of a run; the values stay valid while this object lives.
  struct Output {
    std::vector<Ort::Value> Values;
    const float* Data = nullptr;
    size_t Count = 0;
    std::vector<int64_t> Shape;
  };

  // `tag` starts the component's log lines, for example "[TextDetector] ". Throws when a
  // setting cannot be applied or the session cannot be created; the DirectML fall-back is
  // only logged.
  void Load(std::span<const std::uint8_t> model, int numThread, bool useGpu, std::string_view tag);
  bool IsLoaded() const { return session_ != nullptr; }
  const std::string& InputName() const { return inputName_; }

  // The declared shape of the first output (-1 for free dimensions); empty when unknown.
  std::vector<int64_t> FirstOutputShape() const;

  // Runs the model on one float tensor. Throws when the run fails or the first output is
  // not a float tensor.
  Output Run(float* data, size_t count, std::span<const int64_t> shape);

  void Reset();

 private:
  std::unique_ptr<Ort::Session> session_;
  std::string inputName_;
  std::vector<std::string> outputNames_;
  std::vector<const char*> outputNamePtrs_;
};

}  // namespace zelvo
