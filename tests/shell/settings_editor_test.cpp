// The settings editor: config.json shown in the controls, saved back, parse errors and write
// failures, the hotkey box.

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <cmath>
#include <string>

#include "ShellTestSupport.h"
#include "platform/log.h"

namespace zelvo::shell::test {
namespace {

using namespace std::string_literals;

// Controls are looked up by object name, so the strings in these tests must match the names the
// window gives its controls. The usual path of a test is: put a config.json in place, build a
// MainWindow, change boxes, Save, then CloseDialog to take the notice, and compare the file and
// window.Config().
class SettingsEditorTest : public ShellTest {
 protected:
  static QLineEdit* Box(MainWindow& w, const char* name) {
    auto* box = w.findChild<QLineEdit*>(QString::fromLatin1(name));
    // A wrong name is reported here with the name, but the null pointer is still returned to the
    // caller.
    EXPECT_NE(box, nullptr) << name;
    return box;
  }
  static QCheckBox* Check(MainWindow& w, const char* name) { return w.findChild<QCheckBox*>(QString::fromLatin1(name)); }
  static QString Info(MainWindow& w) { return w.findChild<QLabel*>(QStringLiteral("InfoText"))->text(); }
  // A click on the Save button of the shown window.
  static void Save(MainWindow& w) {
    // A click needs a shown window, so the first Save of a test shows it and later ones reuse it.
    // A failed ASSERT leaves just this helper, not the test that called it.
    if (!w.isVisible()) {
      ASSERT_TRUE(ShowAndActivate(&w));
    }
    Click(w.findChild<QPushButton*>(QStringLiteral("SaveConfigButton")));
  }

  // The file as AppConfig itself writes `config`.
  std::string SavedBytes(const AppConfig& config) {
    // AppConfig::Save takes no path and writes config.json into the current directory. The switch
    // to a "reference" subfolder keeps these bytes apart from the file under test.
    QString other = dir_.filePath(QStringLiteral("reference"));
    QDir().mkpath(other);
    QString here = QDir::currentPath();
    QDir::setCurrent(other);
    // EXPECT, not ASSERT: ASSERT cannot be used in a function that returns a value, and the
    // directory has to be switched back below even after a failure.
    EXPECT_TRUE(AppConfig::Save(config));
    std::string bytes = ReadFile(QDir(other).filePath(QStringLiteral("config.json")));
    // AppConfig::Load takes no path either, so a test that stayed in the reference folder would
    // load the wrong file afterwards.
    QDir::setCurrent(here);
    return bytes;
  }
};

AppConfig Unusual() {
  AppConfig c;
  c.Hotkeys.ForceExit = "F5";
  c.Timeouts.StateTimeout = 120;
  c.Battle.MonsterDetectionRange = 12345.5f;
  // 2999.9 has no exact float; the nearest is about 2999.8999023. The box must still show "2999.9"
  // and read it back as the same float, or the byte comparison of the round trip fails. 0.35 below
  // tests the same, while 12345.5 and 1500.25 are exact.
  c.Battle.ApproachDistance = 2999.9f;
  c.Battle.BossApproachDistance = 1500.25f;
  c.Battle.QSkillInterval = 800;
  c.Battle.ESkillCount = 4;
  c.Battle.ESkillInterval = 900;
  c.Battle.AttackInterval = 250;
  c.Battle.AttackCount = 5;
  c.Battle.AttackRecoveryDelay = 0;
  c.Ocr.OcrInterval = 750;
  c.Ocr.ConfidenceThreshold = 0.35f;
  c.Ocr.ShowRecognitionResults = true;
  c.Ocr.MinTextLength = 2;
  c.Movement.SimpleJumpDistance = 1200.0f;
  c.Movement.InteractDistance = 300.5f;
  c.Movement.NormalMoveDistance = 600.0f;
  c.Movement.SprintDistance = 1100.0f;
  c.Movement.TooFarWarningDistance = 25000.0f;
  c.Movement.HeightDiffJumpThreshold = -40.0f;
  c.AntiDetection.EnableRandomKeys = false;
  c.AntiDetection.RandomKeyMinInterval = 9;  // a minimum above its maximum is kept
  c.AntiDetection.RandomKeyMaxInterval = 2;
  c.AntiDetection.MouseMoveMinInterval = 4;
  c.AntiDetection.MouseMoveMaxInterval = 8;
  // Negative and zero values here, with the minimum above its maximum further up, show that the
  // editor passes numbers on without limiting or reordering them.
  c.AntiDetection.MouseMoveMinPixels = -1;
  c.AntiDetection.MouseMoveMaxPixels = 6;
  return c;
}

TEST_F(SettingsEditorTest, ShowsTheFileAndSavesItBackExactly) {
  const AppConfig unusual = Unusual();
  const std::string original = SavedBytes(unusual);
  // The file has to exist before the window is built, since the boxes are checked right after
  // construction with no separate load step.
  WriteFile(ConfigPath(), original);

  MainWindow window;
  EXPECT_EQ(Box(window, "ForceExitHotkeyTextBox")->text(), "F5");
  EXPECT_EQ(Box(window, "StateTimeoutTextBox")->text(), "120");
  EXPECT_EQ(Box(window, "MonsterDetectionRangeTextBox")->text(), "12345.5");
  EXPECT_EQ(Box(window, "ApproachDistanceTextBox")->text(), "2999.9");
  EXPECT_EQ(Box(window, "OcrConfidenceTextBox")->text(), "0.35");
  EXPECT_EQ(Box(window, "HeightDiffJumpThresholdTextBox")->text(), "-40");
  EXPECT_EQ(Box(window, "MouseMoveMinPixelsTextBox")->text(), "-1");
  EXPECT_TRUE(Check(window, "ShowOcrResultsCheckBox")->isChecked());
  EXPECT_FALSE(Check(window, "EnableRandomKeysCheckBox")->isChecked());

  Save(window);
  auto dialog = CloseDialog(&window);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->Title, "提示");
  EXPECT_EQ(dialog->Text, "配置保存成功！");
  EXPECT_EQ(dialog->Size, QSize(300, 150));
  EXPECT_FALSE(dialog->WordWrap);
  EXPECT_EQ(Info(window), "配置已保存");
  // Three views of one save: the bytes match what AppConfig itself writes, the file loads to equal
  // values, and the window's own copy is unchanged by the trip through text.
  EXPECT_EQ(ReadFile(ConfigPath()), original);
  EXPECT_EQ(AppConfig::Load(), unusual);
  EXPECT_EQ(window.Config(), unusual);
}

TEST_F(SettingsEditorTest, RegionalFormatIsShownAndRead) {
  // Set before the window is built, because the constructor already fills the boxes in this
  // format. German uses the comma for decimals and the dot for thousands.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  MainWindow window;
  EXPECT_EQ(Box(window, "OcrConfidenceTextBox")->text(), "0,5");
  // Shown without a thousands separator, although "1.500,5" below is accepted with one and read as
  // 1500.5.
  EXPECT_EQ(Box(window, "MonsterDetectionRangeTextBox")->text(), "30000");
  Box(window, "OcrConfidenceTextBox")->setText("0,25");
  Box(window, "SimpleJumpDistanceTextBox")->setText("1.500,5");
  Box(window, "StateTimeoutTextBox")->setText(" 300 ");  // blanks around a number are fine
  Save(window);
  ASSERT_TRUE(CloseDialog(&window));
  AppConfig loaded = AppConfig::Load();
  EXPECT_EQ(loaded.Ocr.ConfidenceThreshold, 0.25f);
  EXPECT_EQ(loaded.Movement.SimpleJumpDistance, 1500.5f);
  EXPECT_EQ(loaded.Timeouts.StateTimeout, 300);
  // The file keeps the JSON number form.
  EXPECT_NE(ReadFile(ConfigPath()).find("\"ConfidenceThreshold\": 0.25,"), std::string::npos);
}

TEST_F(SettingsEditorTest, SaveWithoutAFileWritesTheDefaults) {
  MainWindow window;
  // Building the window must not create the file; that is left to Save.
  EXPECT_FALSE(QFile::exists(ConfigPath()));
  Save(window);
  ASSERT_TRUE(CloseDialog(&window));
  EXPECT_EQ(AppConfig::Load(), AppConfig());
  EXPECT_EQ(ReadFile(ConfigPath()), SavedBytes(AppConfig()));
}

// The settings rows in the order Save reads them, each with a new valid text and the field
// it lands in (as text, for comparison).
struct Row {
  // The control's object name. The failure test also compares it to find the row where the save
  // stops.
  const char* control;
  QString newText;
  std::function<QString(const AppConfig&)> field;
};

// The order is part of the test: the rows before a bad one are expected to change and the later
// ones not, so a row moved in the editor's save must move here too. The new texts all differ, so a
// value stored in the wrong field shows up.
std::vector<Row> Rows() {
  auto i = [](int v) { return QString::number(v); };
  // QString::number gives six significant digits by default. Texts such as "127.5" or "0.75" are
  // exact as floats and come back unchanged; a longer number would be rounded and no longer equal
  // its newText.
  auto f = [](float v) { return QString::number(static_cast<double>(v)); };
  return {
      {"ForceExitHotkeyTextBox", "F7", [](const AppConfig& c) { return QString::fromStdString(c.Hotkeys.ForceExit.value_or("")); }},
      {"StateTimeoutTextBox", "111", [=](const AppConfig& c) { return i(c.Timeouts.StateTimeout); }},
      {"MonsterDetectionRangeTextBox", "111.5", [=](const AppConfig& c) { return f(c.Battle.MonsterDetectionRange); }},
      {"BossApproachDistanceTextBox", "112.5", [=](const AppConfig& c) { return f(c.Battle.BossApproachDistance); }},
      {"ApproachDistanceTextBox", "113.5", [=](const AppConfig& c) { return f(c.Battle.ApproachDistance); }},
      {"QSkillIntervalTextBox", "114", [=](const AppConfig& c) { return i(c.Battle.QSkillInterval); }},
      {"ESkillCountTextBox", "115", [=](const AppConfig& c) { return i(c.Battle.ESkillCount); }},
      {"ESkillIntervalTextBox", "116", [=](const AppConfig& c) { return i(c.Battle.ESkillInterval); }},
      {"AttackIntervalTextBox", "117", [=](const AppConfig& c) { return i(c.Battle.AttackInterval); }},
      {"AttackCountTextBox", "118", [=](const AppConfig& c) { return i(c.Battle.AttackCount); }},
      {"AttackRecoveryDelayTextBox", "119", [=](const AppConfig& c) { return i(c.Battle.AttackRecoveryDelay); }},
      {"OcrIntervalTextBox", "120", [=](const AppConfig& c) { return i(c.Ocr.OcrInterval); }},
      {"OcrConfidenceTextBox", "0.75", [=](const AppConfig& c) { return f(c.Ocr.ConfidenceThreshold); }},
      {"OcrMinTextLengthTextBox", "121", [=](const AppConfig& c) { return i(c.Ocr.MinTextLength); }},
      {"SimpleJumpDistanceTextBox", "122.5", [=](const AppConfig& c) { return f(c.Movement.SimpleJumpDistance); }},
      {"InteractDistanceTextBox", "123.5", [=](const AppConfig& c) { return f(c.Movement.InteractDistance); }},
      {"NormalMoveDistanceTextBox", "124.5", [=](const AppConfig& c) { return f(c.Movement.NormalMoveDistance); }},
      {"SprintDistanceTextBox", "125.5", [=](const AppConfig& c) { return f(c.Movement.SprintDistance); }},
      {"TooFarDistanceTextBox", "126.5", [=](const AppConfig& c) { return f(c.Movement.TooFarWarningDistance); }},
      {"HeightDiffJumpThresholdTextBox", "127.5", [=](const AppConfig& c) { return f(c.Movement.HeightDiffJumpThreshold); }},
      {"RandomKeyMinIntervalTextBox", "128", [=](const AppConfig& c) { return i(c.AntiDetection.RandomKeyMinInterval); }},
      {"RandomKeyMaxIntervalTextBox", "129", [=](const AppConfig& c) { return i(c.AntiDetection.RandomKeyMaxInterval); }},
      {"MouseMoveMinIntervalTextBox", "130", [=](const AppConfig& c) { return i(c.AntiDetection.MouseMoveMinInterval); }},
      {"MouseMoveMaxIntervalTextBox", "131", [=](const AppConfig& c) { return i(c.AntiDetection.MouseMoveMaxInterval); }},
      {"MouseMoveMinPixelsTextBox", "132", [=](const AppConfig& c) { return i(c.AntiDetection.MouseMoveMinPixels); }},
      {"MouseMoveMaxPixelsTextBox", "133", [=](const AppConfig& c) { return i(c.AntiDetection.MouseMoveMaxPixels); }},
  };
}

// The first text that does not parse ends the save: the rows before it keep their new
// values, that row and the ones after it their old ones, and nothing is written.
TEST_F(SettingsEditorTest, BadNumberShowsTheErrorAndUpdatesOnlyTheRowsBeforeIt) {
  struct Case {
    const char* control;
    QString text;
  };
  // In turn: empty text, a fraction in a whole-number box, a number above the int maximum of
  // 2147483647, letters, a thousands comma in a whole number, and two decimal points. The rows lie
  // at different depths: with StateTimeoutTextBox just the hotkey before it changes, with
  // MouseMoveMaxPixelsTextBox everything but the last row does.
  const Case cases[] = {
      {"StateTimeoutTextBox", ""},             {"AttackCountTextBox", "3.5"},
      {"OcrMinTextLengthTextBox", "99999999999"}, {"MonsterDetectionRangeTextBox", "abc"},
      {"MouseMoveMaxPixelsTextBox", "1,000"},  {"OcrConfidenceTextBox", "0.5.1"},
  };
  const AppConfig defaults;
  const std::vector<Row> rows = Rows();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    // Each case starts from a file without fields and a new window, so the old values are the
    // defaults and nothing carries over from the case before.
    WriteFile(ConfigPath(), "{}");
    MainWindow window;
    Save(window);  // one that works first: the bar then tells of the one that fails
    ASSERT_TRUE(CloseDialog(&window));
    ASSERT_EQ(Info(window), "配置已保存");
    // Read after the first save, so this is the full file of defaults and no longer "{}".
    const std::string before = ReadFile(ConfigPath());
    // Valid texts go in first and the bad one on top of them; the other way round, this loop would
    // overwrite the bad text.
    for (const Row& row : rows) Box(window, row.control)->setText(row.newText);
    Box(window, c.control)->setText(c.text);

    Save(window);
    auto dialog = CloseDialog(&window);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->Title, "错误");
    EXPECT_TRUE(dialog->Text.startsWith("保存配置失败: ")) << dialog->Text.toStdString();
    // Longer than the prefix alone, so the notice also carries a reason.
    EXPECT_GT(dialog->Text.size(), QString("保存配置失败: ").size());
    EXPECT_EQ(dialog->Size, QSize(400, 200));
    EXPECT_TRUE(dialog->WordWrap);
    EXPECT_EQ(Info(window), "保存配置失败");
    EXPECT_EQ(ReadFile(ConfigPath()), before);

    bool reached = false;
    for (const Row& row : rows) {
      // Set before the comparison, so the failing row itself is expected to keep its old value.
      // For AttackCountTextBox, AttackInterval is still expected as "117", while AttackCount and
      // the rows after it are the defaults.
      if (QString::fromLatin1(row.control) == QString::fromLatin1(c.control)) reached = true;
      const QString expected = reached ? row.field(defaults) : row.newText;
      EXPECT_EQ(row.field(window.Config()), expected) << row.control;
    }
  }
}

TEST_F(SettingsEditorTest, HotkeyTakenFromTheBoxAtOnceEvenWhenALaterRowFails) {
  MainWindow window;
  Box(window, "ForceExitHotkeyTextBox")->setText("F6");
  Box(window, "StateTimeoutTextBox")->clear();
  Save(window);
  ASSERT_TRUE(CloseDialog(&window));
  // The hotkey is the first row read, so F6 is already in the window's config when the empty
  // timeout ends the save. The file is still never created.
  EXPECT_EQ(window.Config().Hotkeys.ForceExit, std::optional<std::string>("F6"));
  EXPECT_FALSE(QFile::exists(ConfigPath()));
}

// A float beyond the range becomes infinite and cannot be written: the file keeps its old
// content and the editor reports the failure instead of a success, in the bottom bar too,
// which said "配置已保存" after the save before.
TEST_F(SettingsEditorTest, FailedWriteIsReportedNotShownAsSuccess) {
  const std::string before = SavedBytes(AppConfig());
  WriteFile(ConfigPath(), before);
  MainWindow window;
  Save(window);
  ASSERT_TRUE(CloseDialog(&window));
  ASSERT_EQ(Info(window), "配置已保存");
  // Started after the successful save, so that save's messages cannot affect the check below that
  // no success is logged.
  LogCapture log;
  // The largest float is about 3.4e38, so 1e39 parses as a number but becomes infinite, and JSON
  // has no form for infinity. The save therefore fails at writing, not at parsing, and the
  // window's config already holds the new value.
  Box(window, "MonsterDetectionRangeTextBox")->setText("1e39");
  Save(window);
  auto dialog = CloseDialog(&window);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->Title, "错误");
  EXPECT_TRUE(dialog->Text.startsWith("保存配置失败: "));
  EXPECT_GT(dialog->Text.size(), QString("保存配置失败: ").size());
  EXPECT_EQ(Info(window), "保存配置失败");
  EXPECT_TRUE(std::isinf(window.Config().Battle.MonsterDetectionRange));
  EXPECT_EQ(ReadFile(ConfigPath()), before);
  EXPECT_TRUE(log.Contains("保存配置失败: "));
  EXPECT_FALSE(log.Contains("配置已保存"));
}

TEST_F(SettingsEditorTest, UnwritableFileIsReported) {
  MainWindow window;
  Save(window);
  ASSERT_TRUE(CloseDialog(&window));
  ASSERT_EQ(Info(window), "配置已保存");
  // The texts in the boxes still parse, so the failure below can come from the write alone.
  ASSERT_TRUE(QFile::remove(ConfigPath()));
  ASSERT_TRUE(QDir().mkpath(ConfigPath()));  // a folder where the file should be
  Save(window);
  auto dialog = CloseDialog(&window);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->Title, "错误");
  EXPECT_TRUE(dialog->Text.startsWith("保存配置失败: "));
  EXPECT_EQ(Info(window), "保存配置失败");

  // The next save that works says so again.
  ASSERT_TRUE(QDir().rmdir(ConfigPath()));
  // rmdir removes just an empty folder, so its success also shows that the failed save left
  // nothing inside.
  Save(window);
  ASSERT_TRUE(CloseDialog(&window));
  EXPECT_EQ(Info(window), "配置已保存");
}

// A config.json that does not load: the window shows the defaults and says so, in the
// bottom bar and in the log view; the first save keeps the file's bytes beside it and tells
// where, and a file that loads is replaced as before.
TEST_F(SettingsEditorTest, FileThatDoesNotLoadIsShownAndKeptBeforeTheFirstSave) {
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"WrongType", "{\r\n  \"Timeouts\": {\r\n    \"StateTimeout\": \"abc\"\r\n  }\r\n}"},
      {"Empty", ""},
      {"Garbage", "\x89PNG\r\n\x1a\n\x00\xff garbage"s},  // every byte, the NUL and 0xFF too
  };
  ASSERT_EQ(cases[2].content.size(), 18u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString kept = QDir::current().filePath(QStringLiteral("config.load-failed.json"));
    QFile::remove(kept);
    WriteFile(ConfigPath(), c.content);
    {
      MainWindow window;
      ASSERT_TRUE(ShowAndActivate(&window));
      auto* log = window.findChild<QPlainTextEdit*>(QStringLiteral("LogTextBox"));
      EXPECT_EQ(Info(window), "加载配置失败，显示默认设置");
      EXPECT_EQ(Box(window, "StateTimeoutTextBox")->text(), "300");
      ASSERT_TRUE(WaitUntil([&] { return log->toPlainText().contains("加载配置失败: "); })) << log->toPlainText().toStdString();
      EXPECT_EQ(log->toPlainText().count("加载配置失败: "), 1);
      EXPECT_EQ(ReadFile(ConfigPath()), c.content) << "nothing changes before a save";
      EXPECT_FALSE(QFile::exists(kept));

      const std::string defaults = SavedBytes(AppConfig());
      LogCapture saved;
      Save(window);
      ASSERT_TRUE(CloseDialog(&window));
      EXPECT_EQ(Info(window), "配置已保存");
      EXPECT_EQ(ReadFile(kept), c.content);
      EXPECT_EQ(ReadFile(ConfigPath()), defaults);
      ASSERT_EQ(saved.Lines().size(), 2u) << saved.Text();
      EXPECT_EQ(QString::fromStdString(saved.Lines()[0]), "未能加载的配置已保留为: " + QDir::toNativeSeparators(kept));
      EXPECT_EQ(saved.Lines()[1], "配置已保存");

      // Only the first save keeps a copy: the file it replaces now is the window's own.
      Save(window);
      ASSERT_TRUE(CloseDialog(&window));
      EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("config.load-failed-2.json"))));
      EXPECT_EQ(ReadFile(kept), c.content);
    }
    QFile::remove(ConfigPath());
  }

  // A file that loads: no line, "就绪", and a save keeps no copy.
  QFile::remove(QDir::current().filePath(QStringLiteral("config.load-failed.json")));
  WriteFile(ConfigPath(), R"({"Battle": {"AttackCount": 5}})");
  LogCapture log;
  MainWindow window;
  EXPECT_EQ(Info(window), "就绪");
  EXPECT_EQ(Box(window, "AttackCountTextBox")->text(), "5");
  Save(window);
  ASSERT_TRUE(CloseDialog(&window));
  EXPECT_FALSE(log.Contains("加载配置失败"));
  EXPECT_FALSE(log.Contains("未能加载的配置"));
  EXPECT_EQ(QDir::current().entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{"config.json"});
}

// The copy of a file that did not load comes before the save: where it cannot be made the
// save is refused like a failed one (nothing written, its line, the dialog, the bar), and
// the next save tries it again. A name that anything already stands at is passed over.
TEST_F(SettingsEditorTest, SaveWaitsForTheCopyOfAFileThatDidNotLoad) {
  const std::string bad = "{\"Battle\": {\"AttackCount\": \"five\"}}\x00\xff"s;
  const QString first = QDir::current().filePath(QStringLiteral("config.load-failed.json"));
  const QString second = QDir::current().filePath(QStringLiteral("config.load-failed-2.json"));
  ASSERT_TRUE(QDir().mkpath(first));  // a folder at the first kept name
  WriteFile(ConfigPath(), bad);
  MainWindow window;
  ASSERT_TRUE(ShowAndActivate(&window));
  ASSERT_EQ(Info(window), "加载配置失败，显示默认设置");

  // config.json cannot be read now (a folder stands in its place): nothing is written.
  ASSERT_TRUE(QFile::remove(ConfigPath()));
  ASSERT_TRUE(QDir().mkpath(QDir(ConfigPath()).filePath(QStringLiteral("inside"))));
  {
    LogCapture log;
    Save(window);
    auto dialog = CloseDialog(&window);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->Title, "错误");
    EXPECT_TRUE(dialog->Text.startsWith("保存配置失败: config.json: ")) << dialog->Text.toStdString();
    EXPECT_EQ(Info(window), "保存配置失败");
    ASSERT_EQ(log.Lines().size(), 1u) << log.Text();
    EXPECT_EQ(QString::fromStdString(log.Lines()[0]), dialog->Text);
    EXPECT_TRUE(QFileInfo(QDir(ConfigPath()).filePath(QStringLiteral("inside"))).isDir());
    EXPECT_FALSE(QFile::exists(second));
  }

  // The file is back: the next save keeps it, passing over the folder, then writes.
  ASSERT_TRUE(QDir(ConfigPath()).removeRecursively());
  WriteFile(ConfigPath(), bad);
  const std::string defaults = SavedBytes(AppConfig());
  LogCapture log;
  Save(window);
  auto dialog = CloseDialog(&window);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->Title, "提示");
  EXPECT_EQ(Info(window), "配置已保存");
  EXPECT_EQ(ReadFile(second), bad);
  EXPECT_TRUE(QFileInfo(first).isDir());
  EXPECT_EQ(ReadFile(ConfigPath()), defaults);
  ASSERT_EQ(log.Lines().size(), 2u) << log.Text();
  EXPECT_EQ(QString::fromStdString(log.Lines()[0]), "未能加载的配置已保留为: " + QDir::toNativeSeparators(second));
  EXPECT_EQ(log.Lines()[1], "配置已保存");
}

// Keys pressed on the shown window after a click into the hotkey box: each reaches the box
// through the toolkit's own path (shortcut override, focus), also keys that would move the
// focus or act as shortcuts elsewhere.
TEST_F(SettingsEditorTest, HotkeyBoxShowsThePressedKeyAndSaveStoresIt) {
  MainWindow window;
  ASSERT_TRUE(ShowAndActivate(&window));
  // The hotkey box is on this page; on a hidden page it could take neither the click nor the
  // focus.
  window.findChild<QTabWidget*>(QStringLiteral("MainTabs"))->setCurrentIndex(1);
  Pump(20);
  QLineEdit* box = Box(window, "ForceExitHotkeyTextBox");
  EXPECT_EQ(box->text(), "F10");
  Click(box);
  ASSERT_TRUE(box->hasFocus());
  // Sent to the window rather than to the box, so the key arrives through the focus, as a real one
  // would.
  PressKey(&window, Qt::Key_F5);
  EXPECT_EQ(box->text(), "F5");
  EXPECT_EQ(window.Config().Hotkeys.ForceExit, std::optional<std::string>("F10"));  // only Save stores it
  PressKey(&window, Qt::Key_A);
  EXPECT_EQ(box->text(), "A");  // the key's name replaces the text, no typing
  PressKey(&window, Qt::Key_Tab);
  EXPECT_EQ(box->text(), "Tab");
  EXPECT_TRUE(box->hasFocus());  // the focus stays
  PressKey(&window, Qt::Key_Backspace);
  EXPECT_EQ(box->text(), "Backspace");
  // The box holds "Backspace" at this point, so "A" proves that the key was taken and its modifier
  // left out of the name.
  PressKey(&window, Qt::Key_A, Qt::ControlModifier);  // no select-all: the key's name
  EXPECT_EQ(box->text(), "A");
  PressKey(&window, Qt::Key_F12);
  EXPECT_EQ(box->text(), "F12");
  Save(window);
  ASSERT_TRUE(CloseDialog(&window));
  EXPECT_EQ(window.Config().Hotkeys.ForceExit, std::optional<std::string>("F12"));
  EXPECT_EQ(AppConfig::Load().Hotkeys.ForceExit, std::optional<std::string>("F12"));
}

TEST_F(SettingsEditorTest, AbsentHotkeyNameShowsEmptyAndSavesF10) {
  // A JSON null loads as an absent name, which the box can only show as empty text.
  WriteFile(ConfigPath(), R"({"Hotkeys": {"ForceExit": null}})");
  {
    MainWindow window;
    EXPECT_TRUE(Box(window, "ForceExitHotkeyTextBox")->text().isEmpty());
    EXPECT_FALSE(window.Config().Hotkeys.ForceExit.has_value());
    // The box is left untouched, and the save replaces the absent name with F10.
    Save(window);
    ASSERT_TRUE(CloseDialog(&window));
    EXPECT_EQ(AppConfig::Load().Hotkeys.ForceExit, std::optional<std::string>("F10"));
  }
  // A box emptied by hand is an empty name, not an absent one.
  MainWindow window;
  // This window loaded the F10 saved above, so clearing is a real change. The box is empty at Save
  // in both halves; what differs is whether the config had a name before.
  Box(window, "ForceExitHotkeyTextBox")->clear();
  Save(window);
  ASSERT_TRUE(CloseDialog(&window));
  EXPECT_EQ(AppConfig::Load().Hotkeys.ForceExit, std::optional<std::string>(""));
}

}  // namespace
}  // namespace zelvo::shell::test
