#include "ocr/pipeline/ModelSession.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>

#include "ocr/pipeline/CpuCores.h"
#include "ocr/pipeline/ModelRunStats.h"
#include "platform/error_text.h"
#include "platform/log.h"

#if defined(ZELVO_SANITIZED)
// Leak checking: ONNX Runtime keeps one small allocation for the whole process, and
// fontconfig (Qt's text rendering) its caches; neither can be released from here. Weak, so
// a binary's own list takes precedence.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
  return "leak:libonnxruntime.so\nleak:libfontconfig.so\n";
}
#endif

namespace zelvo {
namespace {

std::atomic<std::int64_t> g_runNanos{0};

// The start of ONNX Runtime's DirectML interface (OrtDmlApi): its first entry appends the
// provider for a device index.
struct DmlApiHead {
  OrtStatus*(ORT_API_CALL* SessionOptionsAppendExecutionProvider_DML)(OrtSessionOptions* options, int device_id);
};

// Appends the DirectML provider for device 0, or throws with the reason it cannot.
void AppendDirectML(Ort::SessionOptions& options) {
  const std::vector<std::string> providers = Ort::GetAvailableProviders();
  if (std::find(providers.begin(), providers.end(), "DmlExecutionProvider") == providers.end()) {
    std::string available;
    for (const std::string& p : providers) available += (available.empty() ? "" : ", ") + p;
    throw std::runtime_error("the DirectML execution provider is not in this build of ONNX Runtime (available: " +
                             available + ")");
  }
  const void* api = nullptr;
  Ort::ThrowOnError(Ort::GetApi().GetExecutionProviderApi("DML", ORT_API_VERSION, &api));
  if (api == nullptr) throw std::runtime_error("ONNX Runtime gave no DirectML interface");
  Ort::ThrowOnError(static_cast<const DmlApiHead*>(api)->SessionOptionsAppendExecutionProvider_DML(options, 0));
}

}  // namespace

std::int64_t ModelRunNanos() { return g_runNanos.load(std::memory_order_relaxed); }

Ort::Env& OrtEnvironment() {
  // Never destroyed: sessions held by static objects must not outlive it.
  static Ort::Env* env = new Ort::Env(ORT_LOGGING_LEVEL_ERROR, "zelvo");
  return *env;
}

void ModelSession::Load(std::span<const std::uint8_t> model, int numThread, bool useGpu, std::string_view tag) {
  Reset();
  Ort::SessionOptions options;
  options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_EXTENDED);
  options.SetInterOpNumThreads(numThread);
  // More intra-op threads than the machine can spare spin against each other and the game.
  options.SetIntraOpNumThreads(IntraOpThreadCount(numThread));
  options.SetLogSeverityLevel(3);
  if (useGpu) {
    try {
      AppendDirectML(options);
      LogLine(std::string(tag) + "使用 DirectML (GPU) 加速");
    } catch (const std::exception& e) {
      // ONNX Runtime's DirectML errors end with a line break of their own.
      LogLine(std::string(tag) + "DirectML 初始化失败，回退到 CPU: " + TrimmedMessage(e.what()));
    }
  }
  auto session = std::make_unique<Ort::Session>(OrtEnvironment(), model.data(), model.size(), options);
  if (session->GetInputCount() == 0) throw std::runtime_error("The model has no inputs.");
  if (session->GetOutputCount() == 0) throw std::runtime_error("The model has no outputs.");
  Ort::AllocatorWithDefaultOptions allocator;
  std::string inputName = session->GetInputNameAllocated(0, allocator).get();
  std::vector<std::string> outputNames;
  for (size_t i = 0; i < session->GetOutputCount(); ++i)
    outputNames.emplace_back(session->GetOutputNameAllocated(i, allocator).get());

  session_ = std::move(session);
  inputName_ = std::move(inputName);
  outputNames_ = std::move(outputNames);
  outputNamePtrs_.clear();
  for (const std::string& n : outputNames_) outputNamePtrs_.push_back(n.c_str());
}

std::vector<int64_t> ModelSession::FirstOutputShape() const {
  if (!session_) return {};
  return session_->GetOutputTypeInfo(0).GetTensorTypeAndShapeInfo().GetShape();
}

ModelSession::Output ModelSession::Run(float* data, size_t count, std::span<const int64_t> shape) {
  if (!session_) throw std::logic_error("The model is not loaded.");
  const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  Ort::Value input = Ort::Value::CreateTensor<float>(memory, data, count, shape.data(), shape.size());
  const char* inputName = inputName_.c_str();

  Output out;
  const auto start = std::chrono::steady_clock::now();
  auto account = [start] {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    g_runNanos.fetch_add(ns.count(), std::memory_order_relaxed);
  };
  try {
    out.Values = session_->Run(Ort::RunOptions{nullptr}, &inputName, &input, 1, outputNamePtrs_.data(),
                               outputNamePtrs_.size());
  } catch (...) {
    account();
    throw;
  }
  account();

  if (out.Values.empty() || !out.Values[0].IsTensor()) throw std::runtime_error("The first output is not a tensor.");
  const auto info = out.Values[0].GetTensorTypeAndShapeInfo();
  if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
    throw std::runtime_error("The first output is not a float tensor.");
  out.Shape = info.GetShape();
  out.Count = info.GetElementCount();
  out.Data = out.Values[0].GetTensorData<float>();
  return out;
}

void ModelSession::Reset() {
  session_.reset();
  inputName_.clear();
  outputNames_.clear();
  outputNamePtrs_.clear();
}

}  // namespace zelvo
