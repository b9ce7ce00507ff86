// The window as built: frame, named controls, initial state, tabs, the text-box menu.

#include <QApplication>
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>

#include "ShellTestSupport.h"
#include "shell/App.h"

namespace zelvo::shell::test {
namespace {

class MainWindowTest : public ShellTest {};

const char* const kSettingsBoxes[] = {
    "ForceExitHotkeyTextBox",      "StateTimeoutTextBox",           "MonsterDetectionRangeTextBox",
    "BossApproachDistanceTextBox", "ApproachDistanceTextBox",       "QSkillIntervalTextBox",
    "ESkillCountTextBox",          "ESkillIntervalTextBox",         "AttackIntervalTextBox",
    "AttackCountTextBox",          "AttackRecoveryDelayTextBox",    "OcrIntervalTextBox",
    "OcrConfidenceTextBox",        "OcrMinTextLengthTextBox",       "SimpleJumpDistanceTextBox",
    "InteractDistanceTextBox",     "NormalMoveDistanceTextBox",     "SprintDistanceTextBox",
    "TooFarDistanceTextBox",       "HeightDiffJumpThresholdTextBox", "RandomKeyMinIntervalTextBox",
    "RandomKeyMaxIntervalTextBox", "MouseMoveMinIntervalTextBox",   "MouseMoveMaxIntervalTextBox",
    "MouseMoveMinPixelsTextBox",   "MouseMoveMaxPixelsTextBox"};

TEST_F(MainWindowTest, BuildsWithTitleNamedControlsAndIdleState) {
  MainWindow window;
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Zelvo - 迷津自动化工具"));
  EXPECT_EQ(window.size(), QSize(1000, 700));

  // The 35 named controls, each once, of the kind the layout gives it.
  for (const char* name : kSettingsBoxes) {
    auto boxes = window.findChildren<QLineEdit*>(QString::fromLatin1(name));
    ASSERT_EQ(boxes.size(), 1) << name;
    EXPECT_EQ(boxes[0]->property("class").toString(), QStringLiteral("modern")) << name;
    EXPECT_EQ(boxes[0]->height(), 32) << name;
  }
  for (const char* name : {"ShowOcrResultsCheckBox", "EnableRandomKeysCheckBox"}) {
    ASSERT_EQ(window.findChildren<QCheckBox*>(QString::fromLatin1(name)).size(), 1) << name;
  }
  struct Button {
    const char* name;
    QString text;
    QSize size;  // as drawn, inside the 5-pixel margin
    bool enabled;
  };
  const Button buttons[] = {
      {"StartButton", QStringLiteral("▶ 启动"), {120, 40}, true},
      {"StopButton", QStringLiteral("⏹ 停止"), {120, 40}, false},
      {"ClearLogButton", QStringLiteral("🗑 清空日志"), {120, 35}, true},
      {"SaveConfigButton", QStringLiteral("💾 保存配置"), {130, 38}, true},
  };
  for (const Button& b : buttons) {
    auto found = window.findChildren<QPushButton*>(QString::fromLatin1(b.name));
    ASSERT_EQ(found.size(), 1) << b.name;
    EXPECT_EQ(found[0]->text(), b.text) << b.name;
    EXPECT_EQ(found[0]->size(), b.size + QSize(10, 10)) << b.name;
    EXPECT_EQ(found[0]->isEnabled(), b.enabled) << b.name;
    EXPECT_EQ(found[0]->property("class").toString(), QStringLiteral("modern")) << b.name;
  }
  auto* status = window.findChild<QLabel*>(QStringLiteral("StatusText"));
  auto* info = window.findChild<QLabel*>(QStringLiteral("InfoText"));
  auto* log = window.findChild<QPlainTextEdit*>(QStringLiteral("LogTextBox"));
  ASSERT_TRUE(status && info && log);
  EXPECT_EQ(status->text(), QStringLiteral("未启动"));
  EXPECT_EQ(info->text(), QStringLiteral("就绪"));
  EXPECT_TRUE(log->isReadOnly());
  EXPECT_TRUE(log->toPlainText().isEmpty());
  EXPECT_EQ(log->lineWrapMode(), QPlainTextEdit::WidgetWidth);

  // Seven tabs in order, the log page selected; three pages scroll.
  auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("MainTabs"));
  ASSERT_NE(tabs, nullptr);
  const QString headers[] = {QStringLiteral("📋 运行日志"), QStringLiteral("⌨️ 热键配置"), QStringLiteral("⏱️ 超时配置"),
                             QStringLiteral("🔍 OCR 配置"), QStringLiteral("🧭 导航配置"), QStringLiteral("⚔️ 战斗配置"),
                             QStringLiteral("🛡️ 防检测")};
  ASSERT_EQ(tabs->count(), 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(tabs->tabText(i), headers[i]);
  EXPECT_EQ(tabs->currentIndex(), 0);
  const bool scrolls[] = {false, false, false, false, true, true, true};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(tabs->widget(i)->findChild<QScrollArea*>() != nullptr, scrolls[i]) << i;
  }
}

// Each settings control stands in the grid row of its label and hint.
TEST_F(MainWindowTest, SettingsRowsPairLabelControlAndHint) {
  MainWindow window;
  struct Row {
    const char* control;
    QString label;
    QString hint;
  };
  const Row rows[] = {
      {"ForceExitHotkeyTextBox", QStringLiteral("启动/停止:"), QStringLiteral("启动或停止自动化运行")},
      {"StateTimeoutTextBox", QStringLiteral("状态超时时间 (秒):"), QStringLiteral("单个状态最长执行时间")},
      {"OcrConfidenceTextBox", QStringLiteral("识别置信度阈值 (0-1):"), QStringLiteral("低于此值的识别结果将被忽略")},
      {"ShowOcrResultsCheckBox", QStringLiteral("显示识别结果:"), QStringLiteral("在日志中显示详细识别结果")},
      {"NormalMoveDistanceTextBox", QStringLiteral("普通移动距离:"), QStringLiteral("6-20米用普通移动 (默认 600)")},
      {"BossApproachDistanceTextBox", QStringLiteral("Boss 靠近距离:"), QStringLiteral("Boss 专用靠近距离 (2000 = 20米)")},
      {"AttackRecoveryDelayTextBox", QStringLiteral("攻击后摇间隔 (毫秒):"), QStringLiteral("每次攻击后的恢复等待时间")},
      {"EnableRandomKeysCheckBox", QStringLiteral("启用随机按键:"), QStringLiteral("打破固定按键模式，绕过检测")},
      {"MouseMoveMinIntervalTextBox", QStringLiteral("鼠标最小间隔 (秒):"), QStringLiteral("默认 3 秒")},
      {"MouseMoveMaxPixelsTextBox", QStringLiteral("鼠标最大移动 (像素):"), QStringLiteral("默认 5 像素")},
  };
  for (const Row& row : rows) {
    auto* control = window.findChild<QWidget*>(QString::fromLatin1(row.control));
    ASSERT_NE(control, nullptr) << row.control;
    QWidget* cell = control->parentWidget();
    auto* grid = qobject_cast<QGridLayout*>(cell->parentWidget()->layout());
    ASSERT_NE(grid, nullptr) << row.control;
    int index = grid->indexOf(cell);
    int r, c, rs, cs;
    grid->getItemPosition(index, &r, &c, &rs, &cs);
    EXPECT_EQ(c, 1) << row.control;
    auto textAt = [&](int column) {
      QLayoutItem* item = grid->itemAtPosition(r, column);
      auto* label = item && item->widget() ? item->widget()->findChild<QLabel*>() : nullptr;
      return label ? label->text() : QString();
    };
    EXPECT_EQ(textAt(0), row.label) << row.control;
    EXPECT_EQ(textAt(2), row.hint) << row.control;
    if (QString::fromLatin1(row.control) == QStringLiteral("BossApproachDistanceTextBox")) {
      EXPECT_TRUE(grid->itemAtPosition(r, 2)->widget()->findChild<QLabel*>()->styleSheet().contains("#FF5722"));
    } else {
      EXPECT_TRUE(grid->itemAtPosition(r, 2)->widget()->findChild<QLabel*>()->styleSheet().contains("#999999"));
    }
  }
  auto* caption = window.findChild<QCheckBox*>(QStringLiteral("EnableRandomKeysCheckBox"));
  EXPECT_EQ(caption->text(), QStringLiteral("每隔几秒发送随机按键 (Z, 1, 2, 3, 5)"));
  EXPECT_TRUE(window.findChild<QCheckBox*>(QStringLiteral("ShowOcrResultsCheckBox"))->text().isEmpty());
}

// Every text box, the log box included, gets the menu "剪切" / "复制" / "粘贴".
TEST_F(MainWindowTest, TextBoxesShareTheCutCopyPasteMenu) {
  MainWindow window;
  ASSERT_TRUE(ShowAndActivate(&window));
  auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("MainTabs"));
  auto* box = window.findChild<QLineEdit*>(QStringLiteral("StateTimeoutTextBox"));
  auto* log = window.findChild<QPlainTextEdit*>(QStringLiteral("LogTextBox"));
  for (QWidget* target : {static_cast<QWidget*>(box), log->viewport()}) {
    tabs->setCurrentIndex(target == box ? 2 : 0);
    Pump(20);
    Click(target, Qt::RightButton, QPoint(5, 5));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* action : menu->actions()) texts << action->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("剪切\tCtrl+X"), QStringLiteral("复制\tCtrl+C"),
                                  QStringLiteral("粘贴\tCtrl+V")}));
    menu->close();
    Pump(10);
  }

  // The items act on the box the menu was opened for.
  box->setText(QStringLiteral("300"));
  box->selectAll();
  QMenu* menu = App::CreateTextBoxMenu(box);
  ASSERT_NE(menu, nullptr);
  menu->actions()[0]->trigger();  // cut
  EXPECT_TRUE(box->text().isEmpty());
  delete menu;
  menu = App::CreateTextBoxMenu(box);
  menu->actions()[2]->trigger();  // paste
  EXPECT_EQ(box->text(), QStringLiteral("300"));
  delete menu;

  // Read-only log box: nothing to cut or paste there.
  QMenu* logMenu = App::CreateTextBoxMenu(log);
  EXPECT_FALSE(logMenu->actions()[0]->isEnabled());
  EXPECT_FALSE(logMenu->actions()[2]->isEnabled());
  delete logMenu;
  EXPECT_EQ(App::CreateTextBoxMenu(window.findChild<QPushButton*>(QStringLiteral("StartButton"))), nullptr);
}

TEST_F(MainWindowTest, StopButtonDrawnAtHalfOpacityWhileDisabled) {
  MainWindow window;
  auto* stop = window.findChild<QPushButton*>(QStringLiteral("StopButton"));
  auto* start = window.findChild<QPushButton*>(QStringLiteral("StartButton"));
  auto opacity = [](QPushButton* b) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(b->graphicsEffect());
    return effect && effect->isEnabled() ? effect->opacity() : 1.0;
  };
  EXPECT_DOUBLE_EQ(opacity(stop), 0.5);
  EXPECT_DOUBLE_EQ(opacity(start), 1.0);
  ASSERT_TRUE(ShowAndActivate(&window));
  QTest::mouseMove(window.windowHandle(), QPoint(500, 400));  // the pointer comes from elsewhere
  Pump(10);
  QTest::mouseMove(window.windowHandle(), start->mapTo(&window, start->rect().center()));
  ASSERT_TRUE(WaitUntil([&] { return start->underMouse(); }));
  EXPECT_DOUBLE_EQ(opacity(start), 0.9);
  start->setEnabled(false);
  EXPECT_DOUBLE_EQ(opacity(start), 0.5);  // disabled wins over hover
}

}  // namespace
}  // namespace zelvo::shell::test
