// ocr_bench [--repeat N] [--soak N] [--threads N] IMAGE...
// Recognises each PNG N times (default 5) after one warm-up pass and prints one JSON line
// per image: the regions, the median pass time and the median time spent inside the model
// runs of a pass (the floor the pipeline cannot beat). The last line gives the resident
// memory after the last pass; --soak N runs N more passes on the first image and reports
// the resident memory before and after them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ocr/OcrEngine.h"
#include "ocr/pipeline/ModelRunStats.h"
#include "platform/log.h"

namespace {

double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

bool LoadFrame(const std::string& path, zelvo::Frame& frame) {
  cv::Mat image = cv::imread(path, cv::IMREAD_UNCHANGED);
  if (image.empty()) return false;
  cv::Mat bgra;
  if (image.channels() == 4)
    bgra = image;
  else if (image.channels() == 3)
    cv::cvtColor(image, bgra, cv::COLOR_BGR2BGRA);
  else
    cv::cvtColor(image, bgra, cv::COLOR_GRAY2BGRA);
  frame = zelvo::Frame(bgra.cols, bgra.rows);
  for (int y = 0; y < bgra.rows; ++y) std::copy_n(bgra.ptr<std::uint8_t>(y), frame.Stride(), frame.Row(y));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 5, soak = 0, threads = 16;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--repeat" && i + 1 < argc)
      repeat = std::max(1, std::atoi(argv[++i]));
    else if (a == "--soak" && i + 1 < argc)
      soak = std::max(0, std::atoi(argv[++i]));
    else if (a == "--threads" && i + 1 < argc)
      threads = std::max(1, std::atoi(argv[++i]));
    else
      files.push_back(a);
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: %s [--repeat N] [--soak N] [--threads N] IMAGE...\n", argv[0]);
    return 2;
  }

  // The engine's own log lines go to standard error; standard output carries the JSON.
  zelvo::SetLogSink([](std::string_view chunk) { std::fwrite(chunk.data(), 1, chunk.size(), stderr); });
  zelvo::OcrEngine engine(true);
  engine.Initialize(std::nullopt, std::nullopt, std::nullopt, std::nullopt, threads);

  int status = 0;
  zelvo::Frame first;
  for (const std::string& file : files) {
    zelvo::Frame frame;
    if (!LoadFrame(file, frame)) {
      std::fprintf(stderr, "cannot read %s\n", file.c_str());
      status = 1;
      continue;
    }
    if (first.Empty()) first = frame;
    zelvo::OcrEngine::OcrResult result = engine.Recognize(frame);  // warm-up
    std::vector<double> total, model;
    for (int r = 0; r < repeat; ++r) {
      const std::int64_t model0 = zelvo::ModelRunNanos();
      const auto t0 = std::chrono::steady_clock::now();
      result = engine.Recognize(frame);
      const auto t1 = std::chrono::steady_clock::now();
      total.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      model.push_back(static_cast<double>(zelvo::ModelRunNanos() - model0) / 1e6);
    }
    nlohmann::ordered_json line;
    line["file"] = file;
    line["width"] = frame.Width;
    line["height"] = frame.Height;
    nlohmann::ordered_json regions = nlohmann::ordered_json::array();
    for (const zelvo::OcrTextRegion& region : result.Regions) {
      nlohmann::ordered_json points = nlohmann::ordered_json::array();
      for (const zelvo::PointF& p : region.Points) points.push_back({p.X, p.Y});
      regions.push_back({{"text", region.Text}, {"points", points}, {"confidence", region.Confidence}});
    }
    line["regions"] = regions;
    const double totalMs = Median(total), modelMs = Median(model);
    line["total_ms"] = std::round(totalMs * 100.0) / 100.0;
    line["model_ms"] = std::round(modelMs * 100.0) / 100.0;
    line["ratio"] = modelMs > 0 ? std::round(totalMs / modelMs * 1000.0) / 1000.0 : 0.0;
    std::printf("%s\n", line.dump().c_str());
    std::fflush(stdout);
  }

  nlohmann::ordered_json memory;
  if (soak > 0 && !first.Empty()) {
    memory["soak_passes"] = soak;
    memory["rss_kb_before_soak"] = ResidentKb();
    for (int i = 0; i < soak; ++i) engine.Recognize(first);
  }
  memory["rss_kb"] = ResidentKb();
  std::printf("%s\n", memory.dump().c_str());
  return status;
}
