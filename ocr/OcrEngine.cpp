/*
 * Wraps the recognition pipeline behind a small engine that turns one frame into text regions with
 * float corners and a centre. Initialize builds and loads the pipeline and must succeed before
 * Recognize, which hands the frame's pixels to the pipeline and converts each text block it gets
 * back. The pipeline pointer doubles as the initialised flag, and Dispose clears it for good.
 * Nothing here locks, so calls on one engine must not overlap with Initialize or Dispose.
 */
#include "ocr/OcrEngine.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <typeinfo>

#include "ocr/EmbeddedResourceHelper.h"
#include "ocr/ModelFiles.h"
#include "ocr/pipeline/FileUtil.h"
#include "ocr/pipeline/OcrPipeline.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace zelvo {
namespace {

// __cxa_demangle returns a malloc'd buffer, hence the std::free deleter. If it fails, the raw type
// name is returned, so the log still has something to show.
std::string Demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(name);
}

// What C++ can tell about where an error came from: its type, not a stack trace.
std::string ErrorOrigin(const std::exception& e) { return "异常类型: " + Demangle(typeid(e).name()); }

// The existence check covers a caller's path too: a given path that is not a regular file is
// replaced by "models/" plus the default name, relative to the working directory, and not by the
// extracted copy.
std::string PathOrDefault(const std::optional<std::string>& given, const std::string& folder, const char* fileName) {
  std::string path = given ? *given : (std::filesystem::path(folder) / fileName).string();
  if (!RegularFileExists(path)) path = std::string("models/") + fileName;
  return path;
}

}  // namespace

OcrEngine::OcrResult::OcrResult() : Id(Guid::NewGuid()), Timestamp(GetClock().WallNow()) {}

OcrEngine::OcrEngine(bool useGpu) : OcrEngine(useGpu, OcrPipelineOptions::Default()) {}

OcrEngine::OcrEngine(bool useGpu, const OcrPipelineOptions& options) : options_(options), useGpu_(useGpu) {
  LogLine(std::string("[OcrEngine] 使用 ") + ModelFiles::PipelineName + " + DirectML，GPU 加速: " +
          (useGpu ? "启用" : "禁用"));
}

OcrEngine::~OcrEngine() { Dispose(); }

void OcrEngine::Initialize(const std::optional<std::string>& detPath, const std::optional<std::string>& clsPath,
                           const std::optional<std::string>& recPath, const std::optional<std::string>& keysPath,
                           int numThread) {
  // Tested before disposed_, which is safe to order this way because Dispose also clears the
  // pointer: a disposed engine always reaches the throw.
  if (pipeline_) return;
  if (disposed_) throw std::logic_error("OcrEngine 已释放");

  auto pipeline = std::make_unique<OcrPipeline>();
  auto det = EmbeddedResourceHelper::GetModelBytes(ModelFiles::Detection);
  auto cls = EmbeddedResourceHelper::GetModelBytes(ModelFiles::Classification);
  auto rec = EmbeddedResourceHelper::GetModelBytes(ModelFiles::Recognition);
  auto keys = EmbeddedResourceHelper::GetModelBytes(ModelFiles::Dictionary);

  // All or nothing: with one of the four missing, everything comes from files. When all are
  // present, the caller's paths are ignored.
  if (det && cls && rec && keys) {
    LogLine("[OcrEngine] 从嵌入资源加载模型（无临时文件）");
    size_t start = 0;
    // Skips a UTF-8 byte order mark, which would otherwise become part of the dictionary's first
    // entry.
    if (keys->size() >= 3 && (*keys)[0] == 0xEF && (*keys)[1] == 0xBB && (*keys)[2] == 0xBF) start = 3;
    const std::string keysText(keys->begin() + static_cast<std::ptrdiff_t>(start), keys->end());
    pipeline->InitModels(*det, *cls, *rec, keysText, numThread, useGpu_);
  } else {
    LogLine("[OcrEngine] 嵌入资源不可用，使用文件路径加载");
    // Frees whichever buffers did load before the models are read again from disk.
    det.reset();
    cls.reset();
    rec.reset();
    keys.reset();
    const std::string folder = EmbeddedResourceHelper::EnsureModelsExtracted();
    pipeline->InitModels(PathOrDefault(detPath, folder, ModelFiles::Detection),
                         PathOrDefault(clsPath, folder, ModelFiles::Classification),
                         PathOrDefault(recPath, folder, ModelFiles::Recognition),
                         PathOrDefault(keysPath, folder, ModelFiles::Dictionary), numThread, useGpu_);
  }
  // Published only after InitModels returns, so an exception leaves the engine uninitialised and
  // Initialize can be tried again.
  pipeline_ = std::move(pipeline);
}

bool OcrEngine::IsInitialized() const { return pipeline_ != nullptr; }

OcrEngine::OcrResult OcrEngine::Recognize(const Frame& bitmap) { return Recognize(&bitmap); }

OcrEngine::OcrResult OcrEngine::Recognize(const Frame* bitmap) {
  // Stands outside the try block so that this error reaches the caller, even for a null frame.
  if (!pipeline_) throw std::logic_error("OCR 引擎未初始化，请先调用 Initialize()");
  if (bitmap == nullptr) {
    LogLine("[OcrEngine] 警告: bitmap 为 null，返回空结果");
    return OcrResult();
  }
  if (bitmap->Width <= 0 || bitmap->Height <= 0) {
    LogLine("[OcrEngine] 警告: bitmap 尺寸无效 (" + std::to_string(bitmap->Width) + "x" +
            std::to_string(bitmap->Height) + ")，返回空结果");
    return OcrResult();
  }
  try {
    // Widened before multiplying, since 30000 x 20000 x 4 = 2,400,000,000 would overflow an int.
    const size_t needed = static_cast<size_t>(bitmap->Height) * static_cast<size_t>(bitmap->Width) * 4;
    if (bitmap->Pixels.size() < needed)
      throw std::invalid_argument("the frame holds " + std::to_string(bitmap->Pixels.size()) + " bytes, " +
                                  std::to_string(needed) + " expected");
    // A view of the caller's pixels; the pipeline only reads them.
    const cv::Mat view(bitmap->Height, bitmap->Width, CV_8UC4, const_cast<std::uint8_t*>(bitmap->Pixels.data()),
                       static_cast<size_t>(bitmap->Width) * 4);
    // Qualified because the plain name means the nested result class here.
    zelvo::OcrResult ocr = pipeline_->Detect(view, options_);

    // Constructed after detection, so its timestamp marks the end of the pass.
    OcrResult result;
    result.Regions.reserve(ocr.TextBlocks.size());
    for (const TextBlock& block : ocr.TextBlocks) {
      // Without points the centre would be 0/0, not a number.
      if (block.BoxPoints.empty()) {
        LogLine("[OcrEngine] 警告: 跳过无效的文本块");
        continue;
      }
      // A block that fails is logged and dropped while the others are kept.
      try {
        OcrTextRegion region;
        for (const std::string& c : block.Chars) region.Text += c;
        region.Confidence = block.BoxScore;
        region.Center = CalculateCenter(block.BoxPoints);
        region.Points = ConvertPoints(block.BoxPoints);
        result.Regions.push_back(std::move(region));
      } catch (const std::exception& e) {
        LogLine(std::string("[OcrEngine] 警告: 处理文本块时出错: ") + e.what());
      }
    }
    return result;
  } catch (const std::exception& e) {
    LogLine(std::string("[OcrEngine] OCR 识别失败: ") + e.what());
    LogLine("[OcrEngine] 堆栈跟踪:\n" + ErrorOrigin(e));
    return OcrResult();
  } catch (...) {
    LogLine("[OcrEngine] OCR 识别失败: 未知错误");
    LogLine("[OcrEngine] 堆栈跟踪:\n异常类型: 未知");
    return OcrResult();
  }
}

void OcrEngine::Dispose() {
  if (disposed_) return;
  if (pipeline_) pipeline_->Dispose();
  pipeline_.reset();
  disposed_ = true;
}

// Corners (10,20), (110,20), (110,50), (10,50) sum to 240 and 140, giving (60, 35). The list must
// not be empty.
PointF OcrEngine::CalculateCenter(const std::vector<PointI>& points) {
  float sx = 0.0f, sy = 0.0f;
  for (const PointI& p : points) {
    sx += static_cast<float>(p.X);
    sy += static_cast<float>(p.Y);
  }
  const float n = static_cast<float>(points.size());
  return PointF{sx / n, sy / n};
}

std::vector<PointF> OcrEngine::ConvertPoints(const std::vector<PointI>& points) {
  std::vector<PointF> out;
  out.reserve(points.size());
  for (const PointI& p : points) out.push_back(PointF{static_cast<float>(p.X), static_cast<float>(p.Y)});
  return out;
}

}  // namespace zelvo
