/*
 * Checks how AppConfig loads config.json, saves it and keeps a copy of one that did not load. The
 * tests name their files by relative paths, so the fixture's change of working directory decides
 * which files they touch; that directory belongs to the whole process, so two tests cannot share a
 * process at the same time. A table of file contents drives loading, while the save tests compare
 * exact bytes and then load the result back. The failure tests look at three things together: the
 * reported reason, the bytes of the old file and the names left in the directory. Log lines are
 * counted, so a LogCapture has to start after any set-up step that logs by itself.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#endif
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config/AppConfig.h"
#include "platform/log.h"

using namespace zelvo;
namespace fs = std::filesystem;

namespace {

// A failure line is one of these prefixes followed by a reason. The tests match the prefix at
// position 0 and ask only that some text follows, because the wording of a reason can differ
// between systems.
constexpr const char* kLoadFailed = "加载配置失败: ";
constexpr const char* kSaveFailed = "保存配置失败: ";

#ifndef _WIN32  // file size limits are POSIX
// A file size limit of `bytes` for this scope: a write beyond it fails part-way (EFBIG
// rather than the signal), even for root.
class FileSizeLimit {
 public:
  // The initialiser ignores SIGXFSZ before the body lowers the limit. In the other order a write
  // in between could raise the signal, whose default action ends the process.
  explicit FileSizeLimit(rlim_t bytes) : oldHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
    rlimit small = saved_;
    // Only the soft limit goes down. The hard limit stays as it was, so the destructor can raise
    // the soft one again without special rights.
    small.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  }
  // Undoes the constructor in reverse: the limit goes back first, so the old signal handler is
  // never in force together with the small limit.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  // A copy would restore the limit and the handler a second time, possibly while another scope
  // still relies on them.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*oldHandler_)(int);
};
#endif

// Runs each test in a fresh temporary working directory and restores the old one after.
class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    // The six X characters are a template that the calls below overwrite in place, so afterwards
    // pattern holds the real directory name.
    std::string pattern = (fs::temp_directory_path() / "zelvo-config-XXXXXX").string();
#ifdef _WIN32
    // _mktemp only chooses a name, so the directory is made in a second step; create_directory
    // returns false if the name already exists, which fails the set-up.
    ASSERT_NE(::_mktemp(pattern.data()), nullptr);
    ASSERT_TRUE(fs::create_directory(pattern));
#else
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
#endif
    dir_ = pattern;
    fs::current_path(dir_);
  }
  void TearDown() override {
    // The process must step out of the directory before it is deleted, since Windows refuses to
    // remove a current directory. The error_code form keeps a failed clean-up from throwing.
    fs::current_path(previous_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  static void WriteConfig(const std::string& bytes) {
    // Binary mode matters on Windows, where text mode would turn each LF into CR LF and the file
    // would no longer hold the bytes given.
    std::ofstream out("config.json", std::ios::binary | std::ios::trunc);
    out << bytes;
    // A fatal assertion returns from this helper only; the calling test carries on.
    ASSERT_TRUE(out.good());
  }
  // Returns the raw bytes with line ends untouched. A file that cannot be opened gives an empty
  // string, the same as an empty file, so tests that care about existence check it separately.
  static std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static std::string ReadConfig() { return ReadBytes("config.json"); }
  // Names in the working directory, to see that no temporary file is left behind.
  static std::vector<std::string> DirEntries() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared
    // with a literal list.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path previous_;
  fs::path dir_;
};

// Writes the byte order mark and then each 16-bit unit in the chosen order: '{' is 0x007B, so it
// becomes 7B 00 in little endian and 00 7B in big endian. Units are not checked or paired, which
// lets a row hold a lone surrogate on purpose.
std::string Utf16(const std::u16string& text, bool bigEndian) {
  std::string out = bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
  for (char16_t u : text) {
    char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

// Compares the stored bits, because == calls 0.0 and -0.0 equal.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// ---------------------------------------------------------------------------------------
// Load over a table of files.

struct LoadCase {
  // Also becomes the last part of the test's name, so it must be unique in the table and made of
  // letters and digits.
  const char* name;
  // A std::string rather than a char pointer, because the UTF-16 rows contain zero bytes.
  std::string content;
  std::function<void(AppConfig&)> expect;  // changes from the defaults; empty = defaults
  bool logsFailure;
};

// Rows up to Utf16BeBom must load without a log line; from StringNumber on, the whole file is
// refused and the defaults come back. A repeated section starts again from the defaults: in
// DuplicateSectionReplacesWhole the first Battle sets ESkillCount to 2, but the second does not
// mention it, so it ends at the default 6 with AttackCount 7. Integers are judged by how they are
// written, so 300.0 and 3e2 fail for StateTimeout although both are whole numbers.
std::vector<LoadCase> LoadCases() {
  // An empty function tests as false, which the table test reads as "expect the plain defaults".
  auto none = std::function<void(AppConfig&)>();
  return {
      {"EmptyObject", "{}", none, false},
      {"LiteralNull", "null", none, false},
      {"NullWithWhitespace", " \r\n null \t\r\n", none, false},
      {"OnlyAttackCount", R"({"Battle": {"AttackCount": 5}})", [](AppConfig& c) { c.Battle.AttackCount = 5; },
       false},
      {"EverySectionAnyOrder",
       R"({"AntiDetection":{"MouseMoveMaxPixels":9,"EnableRandomKeys":false},"Ocr":{"ShowRecognitionResults":true,
          "ConfidenceThreshold":0.25},"Movement":{"HeightDiffJumpThreshold":-50},"Hotkeys":{"ForceExit":"F1"},
          "Timeouts":{"StateTimeout":0},"Battle":{"BossApproachDistance":3e4,"ESkillCount":-1}})",
       [](AppConfig& c) {
         c.AntiDetection.MouseMoveMaxPixels = 9;
         c.AntiDetection.EnableRandomKeys = false;
         c.Ocr.ShowRecognitionResults = true;
         c.Ocr.ConfidenceThreshold = 0.25f;
         c.Movement.HeightDiffJumpThreshold = -50;
         c.Hotkeys.ForceExit = "F1";
         c.Timeouts.StateTimeout = 0;
         // The field is a float, so the exponent form 3e4 is accepted here, while an int field
         // refuses it.
         c.Battle.BossApproachDistance = 30000;
         // Loading checks type and representable range, not sense: a negative count passes through
         // unchanged.
         c.Battle.ESkillCount = -1;
       },
       false},
      {"IntLimits", R"({"Timeouts":{"StateTimeout":2147483647},"Battle":{"AttackCount":-2147483648,"ESkillCount":-0}})",
       [](AppConfig& c) {
         // The largest int. One more, 2147483648, is the IntTooLarge row and fails.
         c.Timeouts.StateTimeout = 2147483647;
         // Written through numeric_limits because 2147483648 does not fit an int, so the literal
         // with a minus sign in front would have a wider type.
         c.Battle.AttackCount = std::numeric_limits<int>::min();
         c.Battle.ESkillCount = 0;
       },
       false},
      {"FloatForms",
       R"({"Movement":{"SimpleJumpDistance":1E-3,"InteractDistance":-0.5e+1,"NormalMoveDistance":12345678901,
          "SprintDistance":3.4028235e38,"TooFarWarningDistance":1e-50,"HeightDiffJumpThreshold":-7}})",
       [](AppConfig& c) {
         c.Movement.SimpleJumpDistance = 0.001f;
         c.Movement.InteractDistance = -5;
         // Not exactly representable: floats of this size are 1024 apart, so both the file's
         // number and this literal round to 12345678848.
         c.Movement.NormalMoveDistance = 12345678901.0f;
         c.Movement.SprintDistance = std::numeric_limits<float>::max();
         // A number too small for a float becomes zero and is no error, whereas 1e39, too large
         // for one, fails the load in the FloatTooLarge row.
         c.Movement.TooFarWarningDistance = 0;
         c.Movement.HeightDiffJumpThreshold = -7;
       },
       false},
      {"NullForceExit", R"({"Hotkeys":{"ForceExit":null}})", [](AppConfig& c) { c.Hotkeys.ForceExit.reset(); },
       false},
      {"EscapedForceExit", R"({"Hotkeys":{"ForceExit":"\u70ed\u952e\ud83d\ude00 \"q\"\\"}})",
       [](AppConfig& c) { c.Hotkeys.ForceExit = "热键😀 \"q\"\\"; }, false},
      {"LowerCaseSection", R"({"battle":{"AttackCount":5}})", none, false},
      {"LowerCaseField", R"({"Battle":{"attackCount":5,"AttackCount":4}})",
       [](AppConfig& c) { c.Battle.AttackCount = 4; }, false},
      {"UnknownMembersAtEveryLevel",
       R"({"Extra":{"a":[1,{"AttackCount":9}],"b":"x"},"Battle":{"Unknown":[{"AttackCount":8}],"AttackCount":4,
          "Nested":{"AttackCount":7},"Flag":null},"Tail":[[]],"Num":1.5})",
       [](AppConfig& c) { c.Battle.AttackCount = 4; }, false},
      {"DuplicateFieldLaterWins", R"({"Battle":{"AttackCount":5,"AttackCount":7}})",
       [](AppConfig& c) { c.Battle.AttackCount = 7; }, false},
      {"DuplicateSectionReplacesWhole", R"({"Battle":{"AttackCount":5,"ESkillCount":2},"Battle":{"AttackCount":7}})",
       [](AppConfig& c) { c.Battle.AttackCount = 7; }, false},
      {"DuplicateForceExitNullLast", R"({"Hotkeys":{"ForceExit":"F2","ForceExit":null}})",
       [](AppConfig& c) { c.Hotkeys.ForceExit.reset(); }, false},
      {"NullSectionTakesDefaults", R"({"Battle":{"AttackCount":5},"Battle":null,"Timeouts":{"StateTimeout":10}})",
       [](AppConfig& c) { c.Timeouts.StateTimeout = 10; }, false},
      {"Utf8Bom", "\xEF\xBB\xBF{\"Battle\":{\"AttackCount\":5}}", [](AppConfig& c) { c.Battle.AttackCount = 5; },
       false},
      {"Utf16LeBom", Utf16(u"{\"Hotkeys\":{\"ForceExit\":\"热键😀\"},\"Battle\":{\"AttackCount\":5}}", false),
       [](AppConfig& c) {
         // The record holds UTF-8 whatever the file's encoding was. The emoji arrives as the two
         // units D83D DE00 and must be joined into one four-byte sequence.
         c.Hotkeys.ForceExit = "热键😀";
         c.Battle.AttackCount = 5;
       },
       false},
      {"Utf16BeBom", Utf16(u"{\"Hotkeys\":{\"ForceExit\":\"热键😀\"}}", true),
       [](AppConfig& c) { c.Hotkeys.ForceExit = "热键😀"; }, false},

      // One bad value discards the whole file, valid sections included.
      {"StringNumber", R"({"Battle":{"AttackCount":5},"Timeouts":{"StateTimeout":"300"}})", none, true},
      {"Fraction", R"({"Battle":{"AttackCount":5},"Timeouts":{"StateTimeout":300.5}})", none, true},
      {"IntegralFraction", R"({"Timeouts":{"StateTimeout":300.0}})", none, true},
      {"ExponentInInt", R"({"Timeouts":{"StateTimeout":3e2}})", none, true},
      {"IntTooLarge", R"({"Timeouts":{"StateTimeout":2147483648}})", none, true},
      {"IntTooSmall", R"({"Timeouts":{"StateTimeout":-2147483649}})", none, true},
      {"IntHuge", R"({"Timeouts":{"StateTimeout":99999999999999999999}})", none, true},
      {"FloatTooLarge", R"({"Battle":{"AttackCount":5,"ApproachDistance":1e39}})", none, true},
      {"FloatTooSmall", R"({"Battle":{"ApproachDistance":-3.5e38}})", none, true},
      {"FloatAsString", R"({"Battle":{"ApproachDistance":"3000"}})", none, true},
      {"BoolAsNumber", R"({"Ocr":{"ShowRecognitionResults":1}})", none, true},
      {"BoolAsString", R"({"Ocr":{"ShowRecognitionResults":"true"}})", none, true},
      {"NullInt", R"({"Battle":{"AttackCount":null}})", none, true},
      {"ArrayInt", R"({"Battle":{"AttackCount":[5]}})", none, true},
      {"ObjectFloat", R"({"Battle":{"ApproachDistance":{}}})", none, true},
      {"ForceExitNumber", R"({"Hotkeys":{"ForceExit":10}})", none, true},
      {"SectionNumber", R"({"Battle":5})", none, true},
      {"SectionArray", R"({"Battle":[]})", none, true},
      {"TrailingCommaRoot", R"({"Battle":{"AttackCount":5},})", none, true},
      {"TrailingCommaSection", R"({"Battle":{"AttackCount":5,}})", none, true},
      {"LineComment", "{\"Battle\":{\"AttackCount\":5} // note\n}", none, true},
      {"BlockComment", R"({/* note */"Battle":{"AttackCount":5}})", none, true},
      {"RootArray", "[]", none, true},
      {"RootString", R"("config")", none, true},
      {"RootNumber", "5", none, true},
      {"TextAfterRoot", R"({"Battle":{"AttackCount":5}} x)", none, true},
      {"SecondRoot", "{} {}", none, true},
      {"TextAfterNull", "null null", none, true},
      {"EmptyFile", "", none, true},
      {"WhitespaceOnly", " \r\n", none, true},
      {"Truncated", R"({"Battle":{"AttackCount":5)", none, true},
      {"SingleQuotes", R"({'Battle':{}})", none, true},
      {"InvalidUtf8", "{\"Hotkeys\":{\"ForceExit\":\"\xC3\x28\"}}", none, true},
      {"Utf16OddLength", Utf16(u"{}", false) + "x", none, true},
      // Only the first mark is a mark; a second one is text, and no JSON.
      {"Utf8TwoBoms", "\xEF\xBB\xBF\xEF\xBB\xBF{\"Battle\":{\"AttackCount\":5}}", none, true},
      {"Utf16LeBomThenFeff", Utf16(u"\uFEFF{\"Battle\":{\"AttackCount\":5}}", false), none, true},
      {"Utf16BeBomThenFeff", Utf16(u"\uFEFF{}", true), none, true},
      {"Utf16LoneSurrogate", Utf16(std::u16string(u"{\"a\":\"") + char16_t(0xD800) + u"\"}", false), none, true},
  };
}

// googletest finds this overload through the argument's type and uses it to print the parameter;
// without it a failure would show a dump of the object's bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadTable : public ConfigFileTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTable, GivesTheRecordAndLogsOnlyFailures) {
  const LoadCase& c = GetParam();
  WriteConfig(c.content);
  // Starts from the defaults and lets the row change only what its file sets, so a field altered
  // by mistake breaks the comparison too.
  AppConfig expected;
  if (c.expect) c.expect(expected);

  LogCapture log;
  AppConfig loaded = AppConfig::Load();

  EXPECT_EQ(loaded, expected);
  std::vector<std::string> lines = log.Lines();
  if (c.logsFailure) {
    // Must be fatal, because lines[0] is read straight after it and again further down.
    ASSERT_EQ(lines.size(), 1u) << log.Text();
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means
    // "starts with".
    EXPECT_EQ(lines[0].rfind(kLoadFailed, 0), 0u) << lines[0];
    EXPECT_GT(lines[0].size(), std::strlen(kLoadFailed)) << "the line carries a message";
  } else {
    EXPECT_TRUE(lines.empty()) << log.Text();
  }
  EXPECT_EQ(ReadConfig(), c.content) << "loading never changes the file";

  // The form that hands the failure to its caller gives the same record and logs nothing.
  std::optional<std::string> failure = std::string("left over");
  LogCapture quiet;
  EXPECT_EQ(AppConfig::Load(failure), expected);
  EXPECT_TRUE(quiet.Text().empty()) << quiet.Text();
  if (c.logsFailure) {
    ASSERT_TRUE(failure.has_value());
    // lines was taken from the first load, so this ties the two forms together: the logged line
    // must be exactly the prefix plus the text handed to the caller.
    EXPECT_EQ(kLoadFailed + *failure, lines[0]);
  } else {
    // The streamed part is evaluated only when the check fails, which is just when failure holds a
    // value, so the dereference is valid.
    EXPECT_FALSE(failure.has_value()) << *failure;
  }
}

// The generator turns row names into test names, such as
// Files/LoadTable.GivesTheRecordAndLogsOnlyFailures/EmptyObject, so one row can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(Files, LoadTable, ::testing::ValuesIn(LoadCases()),
                         [](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

TEST_F(ConfigFileTest, MissingFileGivesDefaultsSilentlyAndCreatesNothing) {
  LogCapture log;
  EXPECT_EQ(AppConfig::Load(), AppConfig());
  EXPECT_TRUE(log.Text().empty());
  EXPECT_FALSE(fs::exists("config.json"));
}

// Load treats a folder of this name as if there were no file. Save and KeepUnloadedFile do not:
// both report a failure for it in the tests below.
TEST_F(ConfigFileTest, DirectoryNamedConfigJsonCountsAsNoFile) {
  fs::create_directory("config.json");
  LogCapture log;
  EXPECT_EQ(AppConfig::Load(), AppConfig());
  EXPECT_TRUE(log.Text().empty());
}

TEST_F(ConfigFileTest, DeeplyNestedUnknownValueIsSkipped) {
  // Deep enough that a parser using one call per bracket would be likely to run out of stack.
  // AttackCount comes after the nested value, so reading 5 proves that the parser got past it.
  const int depth = 200000;
  WriteConfig("{\"Deep\":" + std::string(depth, '[') + std::string(depth, ']') + ",\"Battle\":{\"AttackCount\":5}}");
  LogCapture log;
  EXPECT_EQ(AppConfig::Load().Battle.AttackCount, 5);
  EXPECT_TRUE(log.Text().empty());
}

// ---------------------------------------------------------------------------------------
// Save.

const char* const kDefaultFile =
    "{\r\n"
    "  \"Hotkeys\": {\r\n"
    "    \"ForceExit\": \"F10\"\r\n"
    "  },\r\n"
    "  \"Timeouts\": {\r\n"
    "    \"StateTimeout\": 300\r\n"
    "  },\r\n"
    "  \"Battle\": {\r\n"
    "    \"MonsterDetectionRange\": 30000,\r\n"
    "    \"ApproachDistance\": 3000,\r\n"
    "    \"BossApproachDistance\": 2000,\r\n"
    "    \"QSkillInterval\": 1000,\r\n"
    "    \"ESkillCount\": 6,\r\n"
    "    \"ESkillInterval\": 1000,\r\n"
    "    \"AttackInterval\": 350,\r\n"
    "    \"AttackCount\": 3,\r\n"
    "    \"AttackRecoveryDelay\": 100\r\n"
    "  },\r\n"
    "  \"Ocr\": {\r\n"
    "    \"OcrInterval\": 500,\r\n"
    "    \"ConfidenceThreshold\": 0.5,\r\n"
    "    \"ShowRecognitionResults\": false,\r\n"
    "    \"MinTextLength\": 1\r\n"
    "  },\r\n"
    "  \"Movement\": {\r\n"
    "    \"SimpleJumpDistance\": 1350,\r\n"
    "    \"InteractDistance\": 350,\r\n"
    "    \"NormalMoveDistance\": 1000,\r\n"
    "    \"SprintDistance\": 1000,\r\n"
    "    \"TooFarWarningDistance\": 20000,\r\n"
    "    \"HeightDiffJumpThreshold\": 50\r\n"
    "  },\r\n"
    "  \"AntiDetection\": {\r\n"
    "    \"EnableRandomKeys\": true,\r\n"
    "    \"RandomKeyMinInterval\": 3,\r\n"
    "    \"RandomKeyMaxInterval\": 6,\r\n"
    "    \"MouseMoveMinInterval\": 3,\r\n"
    "    \"MouseMoveMaxInterval\": 7,\r\n"
    "    \"MouseMoveMinPixels\": 1,\r\n"
    "    \"MouseMoveMaxPixels\": 5\r\n"
    "  }\r\n"
    "}";

TEST_F(ConfigFileTest, DefaultRecordSavesAsTheExactFile) {
  LogCapture log;
  ASSERT_TRUE(AppConfig::Save(AppConfig()));
  // A successful save logs a line of its own, so a test that wants only later output must clear
  // the capture or start it afterwards.
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"配置已保存"});

  std::string text = ReadConfig();
  EXPECT_EQ(text, kDefaultFile);
  EXPECT_EQ(text.size(), 989u);
  // Counts all line feeds and, apart from them, those with a carriage return just before; equal
  // counts mean no bare LF slipped in.
  std::size_t crlf = 0, lf = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++lf;
      if (i > 0 && text[i - 1] == '\r') ++crlf;
    }
  }
  EXPECT_EQ(lf, 41u) << "42 lines, no final line break";
  EXPECT_EQ(crlf, lf) << "every line ends with CR LF";
  EXPECT_EQ(text.front(), '{');
  EXPECT_EQ(text.back(), '}');
  // Any helper file used while saving must be gone by the time Save returns.
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"config.json"});

  log.Clear();
  EXPECT_EQ(AppConfig::Load(), AppConfig());
  EXPECT_TRUE(log.Text().empty());
}

TEST_F(ConfigFileTest, SaveReplacesAnExistingLongerFileKeepingItsPermissions) {
  // 5002 bytes, against 989 for the new file. If the old content were overwritten without being
  // cut off, its tail would remain and the comparison would fail.
  WriteConfig(std::string(5000, ' ') + "{}");
  // Narrower than what a new file commonly gets, so a replacement created with default permissions
  // would show up.
  fs::permissions("config.json", fs::perms::owner_read | fs::perms::owner_write);
  // Windows keeps only a read-only bit: compare with what the system reports.
  const fs::perms before = fs::status("config.json").permissions();
#ifndef _WIN32
  ASSERT_EQ(before, fs::perms::owner_read | fs::perms::owner_write);
#endif
  ASSERT_TRUE(AppConfig::Save(AppConfig()));
  EXPECT_EQ(ReadConfig(), kDefaultFile);
  EXPECT_EQ(fs::status("config.json").permissions(), before);
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"config.json"});
}

// Whole UTF-8 sequences only, and no carriage return (system texts end with CR LF on Windows).
bool CleanUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    // Works on unsigned bytes, since plain char may be signed and then bytes from 0x80 up would
    // compare as negative.
    const auto c = static_cast<unsigned char>(text[i]);
    // The first byte tells how many more belong to the character: 0x41 needs none, 0xC3 one, 0xE7
    // two, 0xF0 three. A continuation byte such as 0x83 in first place gives -1. For E7 83 AD,
    // extra is 2 and the loop moves on by 3.
    const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || c == '\r') return false;
    // i + extra is the index of the sequence's last byte, so it must lie inside the text. This
    // check also keeps the loop below from reading past the end.
    if (i + static_cast<std::size_t>(extra) >= text.size() && extra > 0) return false;
    for (int k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

// A config.json the user made read-only is not replaced: the save fails with its line.
TEST_F(ConfigFileTest, ReadOnlyFileIsNotReplaced) {
  WriteConfig("{\"Battle\": {\"AttackCount\": 5}}");
  fs::permissions("config.json", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  LogCapture log;
  EXPECT_FALSE(AppConfig::Save(AppConfig()));
  // Write permission returns before the first assertion that can leave the test, so that TearDown
  // can delete the file on Windows as well.
  fs::permissions("config.json", fs::perms::owner_write, fs::perm_options::add);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].rfind(std::string(kSaveFailed) + "config.json: ", 0), 0u) << log.Lines()[0];
  EXPECT_GT(log.Lines()[0].size(), std::string(kSaveFailed).size() + std::string("config.json: ").size());
  // The reason may come from the operating system, in its own language and encoding, so the
  // finished line is checked for both encoding and line ends.
  EXPECT_TRUE(CleanUtf8(log.Lines()[0])) << log.Lines()[0];
  EXPECT_EQ(ReadConfig(), "{\"Battle\": {\"AttackCount\": 5}}");
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"config.json"});
}

// The bytes of a file that did not load are copied beside it, under a name that is free.
TEST_F(ConfigFileTest, UnloadedFileIsKeptUnderAFreeName) {
  const std::string bad = "{\"Timeouts\": {\"StateTimeout\": \"abc\"}}\r\n";
  WriteConfig(bad);
  std::optional<std::string> failure;
  ASSERT_EQ(AppConfig::Load(failure), AppConfig());
  ASSERT_TRUE(failure.has_value());

  std::optional<std::string> first = AppConfig::KeepUnloadedFile();
  ASSERT_TRUE(first.has_value());
  // The returned name is UTF-8. u8path says so explicitly; a path built from a plain string on
  // Windows would be read in the system code page.
  const fs::path firstPath = fs::u8path(*first);
  EXPECT_TRUE(firstPath.is_absolute()) << *first;
  EXPECT_EQ(firstPath.filename().string(), "config.load-failed.json");
  // Compares the directories themselves, not their spelling, which can differ when the temporary
  // path runs through a link.
  EXPECT_TRUE(fs::equivalent(firstPath.parent_path(), fs::current_path())) << *first;

  // A second copy never replaces the first.
  WriteConfig("garbage");
  // No Load comes before this call: KeepUnloadedFile copies whatever config.json holds now and
  // does not depend on an earlier failure.
  std::optional<std::string> second = AppConfig::KeepUnloadedFile();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(fs::u8path(*second).filename().string(), "config.load-failed-2.json");
  // Saving after the copies were made must replace config.json alone; the checks below read both
  // copies again.
  ASSERT_TRUE(AppConfig::Save(AppConfig()));

  EXPECT_EQ(ReadBytes("config.load-failed.json"), bad);
  EXPECT_EQ(ReadBytes("config.load-failed-2.json"), "garbage");
  // The order follows byte values: '-' (0x2D) sorts before '.' (0x2E), so the -2 name comes first.
  EXPECT_EQ(DirEntries(), (std::vector<std::string>{"config.json", "config.load-failed-2.json",
                                                     "config.load-failed.json"}));

  fs::remove("config.json");
  // An absent file is reported by an empty result, not by an exception; exceptions stand for a
  // copy that was wanted but failed.
  EXPECT_FALSE(AppConfig::KeepUnloadedFile().has_value()) << "no file, nothing to keep";
}

// Whatever stands at a kept name already takes it: the copy goes to the next free name and
// the thing there is left as it was.
TEST_F(ConfigFileTest, KeptNameTakenByAnythingIsPassedOver) {
  struct Case {
    const char* name;
    std::function<void()> make;  // puts something at config.load-failed.json
    std::function<bool()> intact;
  };
  // The dangling link is the subtle case: a plain existence test follows the link and reports
  // nothing there, so the name would look free. Its check also asserts that missing.json was not
  // created by writing through the link.
  const Case cases[] = {
      {"a folder",
       [] {
         fs::create_directory("config.load-failed.json");
         // The temporary stream closes at the end of the statement, so the byte is in the file
         // before the copy is attempted.
         std::ofstream("config.load-failed.json/note") << "x";
       },
       [] { return ReadBytes("config.load-failed.json/note") == "x"; }},
#ifndef _WIN32
      {"a link that leads nowhere", [] { fs::create_symlink("missing.json", "config.load-failed.json"); },
       [] { return fs::is_symlink("config.load-failed.json") && !fs::exists(fs::symlink_status("missing.json")); }},
#endif
  };
  // The explicit length is needed because of the zero byte: seven letters, the zero and 0xFF make
  // 9. It shows that the copy is made byte for byte, not as text.
  const std::string bad("garbage\0\xff", 9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one test directory, so what the previous case left would otherwise take
    // names in this one.
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    WriteConfig(bad);
    c.make();
    // Declared outside the macro, which puts its statement in a block of its own; a variable
    // declared there would not reach the checks below.
    std::optional<std::string> kept;
    ASSERT_NO_THROW(kept = AppConfig::KeepUnloadedFile());
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(fs::u8path(*kept).filename().string(), "config.load-failed-2.json");
    EXPECT_EQ(ReadBytes("config.load-failed-2.json"), bad);
    EXPECT_TRUE(c.intact());
  }
}

// A copy that cannot be made throws "<the file that failed>: <reason>", leaves no copy
// behind and config.json as it was.
TEST_F(ConfigFileTest, CopyThatFailsSaysWhichFileFailed) {
  struct Case {
    const char* name;
    std::function<void()> make;
    // The file the message must start with: the source when it cannot be read, the copy when
    // writing it fails.
    const char* failing;
    bool cutShort;  // under a file size limit that the copy exceeds
  };
  const Case cases[] = {
      {"config.json cannot be read (a folder)",
       [] {
         fs::create_directory("config.json");
         std::ofstream("config.json/note") << "x";
       },
       "config.json", false},
#ifndef _WIN32
      {"config.json is a link to itself", [] { fs::create_symlink("config.json", "config.json"); }, "config.json",
       false},
      {"the copy is cut short", [] { WriteConfig(std::string(5000, 'x')); }, "config.load-failed.json", true},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    c.make();
    // Stays empty if nothing is thrown, and then the prefix check below fails, so a missing
    // exception cannot pass unnoticed.
    std::string message;
    try {
#ifndef _WIN32
      // Lives inside the try block, so unwinding lifts the limit before the handler and the checks
      // run. The limit covers the whole process and would also hit test output that goes to a
      // file.
      std::optional<FileSizeLimit> limit;
      // Built in place, since FileSizeLimit cannot be copied. With 100 bytes allowed and 5000 to
      // copy, the write starts and then fails part-way.
      if (c.cutShort) limit.emplace(100);
#endif
      AppConfig::KeepUnloadedFile();
    } catch (const std::exception& e) {
      message = e.what();
    }
    const std::string prefix = std::string(c.failing) + ": ";
    EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
    EXPECT_GT(message.size(), prefix.size()) << message;
    EXPECT_TRUE(CleanUtf8(message)) << message;
    // In the cut-short case this proves that the partial copy was removed again.
    EXPECT_EQ(DirEntries(), std::vector<std::string>{"config.json"});
    if (c.cutShort) {
      EXPECT_EQ(ReadConfig(), std::string(5000, 'x'));
    }
  }
}

#ifndef _WIN32  // permissions and users are POSIX
// A config.json that cannot even be looked at is not taken for an absent one: the copy is
// refused with its reason. The folder is made unsearchable (for root: the copy runs as
// another user in a child process).
TEST_F(ConfigFileTest, FileThatCannotBeLookedAtIsNotTakenForAbsent) {
  WriteConfig("garbage");
  // The block runs in a child process, so the change of user does not reach the other tests. Exit
  // code 3 means the preparation failed, 1 that nothing was thrown and 0 that the expected
  // exception came.
  EXPECT_EXIT(
      {
        if (::geteuid() == 0) {
          // The group has to change first, because after giving up root the process may no longer
          // change it. mkdtemp creates the directory for its owner only, so the new user cannot
          // look inside.
          if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(3);
        } else if (::chmod(".", S_IRUSR | S_IWUSR) != 0) {
          // Without the execute bit a directory can still be listed by its owner, but the files in
          // it cannot be examined.
          std::_Exit(3);
        }
        try {
          AppConfig::KeepUnloadedFile();
        } catch (const std::exception& e) {
          // The brackets mark both ends of the message, so the pattern below matches the whole
          // text and not just a part of it.
          std::fprintf(stderr, "[%s]\n", e.what());
          std::_Exit(0);
        }
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(0), "\\[config\\.json: Permission denied\\]");
  // chmod in the child changed the real directory, which the parent shares, so access must return
  // before the checks here and the clean-up in TearDown.
  fs::permissions(dir_, fs::perms::owner_all);
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"config.json"});
  EXPECT_EQ(ReadConfig(), "garbage");
}
#endif

// Gives each field in the default file a value other than its default, so a field that Save or
// Load leaves out makes the round trip fail. The values lean towards limits: the int extremes, the
// smallest and lowest floats, zero and negatives.
AppConfig OddRecord() {
  AppConfig c;
  c.Hotkeys.ForceExit = "热键😀";
  c.Timeouts.StateTimeout = -1;
  c.Battle.MonsterDetectionRange = 0.1f;
  c.Battle.ApproachDistance = 1e-7f;
  c.Battle.BossApproachDistance = 3.4e38f;
  c.Battle.QSkillInterval = 0;
  c.Battle.ESkillCount = std::numeric_limits<int>::min();
  c.Battle.ESkillInterval = std::numeric_limits<int>::max();
  c.Battle.AttackInterval = -350;
  c.Battle.AttackCount = 5;
  c.Battle.AttackRecoveryDelay = 1;
  c.Ocr.OcrInterval = 16;
  c.Ocr.ConfidenceThreshold = -0.75f;
  c.Ocr.ShowRecognitionResults = true;
  c.Ocr.MinTextLength = 0;
  c.Movement.SimpleJumpDistance = 100000.0f;
  c.Movement.InteractDistance = 1.5e10f;
  c.Movement.NormalMoveDistance = std::numeric_limits<float>::denorm_min();
  c.Movement.SprintDistance = std::numeric_limits<float>::lowest();
  c.Movement.TooFarWarningDistance = 1e16f;
  // Needs eight significant digits; printed with six it would become 123457 and load as a
  // different number.
  c.Movement.HeightDiffJumpThreshold = 123456.79f;
  c.AntiDetection.EnableRandomKeys = false;
  c.AntiDetection.RandomKeyMinInterval = 10;
  // Smaller than the minimum of 10 set above: neither saving nor loading compares a pair of limits
  // or swaps them.
  c.AntiDetection.RandomKeyMaxInterval = 1;
  c.AntiDetection.MouseMoveMinInterval = 9;
  c.AntiDetection.MouseMoveMaxInterval = 2;
  c.AntiDetection.MouseMoveMinPixels = -3;
  c.AntiDetection.MouseMoveMaxPixels = 0;
  return c;
}

TEST_F(ConfigFileTest, NonDefaultRecordRoundTripsBitForBit) {
  AppConfig record = OddRecord();
  ASSERT_TRUE(AppConfig::Save(record));
  std::string text = ReadConfig();
  // Floats are expected with the fewest digits that read back to the same value, so 0.1f is 0.1
  // and the smallest float is 1e-45. Characters above U+FFFF become two escapes: U+1F600 minus
  // 0x10000 is 0xF600, whose upper ten bits 0x3D give D83D and lower ten bits 0x200 give DE00.
  for (const char* line : {"\"ForceExit\": \"\\u70ED\\u952E\\uD83D\\uDE00\"\r\n", "\"MonsterDetectionRange\": 0.1,",
                           "\"ApproachDistance\": 1e-07,", "\"BossApproachDistance\": 3.4e+38,",
                           "\"ConfidenceThreshold\": -0.75,", "\"SimpleJumpDistance\": 100000,",
                           "\"InteractDistance\": 15000000000,", "\"NormalMoveDistance\": 1e-45,",
                           "\"SprintDistance\": -3.4028235e+38,", "\"TooFarWarningDistance\": 1e+16,",
                           "\"ESkillCount\": -2147483648,", "\"MouseMoveMinInterval\": 9,",
                           "\"MouseMoveMaxInterval\": 2,", "\"EnableRandomKeys\": false,"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  for (char ch : text) EXPECT_LT(static_cast<unsigned char>(ch), 0x80) << "the file is pure ASCII";

  LogCapture log;
  AppConfig loaded = AppConfig::Load();
  EXPECT_TRUE(log.Text().empty()) << log.Text();
  EXPECT_EQ(loaded, record);
  EXPECT_TRUE(SameBits(loaded.Battle.MonsterDetectionRange, 0.1f));
  EXPECT_TRUE(SameBits(loaded.Movement.NormalMoveDistance, std::numeric_limits<float>::denorm_min()));
}

TEST_F(ConfigFileTest, NegativeZeroKeepsItsSign) {
  AppConfig record;
  record.Battle.ApproachDistance = -0.0f;
  ASSERT_TRUE(AppConfig::Save(record));
  // signbit is needed because -0.0 == 0.0 is true, so comparing records or values would not notice
  // a lost sign.
  EXPECT_TRUE(std::signbit(AppConfig::Load().Battle.ApproachDistance));
}

TEST_F(ConfigFileTest, ForceExitEscapesAndAbsence) {
  struct Case {
    std::optional<std::string> value;
    // The exact JSON text expected for the value, quotes included. An absent value is written as
    // null and an empty string as a pair of quotes, so the two stay distinct after loading.
    std::string written;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "null"},
      {"", "\"\""},
      {"F5", "\"F5\""},
      {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
      {"\b\f\n\r\t\x01\x1f", "\"\\b\\f\\n\\r\\t\\u0001\\u001F\""},
      {std::string("x\0y", 3), "\"x\\u0000y\""},
      {"é€", "\"\\u00E9\\u20AC\""},
      {"\xF4\x8F\xBF\xBF", "\"\\uDBFF\\uDFFF\""},
  };
  for (const Case& c : cases) {
    AppConfig record;
    record.Hotkeys.ForceExit = c.value;
    ASSERT_TRUE(AppConfig::Save(record));
    // ForceExit is the last member of its section, so CR LF follows it directly; including it
    // makes sure nothing comes after the expected text.
    EXPECT_NE(ReadConfig().find("\"ForceExit\": " + c.written + "\r\n"), std::string::npos) << c.written;
    EXPECT_EQ(AppConfig::Load().Hotkeys.ForceExit, c.value) << c.written;
  }
}

TEST_F(ConfigFileTest, IllFormedUtf8InForceExitStillWritesValidJson) {
  AppConfig record;
  // C3 announces a second byte, but '(' is not one, so C3 alone is replaced and the bracket
  // survives; FF can never occur in UTF-8. Each bad byte becomes U+FFFD, which is EF BF BD when
  // loaded, so this round trip does not return the original bytes.
  record.Hotkeys.ForceExit = std::string("F\xC3(\xFF", 4);
  ASSERT_TRUE(AppConfig::Save(record));
  EXPECT_NE(ReadConfig().find("\"ForceExit\": \"F\\uFFFD(\\uFFFD\""), std::string::npos);
  LogCapture log;
  EXPECT_EQ(AppConfig::Load().Hotkeys.ForceExit, "F\xEF\xBF\xBD(\xEF\xBF\xBD");
  EXPECT_TRUE(log.Text().empty());
}

// Numbers with a decimal comma and digit grouping, as in many regional formats.
struct CommaNumpunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The character with value 3, not the digit '3': groups of three digits, which would turn 30000
  // into 30.000.
  std::string do_grouping() const override { return "\3"; }
};

TEST_F(ConfigFileTest, SaveIgnoresTheLocale) {
  // Copied into a string at once, because a later setlocale call may overwrite the buffer that the
  // pointer refers to.
  std::string oldC = std::setlocale(LC_ALL, nullptr);
  // Takes the first of these locales that is installed. If none is, the C locale stays as it was
  // and the test still covers the C++ locale set below.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8", "de_DE"}) {
    if (std::setlocale(LC_ALL, name)) break;
  }
  // The C and C++ locales are separate settings that affect different number functions, so both
  // are changed. The new locale owns the facet and deletes it.
  std::locale oldGlobal = std::locale::global(std::locale(std::locale::classic(), new CommaNumpunct));

  AppConfig record;
  record.Ocr.ConfidenceThreshold = 0.25f;
  record.Movement.TooFarWarningDistance = 1234567.5f;
  bool saved = AppConfig::Save(record);
  std::string text = ReadConfig();

  // Both locales are restored before any fatal assertion, so a failure cannot leave the comma
  // format behind for later tests.
  std::locale::global(oldGlobal);
  std::setlocale(LC_ALL, oldC.c_str());

  ASSERT_TRUE(saved);
  // Under the locales set above these numbers could come out as 0,25 and 1.234.567,5 and 30.000,
  // which are not the same values in JSON or not valid at all.
  EXPECT_NE(text.find("\"ConfidenceThreshold\": 0.25,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"TooFarWarningDistance\": 1234567.5,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"MonsterDetectionRange\": 30000,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"StateTimeout\": 300\r\n"), std::string::npos) << text;
  EXPECT_EQ(AppConfig::Load(), record);
}

// A save that cannot complete: the old file stays byte for byte, nothing is left behind,
// the caller learns of it and the failure line is logged.
class FailedSaveTest : public ConfigFileTest {
 protected:
  void SetUp() override {
    // The base class has to run first: it creates and enters the directory in which the old file
    // is then saved.
    ConfigFileTest::SetUp();
    // Differs from the default 3, so the old file can be told apart from the default record that a
    // failing save tries to write.
    old_.Battle.AttackCount = 5;
    ASSERT_TRUE(AppConfig::Save(old_));
    oldText_ = ReadConfig();
  }
  // Call with the result of Save and a capture started after SetUp, whose own successful save logs
  // a line. The log is read before the final Load, so that call cannot add to the count.
  void ExpectFailedAndUntouched(bool result, const LogCapture& log) {
    EXPECT_FALSE(result);
    std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u) << log.Text();
    EXPECT_EQ(lines[0].rfind(kSaveFailed, 0), 0u) << lines[0];
    EXPECT_GT(lines[0].size(), std::strlen(kSaveFailed));
    EXPECT_EQ(ReadConfig(), oldText_);
    EXPECT_EQ(DirEntries(), std::vector<std::string>{"config.json"});
    EXPECT_EQ(AppConfig::Load(), old_);
  }
  AppConfig old_;
  std::string oldText_;
};

#ifndef _WIN32  // file size limits are POSIX
TEST_F(FailedSaveTest, WriteCutShortLeavesOldFile) {
  LogCapture log;
  bool result;
  {
    // The inner block ends the limit before the checks. 100 bytes are fewer than the 989 of the
    // default file, so the save fails after part of the data is written.
    FileSizeLimit limit(100);
    result = AppConfig::Save(AppConfig());
  }
  ExpectFailedAndUntouched(result, log);
}
#endif

TEST_F(FailedSaveTest, NonFiniteFloatLeavesOldFile) {
  // JSON has no way to write these three values, so the save must refuse the record as a whole and
  // not put a substitute in the file.
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
    AppConfig record;
    record.Movement.SprintDistance = bad;
    // A new capture for each value, because the helper expects exactly one line.
    LogCapture log;
    ExpectFailedAndUntouched(AppConfig::Save(record), log);
  }
}

TEST_F(ConfigFileTest, DirectoryInTheWayFailsAndIsKept) {
  fs::create_directory("config.json");
  { std::ofstream("config.json/keep") << "x"; }
  LogCapture log;
  EXPECT_FALSE(AppConfig::Save(AppConfig()));
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].rfind(kSaveFailed, 0), 0u);
  // The file inside shows that the folder was neither emptied nor replaced to make room for the
  // new config.json.
  EXPECT_TRUE(fs::is_regular_file("config.json/keep"));
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"config.json"});
}

#ifndef _WIN32  // Windows cannot remove a process's working folder
TEST_F(ConfigFileTest, RemovedWorkingDirectoryFails) {
  fs::create_directory("gone");
  fs::current_path("gone");
  // Uses the absolute dir_, since the process is standing in the directory being removed. From
  // here on relative names lead nowhere, so Save has to report failure by its result and Load
  // falls back to the defaults.
  fs::remove(dir_ / "gone");
  LogCapture log;
  EXPECT_FALSE(AppConfig::Save(AppConfig()));
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].rfind(kSaveFailed, 0), 0u);
  EXPECT_EQ(AppConfig::Load(), AppConfig());
}
#endif

}  // namespace
