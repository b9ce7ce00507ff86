// The embedded model files and their extraction folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ocr/EmbeddedResourceHelper.h"
#include "ocr/ModelFiles.h"
#include "ocr/pipeline/FileUtil.h"
#include "platform/log.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;

// The arrays are lists of characters without a closing zero, so sizeof gives exactly the bytes of
// the file: 5 here and 3 for kTwo.
const std::uint8_t kOne[] = {'h', 'e', 'l', 'l', 'o'};
const std::uint8_t kTwo[] = {'a', 'b', 'c'};

// Only one.bin and two.txt can be extracted from this list. The others stand for a name outside
// the models, a name where ".models." occurs twice, and a resource without data. The log lines
// expected below follow the order of this list.
std::vector<EmbeddedResource> FakeResources() {
  return {
      {"Zelvo.models.one.bin", kOne, sizeof kOne},
      {"Zelvo.ui.icon.png", kTwo, sizeof kTwo},            // not a model
      {"Zelvo.models.x.models.y", kTwo, sizeof kTwo},      // ".models." twice
      {"Zelvo.models.two.txt", kTwo, sizeof kTwo},
      {"Zelvo.models.broken.bin", nullptr, 0},             // cannot be opened
  };
}

std::string Read(const fs::path& p) {
  // Binary mode keeps line ends unchanged on every platform. A file that cannot be opened reads as
  // an empty string.
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Write(const fs::path& p, const std::string& s) {
  // The stream is closed when the function returns, so the bytes are on file before the next
  // extraction compares them.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << s;
}

// Each test gets its own root, named after the process id. The folder_ inside it does not exist at
// first, so the first extraction has to create it.
class Extraction : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zelvo_extract_test_" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left.
    fs::remove_all(root_);
    fs::create_directories(root_);
    folder_ = root_ / "Zelvo_Models";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Needs a ScopedOverride with folder_ alive in the caller, as the returned path is compared with
  // it. The capture lives only for this call, so the lines belong to one extraction.
  std::vector<std::string> Extract() {
    LogCapture log;
    EXPECT_EQ(EmbeddedResourceHelper::EnsureModelsExtracted(), folder_.string());
    return log.Lines();
  }

  fs::path root_, folder_;
};

TEST_F(Extraction, WritesEveryModelFileOnceAndLogsEach) {
  EmbeddedResourceHelper::ScopedOverride scope(FakeResources(), folder_);
  const auto lines = Extract();
  // The unreadable resource costs a warning but does not stop the run, and it is not part of the
  // final count of 2. The two skipped names leave no line.
  const std::vector<std::string> expected{
      "[资源提取] 正在提取嵌入的模型文件...", "[资源提取] ✓ one.bin", "[资源提取] ✓ two.txt",
      "[资源提取] 警告: 无法读取资源 Zelvo.models.broken.bin", "[资源提取] 完成，共提取 2 个文件"};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(Read(folder_ / "one.bin"), "hello");
  EXPECT_EQ(Read(folder_ / "two.txt"), "abc");
  // The doubled name must not be written under either way of splitting it.
  EXPECT_FALSE(fs::exists(folder_ / "x.models.y"));
  EXPECT_FALSE(fs::exists(folder_ / "y"));
#ifndef _WIN32
  // The word struct is required, because a function is called stat too.
  struct stat st {};
  ASSERT_EQ(::stat(folder_.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the rights: everything for the owner, nothing for
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
#endif
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder_)) ++entries;
  EXPECT_EQ(entries, 2u);  // no temporary file left behind

  // Once per process while the folder exists: no line at all.
  EXPECT_TRUE(Extract().empty());
  // The folder disappears: the next call extracts again.
  fs::remove_all(folder_);
  // The override is still the same one, so the missing folder alone makes the call work again.
  EXPECT_EQ(Extract().back(), "[资源提取] 完成，共提取 2 个文件");
}

// Each block opens a new ScopedOverride, after which the next call looks at the files again
// instead of returning without a line.
TEST_F(Extraction, KeepsOnlyFilesWithTheSameContents) {
  {
    EmbeddedResourceHelper::ScopedOverride scope(FakeResources(), folder_);
    Extract();
  }
  {
    EmbeddedResourceHelper::ScopedOverride scope(FakeResources(), folder_);
    const auto lines = Extract();
    EXPECT_EQ(lines.front(), "[资源提取] 正在提取嵌入的模型文件...");
    EXPECT_EQ(lines.back(), "[资源提取] 所有文件已存在，跳过提取");
    // The three lines are the heading, the warning and the closing line.
    EXPECT_EQ(lines.size(), 3u);  // plus the unreadable resource's warning
  }
  // Same length, other bytes: rewritten and counted.
  Write(folder_ / "one.bin", "HELLO");
  {
    EmbeddedResourceHelper::ScopedOverride scope(FakeResources(), folder_);
    const auto lines = Extract();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[资源提取] ✓ one.bin"), lines.end());
    // Only one.bin counts; two.txt still matches and is kept.
    EXPECT_EQ(lines.back(), "[资源提取] 完成，共提取 1 个文件");
  }
  EXPECT_EQ(Read(folder_ / "one.bin"), "hello");
}

#ifndef _WIN32  // POSIX links and owner-only rights
// The link's target differs from the resource in contents but not in length. Extraction has to
// replace the link itself with a regular file, since writing through it would change victim.txt.
TEST_F(Extraction, NeverFollowsAPlantedLink) {
  {
    EmbeddedResourceHelper::ScopedOverride scope(FakeResources(), folder_);
    Extract();
  }
  const fs::path victim = root_ / "victim.txt";
  Write(victim, "xyz");  // same length as "abc"
  // The name must be free, because create_symlink fails on an existing entry.
  fs::remove(folder_ / "two.txt");
  fs::create_symlink(victim, folder_ / "two.txt");
  {
    EmbeddedResourceHelper::ScopedOverride scope(FakeResources(), folder_);
    const auto lines = Extract();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[资源提取] ✓ two.txt"), lines.end());
  }
  EXPECT_EQ(Read(victim), "xyz");
  EXPECT_FALSE(fs::is_symlink(folder_ / "two.txt"));
  EXPECT_EQ(Read(folder_ / "two.txt"), "abc");
}

TEST_F(Extraction, RefusesAFolderThatIsALinkAndTightensLooseRights) {
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, folder_);
  {
    EmbeddedResourceHelper::ScopedOverride scope(FakeResources(), folder_);
    LogCapture log;
    // Called directly rather than through Extract, which expects a returned path.
    EXPECT_THROW(EmbeddedResourceHelper::EnsureModelsExtracted(), std::runtime_error);
  }
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // Removes the link only, not the folder it points to, and frees the name for a real folder.
  fs::remove(folder_);

  fs::create_directories(folder_);
  // Starts from rights for everybody, so that the 0700 checked below must come from the
  // extraction.
  fs::permissions(folder_, fs::perms::all);
  {
    EmbeddedResourceHelper::ScopedOverride scope(FakeResources(), folder_);
    Extract();
  }
  struct stat st {};
  ASSERT_EQ(::stat(folder_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}
#endif

TEST(EmbeddedResources, TheFourModelFilesAreEmbedded) {
  const auto resources = EmbeddedResourceHelper::Resources();
  ASSERT_EQ(resources.size(), 4u);
  // The order matters: resources[i] is compared with files[i].
  const char* files[] = {ModelFiles::Detection, ModelFiles::Classification, ModelFiles::Recognition,
                         ModelFiles::Dictionary};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(std::string(resources[i].Name), std::string("Zelvo.models.") + files[i]);
    LogCapture log;
    const auto bytes = EmbeddedResourceHelper::GetModelBytes(files[i]);
    ASSERT_TRUE(bytes) << files[i];
    // A successful read leaves no log line.
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(*bytes, ReadFileBytes(std::string(ZELVO_TEST_MODELS_DIR) + "/" + files[i])) << files[i];
  }
}

TEST(EmbeddedResources, MissingAndUnreadableResources) {
  // Without a folder the default one stays in place; this test only reads resources.
  EmbeddedResourceHelper::ScopedOverride scope(FakeResources(), std::nullopt);
  {
    LogCapture log;
    EXPECT_FALSE(EmbeddedResourceHelper::GetModelBytes("nothing.onnx"));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"[资源读取] 警告: 找不到嵌入资源 nothing.onnx"});
  }
  {
    LogCapture log;
    EXPECT_FALSE(EmbeddedResourceHelper::GetModelBytes("broken.bin"));  // no stream, no line
    EXPECT_TRUE(log.Lines().empty());
  }
  // Matched by the name's ending.
  const auto two = EmbeddedResourceHelper::GetModelBytes("two.txt");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->size(), 3u);
}

TEST(EmbeddedResources, TheDefaultFolderBelongsToTheUser) {
  const fs::path folder = EmbeddedResourceHelper::ExtractionFolder();
  // Joining "x" and taking the parent gives the temporary folder without a trailing separator, so
  // both sides compare equal.
  EXPECT_EQ(folder.parent_path(), (fs::temp_directory_path() / "x").parent_path());
#ifdef _WIN32
  EXPECT_EQ(folder.filename().string(), "Zelvo_Models");
#else
  // The effective user id keeps the folders of several users of one temporary directory apart.
  EXPECT_EQ(folder.filename().string(), "Zelvo_Models-" + std::to_string(::geteuid()));
#endif
}

}  // namespace
}  // namespace zelvo
