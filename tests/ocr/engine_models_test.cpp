// The OCR engine with the real models on frames with rendered Chinese texts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include <opencv2/core.hpp>

#include "ocr/EmbeddedResourceHelper.h"
#include "ocr/ModelFiles.h"
#include "ocr/OcrEngine.h"
#ifdef _WIN32
#include "platform/win32.h"
#endif
#include "ocr/pipeline/CpuCores.h"
#include "ocr/pipeline/FileUtil.h"
#include "ocr/pipeline/OcrPipeline.h"
#include "platform/log.h"
#include "tests/ocr/support/TextRender.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using test::TextRect;

constexpr std::uint32_t kBackground = 0xFF1A1D24u;  // a dark game-like backdrop

std::string ModelPath(const char* file) { return std::string(ZELVO_TEST_MODELS_DIR) + "/" + file; }

// One text to draw, in frame pixels. x and y may be negative or run past the frame, as the edge
// cases below need.
struct Placed {
  std::string text;
  int x, y, size;
};

// Texts are drawn in list order on the filled frame and one rectangle is appended to rects for
// each, so with an empty vector passed in, (*rects)[i] belongs to texts[i].
Frame RenderFrame(int w, int h, const std::vector<Placed>& texts, std::vector<TextRect>* rects = nullptr) {
  Frame frame(w, h);
  test::FillFrame(frame, kBackground);
  for (const Placed& t : texts) {
    const TextRect r = test::RenderText(frame, t.text, t.x, t.y, t.size);
    if (rects) rects->push_back(r);
  }
  return frame;
}

// One engine for all the cases of this process, loaded from the embedded files.
OcrEngine& Engine() {
  // The static is filled on the first call and its object is not deleted, so no engine destructor
  // runs at process exit. If Initialize throws, the static stays unset and the next call tries
  // again.
  static OcrEngine* engine = [] {
    auto* e = new OcrEngine(false);
    e->Initialize();
    return e;
  }();
  return *engine;
}

// Matches on a substring, so a region that read extra characters around the text still counts. The
// pointer leads into result.Regions: use it only while that result lives. Calls on a temporary
// result below therefore only compare it with nullptr.
const OcrTextRegion* FindRegion(const OcrEngine::OcrResult& result, const std::string& text) {
  for (const OcrTextRegion& r : result.Regions)
    if (r.Text.find(text) != std::string::npos) return &r;
  return nullptr;
}

std::string Describe(const OcrEngine::OcrResult& result) {
  std::string s;
  for (const OcrTextRegion& r : result.Regions)
    s += "[" + r.Text + " @ " + std::to_string(r.Center.X) + "," + std::to_string(r.Center.Y) + "] ";
  return s;
}

// The checks that hold for every result, an empty one included. The ASSERT leaves only this
// helper, so the calling test goes on after a failure here.
void ExpectWellFormed(const OcrEngine::OcrResult& result) {
  // Seeded with the result's own id, so a region's id must differ from that as well as from the
  // other regions' ids.
  std::set<std::string> ids{result.Id.ToString()};
  for (const OcrTextRegion& r : result.Regions) {
    ASSERT_EQ(r.Points.size(), 4u);
    float sx = 0, sy = 0;
    for (const PointF& p : r.Points) {
      // Corners are floats but hold whole pixels; the centre is their plain mean and may have a
      // fraction.
      EXPECT_EQ(p.X, std::floor(p.X));
      EXPECT_EQ(p.Y, std::floor(p.Y));
      sx += p.X;
      sy += p.Y;
    }
    EXPECT_FLOAT_EQ(r.Center.X, sx / 4);
    EXPECT_FLOAT_EQ(r.Center.Y, sy / 4);
    EXPECT_GE(r.Confidence, 0.5f);
    EXPECT_LE(r.Confidence, 1.0f);
    EXPECT_TRUE(ids.insert(r.Id.ToString()).second);
  }
}

TEST(OcrEngineModels, FindsRenderedTextsWhereTheyWereDrawn) {
  const std::vector<Placed> hd{{"坠入深渊", 860, 120, 48}, {"选择烛芯", 120, 300, 36}, {"获得烛芯", 600, 320, 34},
                               {"确定", 900, 880, 40},     {"继续探索", 1500, 980, 32}, {"开始探索", 1480, 700, 30},
                               {"复活", 1700, 200, 44}};
  std::vector<Placed> small;
  // Positions shrink by 2/3, as 1920x1080 does to 1280x720, but glyphs only by 3/4 to stay
  // readable. In integers, {860, 120, 48} becomes {573, 80, 36}.
  for (const Placed& p : hd) small.push_back(Placed{p.text, p.x * 2 / 3, p.y * 2 / 3, p.size * 3 / 4});
  const struct {
    int w, h;
    // A reference: hd and small must outlive this table, which they do as locals declared before
    // it.
    const std::vector<Placed>& texts;
  } frames[] = {{1920, 1080, hd}, {1280, 720, small}};

  for (const auto& f : frames) {
    std::vector<TextRect> rects;
    const Frame frame = RenderFrame(f.w, f.h, f.texts, &rects);
    const OcrEngine::OcrResult result = Engine().Recognize(frame);
    ExpectWellFormed(result);
    for (size_t i = 0; i < f.texts.size(); ++i) {
      const OcrTextRegion* region = FindRegion(result, f.texts[i].text);
      // Fatal, because the region is dereferenced next; the message lists what was read instead.
      ASSERT_NE(region, nullptr) << f.texts[i].text << " in " << f.w << "x" << f.h << ": " << Describe(result);
      // The centre is compared in the coordinates of the original frame, so this also fails if the
      // engine forgets to scale or shift its boxes back.
      EXPECT_TRUE(rects[i].Contains(region->Center.X, region->Center.Y))
          << f.texts[i].text << " centre " << region->Center.X << "," << region->Center.Y;
    }
  }
}

TEST(OcrEngineModels, BlankFrameGivesNoRegionsAndAFreshIdEachTime) {
  const Frame blank = RenderFrame(1280, 720, {});
  const OcrEngine::OcrResult a = Engine().Recognize(blank);
  const OcrEngine::OcrResult b = Engine().Recognize(blank);
  EXPECT_TRUE(a.Regions.empty());
  EXPECT_TRUE(b.Regions.empty());
  EXPECT_FALSE(a.Id == b.Id);
  EXPECT_FALSE(a.Id.IsEmpty());

  // The pipeline itself: the empty result has both times 0 though detection ran.
  OcrPipeline pipeline;
  pipeline.InitModels(ModelPath(ModelFiles::Detection), ModelPath(ModelFiles::Classification),
                      ModelPath(ModelFiles::Recognition), ModelPath(ModelFiles::Dictionary), 4, false);
  // The Mat wraps the frame's buffer without copying, so blank has to stay alive while view is
  // used. The cast is needed because this Mat constructor takes a non-const pointer.
  const cv::Mat view(blank.Height, blank.Width, CV_8UC4, const_cast<std::uint8_t*>(blank.Pixels.data()));
  const OcrResult r = pipeline.Detect(view, OcrPipelineOptions::Default());
  EXPECT_TRUE(r.TextBlocks.empty());
  EXPECT_EQ(r.DbNetTime, 0.0f);
  EXPECT_EQ(r.DetectTime, 0.0f);
}

TEST(OcrEngineModels, TextAtTheLeftEdgeGivesANegativeXAboveMinus50) {
  std::vector<TextRect> rects;
  const Frame frame = RenderFrame(1280, 720, {{"继续探索", 0, 300, 40}}, &rects);
  const OcrEngine::OcrResult result = Engine().Recognize(frame);
  const OcrTextRegion* region = FindRegion(result, "继续探索");
  ASSERT_NE(region, nullptr) << Describe(result);
  // Corners 0 and 3 are taken as the two left ones; the smaller x counts, as the box may be
  // slightly tilted.
  const float left = std::min(region->Points[0].X, region->Points[3].X);
  // The text starts at x = 0 and its box reaches beyond the glyphs, so the corner lies left of the
  // frame. It must come back as it is, not clamped to 0.
  EXPECT_LT(left, 0.0f);
  EXPECT_GE(left, -50.0f);
  EXPECT_TRUE(rects[0].Contains(region->Center.X, region->Center.Y));
  ExpectWellFormed(result);
}

TEST(OcrEngineModels, TwoTextsOnOneLineKeepTheDetectorsOrder) {
  // The right-hand text sits 14 pixels higher: its box is met first, and nothing sorts the
  // regions left to right.
  const Frame frame = RenderFrame(1920, 1080, {{"确定", 500, 514, 40}, {"复活", 1100, 500, 40}});
  const OcrEngine::OcrResult result = Engine().Recognize(frame);
  // Fatal, because both regions are indexed below.
  ASSERT_EQ(result.Regions.size(), 2u) << Describe(result);
  EXPECT_EQ(result.Regions[0].Text, "复活");
  EXPECT_EQ(result.Regions[1].Text, "确定");
  EXPECT_GT(result.Regions[0].Center.X, result.Regions[1].Center.X);
}

// Whatever the screen shows, a pass ends with a well-formed result: noise, fine stripes,
// a checkerboard, a frame of one bright colour, and text over the frame's edges.
TEST(OcrEngineModels, HostileFramesGiveWellFormedResults) {
  std::vector<Frame> frames;
  {
    Frame noise(960, 540);
    cv::Mat view(noise.Height, noise.Width, CV_8UC4, noise.Pixels.data());
    // The upper bound is exclusive, so 256 gives bytes from 0 to 255, the fourth channel included.
    cv::randu(view, cv::Scalar::all(0), cv::Scalar::all(256));
    frames.push_back(std::move(noise));
  }
  {
    Frame stripes(960, 540);
    for (int y = 0; y < stripes.Height; ++y)
      for (int x = 0; x < stripes.Width; ++x) {
        // Stripes 2 pixels wide that shift by one stripe every 7 rows. In row 0, x = 0 and 1 are
        // black and 2 and 3 white; in row 7, x = 0 gives 0 + 1 = 1 and is white.
        const std::uint8_t v = ((x / 2 + y / 7) % 2) ? 255 : 0;
        std::uint8_t* p = stripes.At(x, y);
        p[0] = p[1] = p[2] = v;
        p[3] = 255;
      }
    frames.push_back(std::move(stripes));
  }
  {
    Frame board(800, 600);
    for (int y = 0; y < board.Height; ++y)
      for (int x = 0; x < board.Width; ++x) {
        // Squares of 9 by 9 pixels: (0,0) is 10, (9,0) is 240 and (9,9) is 10 again.
        const std::uint8_t v = ((x / 9 + y / 9) % 2) ? 240 : 10;
        std::uint8_t* p = board.At(x, y);
        p[0] = p[1] = p[2] = v;
        p[3] = 255;
      }
    frames.push_back(std::move(board));
  }
  {
    Frame white(1280, 720);
    test::FillFrame(white, 0xFFFFFFFFu);
    frames.push_back(std::move(white));
  }
  // The first text begins left of and above the frame; the second, two glyphs of size 90 from
  // (560,300), runs over the right and bottom edges of 640x360.
  frames.push_back(RenderFrame(640, 360, {{"坠入深渊坠入深渊", -60, -20, 70}, {"复活", 560, 300, 90}}));
  frames.push_back(RenderFrame(3, 2, {}));
  // One-pixel-wide and one-pixel-high frames: any scaling that keeps the aspect ratio would round
  // their short side towards 0.
  for (const auto& [w, h] : {std::pair{1, 2000}, std::pair{2000, 1}, std::pair{1, 1}}) {
    Frame thin(w, h);
    cv::Mat view(thin.Height, thin.Width, CV_8UC4, thin.Pixels.data());
    cv::randu(view, cv::Scalar::all(0), cv::Scalar::all(256));
    frames.push_back(std::move(thin));
  }
  // The same engine takes all the frames in turn. How many regions come back is left open; an
  // empty result passes too.
  for (const Frame& frame : frames) {
    const OcrEngine::OcrResult result = Engine().Recognize(frame);
    ExpectWellFormed(result);
    for (const OcrTextRegion& r : result.Regions)
      for (const PointF& p : r.Points) {
        // Corners may lie up to 50 pixels outside the frame on each side, so callers cannot use
        // them as pixel indexes without clamping.
        EXPECT_GE(p.X, -50.0f);
        EXPECT_LE(p.X, frame.Width + 50.0f);
        EXPECT_GE(p.Y, -50.0f);
        EXPECT_LE(p.Y, frame.Height + 50.0f);
      }
  }
}

TEST(OcrEngineModels, UpsideDownTextIsTurnedWhenTheClassifierIsOn) {
  Frame frame = RenderFrame(1280, 720, {{"开始探索", 500, 300, 44}});
  cv::Mat view(frame.Height, frame.Width, CV_8UC4, frame.Pixels.data());
  // The source has to be a clone, since rotating in place would read pixels already overwritten. A
  // half turn keeps size and type, so the Mat is not reallocated and the result lands in the
  // frame's own pixels.
  cv::rotate(view.clone(), view, cv::ROTATE_180);
  OcrPipelineOptions options;
  options.DoAngle = true;
  // The options go in through the constructor, so this case needs an engine of its own rather than
  // the shared one.
  OcrEngine engine(false, options);
  engine.Initialize(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 4);
  const OcrEngine::OcrResult result = engine.Recognize(frame);
  EXPECT_NE(FindRegion(result, "开始探索"), nullptr) << Describe(result);
}

TEST(OcrEngineModels, FacadeStatesAndBadFrames) {
  OcrEngine engine(false);
  const Frame frame = RenderFrame(640, 360, {{"确定", 100, 100, 40}});
  // A try block instead of EXPECT_THROW, so that the message can be compared as well.
  try {
    engine.Recognize(frame);
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_EQ(std::string(e.what()), "OCR 引擎未初始化，请先调用 Initialize()");
  }
  engine.Initialize(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 4);
  {
    LogCapture log;
    // None of these paths is meant to be opened: a second Initialize on a loaded engine keeps its
    // models. The empty log shows it here, and the last recognition before Dispose shows that the
    // first models still work.
    engine.Initialize("other/det.onnx", "other/cls.onnx", "other/rec.onnx", "other/keys.txt", 1);  // returns at once
    EXPECT_TRUE(log.Lines().empty());
  }
  {
    LogCapture log;
    const OcrEngine::OcrResult r = engine.Recognize(Frame(0, 1080));
    EXPECT_TRUE(r.Regions.empty());
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"[OcrEngine] 警告: bitmap 尺寸无效 (0x1080)，返回空结果"});
  }
  {
    LogCapture log;
    EXPECT_TRUE(engine.Recognize(nullptr).Regions.empty());
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"[OcrEngine] 警告: bitmap 为 null，返回空结果"});
  }
  {
    // A frame whose buffer is shorter than its size: caught, logged, empty.
    Frame broken(640, 360);
    // 640 x 360 pixels of 4 bytes need 921600 bytes; only 100 are left while Width and Height
    // still claim the full size.
    broken.Pixels.resize(100);
    LogCapture log;
    EXPECT_TRUE(engine.Recognize(broken).Regions.empty());
    const auto lines = log.Lines();
    // Two log entries: the second holds a line break inside, yet counts as one.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("[OcrEngine] OCR 识别失败: ", 0), 0u);
    EXPECT_EQ(lines[1], "[OcrEngine] 堆栈跟踪:\n异常类型: std::invalid_argument");  // one line
  }
  // The rejected and failed frames above must leave the engine usable.
  EXPECT_NE(FindRegion(engine.Recognize(frame), "确定"), nullptr);
  engine.Dispose();
  // Disposing twice must do no harm. Afterwards Recognize throws the same exception type as before
  // Initialize.
  engine.Dispose();
  EXPECT_THROW(engine.Recognize(frame), std::logic_error);
}

// Names a folder under the system's temp directory and removes it at both ends of its life. It
// does not create it, so whatever exists there later was written by the code under test.
class TempFolder {
 public:
  // The process id keeps test processes that run at the same time apart; remove_all clears what an
  // earlier run with the same id may have left.
  explicit TempFolder(const std::string& name)
      : path_(fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
    fs::remove_all(path_);
  }
  ~TempFolder() { fs::remove_all(path_); }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

TEST(OcrEngineModels, EmbeddedRoadWritesNoFile) {
  TempFolder folder("zelvo_ocr_embedded");
  // With nullopt the embedded resources stay as they are and only the extraction folder is
  // redirected, so any file written would show up in folder.
  EmbeddedResourceHelper::ScopedOverride scope(std::nullopt, folder.Path());
  for (bool gpu : {true, false}) {
    LogCapture log;
    OcrEngine engine(gpu);
    engine.Initialize();
    std::vector<std::string> expected{
        std::string("[OcrEngine] 使用 ") + ModelFiles::PipelineName + " + DirectML，GPU 加速: " + (gpu ? "启用" : "禁用"),
        "[OcrEngine] 从嵌入资源加载模型（无临时文件）"};
#ifdef _WIN32
    // This ONNX Runtime has DirectML: each model uses it, or says why it cannot (no DirectX 12
    // device) and goes on on the CPU.
    const std::vector<std::string> lines = log.Lines();
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    // With the GPU asked for, each of the three models adds one line: 5 in all, else 2. Fatal,
    // because the lines are indexed below.
    ASSERT_EQ(lines.size(), expected.size() + (gpu ? 3 : 0)) << all;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
    if (gpu) {
      // Starts behind the common lines, so the tags are matched in loading order: detector,
      // classifier, recognizer.
      size_t i = expected.size();
      for (const char* tag : {"[TextDetector] ", "[TextClassifier] ", "[TextRecognizer] "}) {
        const std::string& line = lines[i++];
        const std::string fallback = std::string(tag) + "DirectML 初始化失败，回退到 CPU: ";
        EXPECT_TRUE(line == std::string(tag) + "使用 DirectML (GPU) 加速" ||
                    (line.starts_with(fallback) && line.size() > fallback.size()))
            << line;
      }
    }
#else
    // Here the provider is absent from ONNX Runtime, so the whole fallback message is known in
    // advance and can be compared exactly.
    if (gpu)
      for (const char* tag : {"[TextDetector] ", "[TextClassifier] ", "[TextRecognizer] "})
        expected.push_back(std::string(tag) +
                           "DirectML 初始化失败，回退到 CPU: the DirectML execution provider is not in this build of "
                           "ONNX Runtime (available: CPUExecutionProvider)");
    EXPECT_EQ(log.Lines(), expected);
#endif
    EXPECT_TRUE(engine.IsInitialized());
  }
  // Holds only because TempFolder itself creates nothing.
  EXPECT_FALSE(fs::exists(folder.Path()));
}

TEST(OcrEngineModels, MissingModelFileFailsWithItsMessageThenFilesLoad) {
  TempFolder folder("zelvo_ocr_files");
  // An empty list, unlike nullopt, stands for a program without any embedded resource, which sends
  // the engine on to file paths.
  EmbeddedResourceHelper::ScopedOverride scope(std::vector<EmbeddedResource>{}, folder.Path());
  OcrEngine engine(false);
  {
    LogCapture log;
    try {
      // Without arguments the paths fall back to the relative folder models/. The working
      // directory must not hold the detection model there, or this call would not fail as
      // expected.
      engine.Initialize();
      FAIL();
    } catch (const FileNotFoundError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("Detector model file does not exist: 'models/") + ModelFiles::Detection + "'.");
    }
    EXPECT_TRUE(log.Contains(std::string("[资源读取] 警告: 找不到嵌入资源 ") + ModelFiles::Recognition));
    EXPECT_TRUE(log.Contains("[OcrEngine] 嵌入资源不可用，使用文件路径加载"));
    // With no resources there is nothing to extract, and that is logged with this same line.
    EXPECT_TRUE(log.Contains("[资源提取] 所有文件已存在，跳过提取"));
  }
  EXPECT_FALSE(engine.IsInitialized());
  EXPECT_THROW(engine.Recognize(RenderFrame(64, 64, {})), std::logic_error);

  // The keys file is looked for after the recognition model.
  try {
    // Three real paths and a default one for the dictionary, so loading gets as far as the keys
    // file before it fails.
    engine.Initialize(ModelPath(ModelFiles::Detection), ModelPath(ModelFiles::Classification),
                      ModelPath(ModelFiles::Recognition), std::nullopt, 4);
    FAIL();
  } catch (const FileNotFoundError& e) {
    EXPECT_EQ(std::string(e.what()),
              std::string("Recognizer keys file does not exist: 'models/") + ModelFiles::Dictionary + "'.");
  }
  EXPECT_FALSE(engine.IsInitialized());

  // The same engine is used again: two failed attempts must leave nothing behind that blocks a
  // complete one.
  engine.Initialize(ModelPath(ModelFiles::Detection), ModelPath(ModelFiles::Classification),
                    ModelPath(ModelFiles::Recognition), ModelPath(ModelFiles::Dictionary), 4);
  EXPECT_NE(FindRegion(engine.Recognize(RenderFrame(640, 360, {{"复活", 200, 150, 44}})), "复活"), nullptr);
}

TEST(OcrEngineModels, ExtractedFilesAreLoadedWhenOneResourceIsMissing) {
  TempFolder folder("zelvo_ocr_extract");
  // Copied before the override below is set, while the full set is still in place.
  std::vector<EmbeddedResource> resources(EmbeddedResourceHelper::Resources().begin(),
                                          EmbeddedResourceHelper::Resources().end());
  std::vector<EmbeddedResource> partial;
  for (const EmbeddedResource& r : resources)
    if (std::string(r.Name) != std::string("Zelvo.models.") + ModelFiles::Dictionary) partial.push_back(r);
  // Four resources less the dictionary. Were the name compared above to stop matching, nothing
  // would be dropped and this would catch it.
  ASSERT_EQ(partial.size(), 3u);
  EmbeddedResourceHelper::ScopedOverride scope(partial, folder.Path());

  OcrEngine engine(false);
  LogCapture log;
  // The three models are left to the extracted files; the dictionary needs an explicit path, as it
  // is the resource that was taken out.
  engine.Initialize(std::nullopt, std::nullopt, std::nullopt, ModelPath(ModelFiles::Dictionary), 4);
  EXPECT_TRUE(log.Contains("[资源提取] 完成，共提取 3 个文件"));
  // Extraction must be byte for byte, so each extracted file is compared with the model it came
  // from.
  for (const char* file : {ModelFiles::Detection, ModelFiles::Classification, ModelFiles::Recognition})
    EXPECT_EQ(ReadFileBytes((folder.Path() / file).string()), ReadFileBytes(ModelPath(file))) << file;
  EXPECT_NE(FindRegion(engine.Recognize(RenderFrame(640, 360, {{"获得烛芯", 150, 150, 40}})), "获得烛芯"), nullptr);
}

TEST(OcrEngineModels, DictionaryMustMatchTheModelsClassCount) {
  const std::vector<std::uint8_t> model = ReadFileBytes(ModelPath(ModelFiles::Recognition));
  const std::string keys = ReadUtf8Text(ModelPath(ModelFiles::Dictionary));
  TextRecognizer good;
  good.InitModel(model, keys, 2, false);
  // The count includes the "#" at the front and the space at the end, and has to equal the model's
  // number of classes.
  EXPECT_EQ(good.Keys.size(), 6625u);
  EXPECT_EQ(good.Keys.front(), "#");
  EXPECT_EQ(good.Keys.back(), " ");

  TextRecognizer bad;
  // Cuts the text at its last line break, which leaves 6624 keys against 6625 classes. The
  // mismatch must be refused at load time, since it would otherwise show only as wrong characters.
  const std::string shorter = keys.substr(0, keys.rfind('\n'));  // one line less
  try {
    bad.InitModel(model, shorter, 2, false);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("6624 keys"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("6625 classes"), std::string::npos) << e.what();
  }
  // A refused dictionary must not leave a half-loaded recognizer.
  EXPECT_FALSE(bad.IsLoaded());
}

size_t ThreadsOfThisProcess() {
#ifdef _WIN32
  // A thread snapshot covers the whole system whatever process id is passed, hence the owner check
  // in the loop.
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  size_t count = 0;
  THREADENTRY32 entry{};
  // Thread32First fails unless the size is set beforehand.
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  CloseHandle(snapshot);
  return count;
#else
  // Linux keeps one directory per thread here; the default-constructed iterator is the end.
  return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
#endif
}

// A session asked for more threads than there are physical cores starts a pool of one thread
// less than half the cores (the calling thread is the pool's last one); one asked for two, a
// pool of one at most.
TEST(OcrEngineModels, IntraOpThreadsTakeHalfThePhysicalCores) {
  // At least 1, so on one to three cores no pool is expected and both differences below are 0.
  // With 8 cores used is 4.
  const int used = std::max(1, PhysicalCoreCount() / 2);
  const std::vector<std::uint8_t> model = ReadFileBytes(ModelPath(ModelFiles::Classification));
  TextClassifier one;  // starts the threads of the process's first session, and no pool
  one.InitModel(model, 1, false);
  // Taken after the first session, so that threads started once per process do not count in the
  // differences.
  const size_t before = ThreadsOfThisProcess();
  TextClassifier many;
  // Above the core count on any machine: 24 for 8 cores.
  many.InitModel(model, 2 * PhysicalCoreCount() + 8, false);
  // With 8 cores 4 - 1 = 3 new threads. The sessions must stay alive while counting, as their
  // pools end with them.
  EXPECT_EQ(ThreadsOfThisProcess() - before, static_cast<size_t>(used - 1));
  TextClassifier two;
  two.InitModel(model, 2, false);
  // Still measured from before, so it adds up both pools: 3 + 1 = 4 with 8 cores. With used = 1
  // the request for two threads is cut to one and adds none.
  EXPECT_EQ(ThreadsOfThisProcess() - before, static_cast<size_t>(used - 1) + (used >= 2 ? 1 : 0));
}

}  // namespace
}  // namespace zelvo
