// The main window's tree: frame, style rules, top bar, tabs and bottom bar. It holds no
// logic; the code behind finds the named controls and wires them.

#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "shell/App.h"
#include "shell/MainWindow.h"

namespace zelvo::shell {
namespace {

// The window's rules, in order; a later rule wins where two set the same value. Qt style
// sheets have no element opacity, so the two opacity rules of the modern buttons are
// carried out by ModernButtonOpacity below.
const char* const kWindowStyle = R"(
#MainWindow { background-color: #F5F5F5; }
QPushButton[class="modern"] {
  padding: 8px 15px; margin: 5px; font-size: 14px; font-weight: 600;
  border: none; border-radius: 6px; color: #FFFFFF;
}
QLineEdit[class="modern"] {
  padding: 0px 10px; font-size: 13px; border: 1px solid #DDDDDD; background-color: #FFFFFF;
}
QLineEdit[class="modern"]:focus { border: 1px solid #2196F3; }
#LogTextBox {
  background-color: #1E1E1E; color: #D4D4D4; selection-background-color: #264F78; selection-color: #D4D4D4;
  border: 0px solid #E0E0E0; padding: 15px;
}
#LogTextBox:hover { background-color: #1E1E1E; border: 0px solid #E0E0E0; }
#LogTextBox:focus { background-color: #1E1E1E; border: 0px solid #E0E0E0; }
#LogTextBox > #qt_scrollarea_viewport { background-color: transparent; }
QTabWidget#MainTabs::pane { border: none; background: transparent; }
QTabWidget#MainTabs::tab-bar { alignment: left; }
QTabBar::tab {
  font-size: 14px; font-weight: 600; padding: 10px 20px;
  color: #555555; background: transparent; border: none; border-bottom: 2px solid transparent;
  border-top-left-radius: 6px; border-top-right-radius: 6px; margin-right: 2px;
}
QTabBar::tab:hover { background: #EAEAEA; }
QTabBar::tab:selected { color: #1976D2; background: #FFFFFF; border-bottom: 2px solid #2196F3; }
#StartButton { background-color: #4CAF50; }
#StopButton { background-color: #F44336; }
#ClearLogButton { background-color: #757575; }
#SaveConfigButton { background-color: #2196F3; }
QScrollArea[class="page"] { background: transparent; border: none; }
QWidget[class="page-content"] { background: transparent; }
)";

// Opacity of a modern button: 0.5 while disabled, 0.9 while the pointer is over it.
class ModernButtonOpacity : public QObject {
 public:
  explicit ModernButtonOpacity(QPushButton* button) : QObject(button), button_(button) {
    effect_ = new QGraphicsOpacityEffect(button);
    button->setGraphicsEffect(effect_);
    button->installEventFilter(this);
    Update();
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Enter:
        hovered_ = true;
        Update();
        break;
      case QEvent::Leave:
        hovered_ = false;
        Update();
        break;
      case QEvent::EnabledChange:
        Update();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void Update() {
    double opacity = !button_->isEnabled() ? 0.5 : hovered_ ? 0.9 : 1.0;
    effect_->setOpacity(opacity);
    effect_->setEnabled(opacity < 1.0);
  }

  QPushButton* button_;
  QGraphicsOpacityEffect* effect_ = nullptr;
  bool hovered_ = false;
};

QLabel* Text(const QString& text, const QString& style, QWidget* parent = nullptr) {
  auto* label = new QLabel(text, parent);
  if (!style.isEmpty()) label->setStyleSheet(style);
  return label;
}

// A text that is an icon alone, drawn from the colour emoji font.
QLabel* IconText(const QString& icon, const QString& style) {
  QLabel* label = Text(icon, style);
  QFont font = label->font();
  font.setFamilies(IconFontFamilies());
  label->setFont(font);
  return label;
}

// A modern button `width` x `height`: its 5-pixel margin lies outside that size.
QPushButton* ModernButton(const QString& name, const QString& text, int width, int height) {
  auto* button = new QPushButton(text);
  button->setObjectName(name);
  button->setProperty("class", "modern");
  button->setCursor(Qt::PointingHandCursor);
  button->setFixedSize(width + 10, height + 10);
  new ModernButtonOpacity(button);
  return button;
}

// A widget inside a margin, optionally of a fixed outer width.
QWidget* Cell(QWidget* child, const QMargins& margin, int width = -1, Qt::Alignment align = {}) {
  auto* cell = new QWidget;
  auto* layout = new QHBoxLayout(cell);
  layout->setContentsMargins(margin);
  layout->setSpacing(0);
  layout->addWidget(child, 0, align);
  if (width >= 0) cell->setFixedWidth(width);
  return cell;
}

// A coloured note box: a rounded border holding an icon and a text side by side.
QFrame* NoteBox(const QString& background, const QString& icon, const QString& text, const QString& color,
                bool wrap) {
  auto* box = new QFrame;
  box->setObjectName(QStringLiteral("NoteBox"));
  box->setStyleSheet(QStringLiteral("#NoteBox { background-color: %1; border-radius: 6px; }").arg(background));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(0);
  auto* iconLabel = IconText(icon, QStringLiteral("font-size: 14px;"));
  iconLabel->setContentsMargins(0, 0, 8, 0);
  row->addWidget(iconLabel, 0, Qt::AlignVCenter);
  auto* textLabel = Text(text, QStringLiteral("font-size: 12px; color: %1;").arg(color));
  textLabel->setWordWrap(wrap);
  row->addWidget(textLabel, wrap ? 1 : 0, Qt::AlignVCenter);
  if (!wrap) row->addStretch(1);
  return box;
}

// A white card of the tab control, 10 pixels under the tab headers.
QWidget* Card(int padding, QVBoxLayout*& inner) {
  auto* page = new QWidget;
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(0, 10, 0, 0);
  outer->setSpacing(0);
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("Card"));
  card->setStyleSheet(QStringLiteral("#Card { background-color: #FFFFFF; border-radius: 8px; }"));
  outer->addWidget(card);
  inner = new QVBoxLayout(card);
  inner->setContentsMargins(padding, padding, padding, padding);
  inner->setSpacing(0);
  return page;
}

struct PageStyle {
  int labelMargin;        // above and below a label
  QMargins boxMargin;     // around a text box
  int columns[3];         // fixed widths; -1 is the star column
  bool headingColoured = true;
};

// One settings page: heading, optional box above the grid, the grid, optional note below.
class SettingsPage {
 public:
  SettingsPage(const QString& heading, const PageStyle& style, bool scrolls) : style_(style) {
    page_ = Card(20, cardLayout_);
    content_ = new QWidget;
    content_->setProperty("class", "page-content");
    stack_ = new QVBoxLayout(content_);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    auto* title = Text(heading, style.headingColoured ? QStringLiteral("font-size: 18px; font-weight: 700; color: #333333;")
                                                      : QStringLiteral("font-size: 18px; font-weight: 700;"));
    title->setContentsMargins(0, 0, 0, 15);
    stack_->addWidget(title);
    if (scrolls) {
      auto* scroll = new QScrollArea;
      scroll->setProperty("class", "page");
      scroll->setFrameShape(QFrame::NoFrame);
      scroll->setWidgetResizable(true);
      scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
      scroll->viewport()->setAutoFillBackground(false);
      scroll->setWidget(content_);
      cardLayout_->addWidget(scroll);
    } else {
      cardLayout_->addWidget(content_);
    }
  }

  void AddBox(QWidget* box, const QMargins& margin) { stack_->addWidget(Cell(box, margin)); }

  QGridLayout* Grid() {
    if (!grid_) {
      auto* holder = new QWidget;
      grid_ = new QGridLayout(holder);
      grid_->setContentsMargins(0, 0, 0, 0);
      grid_->setSpacing(0);
      for (int c = 0; c < 3; ++c) {
        if (style_.columns[c] < 0) {
          grid_->setColumnStretch(c, 1);
        } else {
          grid_->setColumnMinimumWidth(c, style_.columns[c]);
          grid_->setColumnStretch(c, 0);
        }
      }
      stack_->addWidget(holder);
    }
    return grid_;
  }

  int Width(int column) const { return style_.columns[column]; }

  void AddRow(const QString& label, QWidget* control, const QString& hint, const QString& hintColor = "#999999") {
    QGridLayout* grid = Grid();
    int row = rows_++;
    auto* labelText = Text(label, QStringLiteral("font-size: 13px;"));
    grid->addWidget(Cell(labelText, QMargins(0, style_.labelMargin, 0, style_.labelMargin), Width(0), Qt::AlignVCenter),
                    row, 0, Qt::AlignVCenter);
    QMargins margin = qobject_cast<QCheckBox*>(control) ? QMargins(10, 8, 10, 8) : style_.boxMargin;
    if (auto* box = qobject_cast<QLineEdit*>(control)) {
      box->setProperty("class", "modern");
      box->setFixedHeight(32);
      grid->addWidget(Cell(box, margin, Width(1)), row, 1, Qt::AlignVCenter);
    } else {
      grid->addWidget(Cell(control, margin, Width(1), Qt::AlignVCenter | Qt::AlignLeft), row, 1, Qt::AlignVCenter);
    }
    auto* hintText = Text(hint, QStringLiteral("font-size: 11px; color: %1;").arg(hintColor));
    grid->addWidget(Cell(hintText, QMargins(), Width(2), Qt::AlignVCenter), row, 2, Qt::AlignVCenter);
  }

  void AddSeparator() {
    QGridLayout* grid = Grid();
    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background-color: #E0E0E0; border: none;"));
    grid->addWidget(Cell(line, QMargins(0, 15, 0, 15)), rows_++, 0, 1, 3);
  }

  void AddNote(QWidget* note, const QMargins& margin) { stack_->addWidget(Cell(note, margin)); }

  QWidget* Finish() {
    stack_->addStretch(1);
    return page_;
  }

 private:
  PageStyle style_;
  QWidget* page_ = nullptr;
  QVBoxLayout* cardLayout_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* stack_ = nullptr;
  QGridLayout* grid_ = nullptr;
  int rows_ = 0;
};

QLineEdit* NamedBox(const char* name) {
  auto* box = new QLineEdit;
  box->setObjectName(QString::fromLatin1(name));
  return box;
}

QCheckBox* NamedCheck(const char* name, const QString& caption = QString()) {
  auto* check = new QCheckBox(caption);
  check->setObjectName(QString::fromLatin1(name));
  check->setChecked(false);
  return check;
}

}  // namespace

void MainWindow::BuildLayout() {
  setObjectName(QStringLiteral("MainWindow"));
  setAttribute(Qt::WA_StyledBackground, true);
  setWindowTitle(QStringLiteral("Zelvo - 迷津自动化工具"));
  resize(1000, 700);
  if (QScreen* screen = this->screen()) {
    QRect area = screen->availableGeometry();
    move(area.center() - QPoint(500, 350));
  }
  setStyleSheet(QString::fromUtf8(kWindowStyle));

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  // Top bar: run buttons and the status.
  auto* top = new QFrame;
  top->setObjectName(QStringLiteral("TopBar"));
  top->setStyleSheet(QStringLiteral("#TopBar { background-color: #FFFFFF; border: none; border-bottom: 1px solid #E0E0E0; }"));
  auto* topRow = new QHBoxLayout(top);
  topRow->setContentsMargins(20, 15, 20, 15);
  topRow->setSpacing(0);
  auto* start = ModernButton(QStringLiteral("StartButton"), QStringLiteral("▶ 启动"), 120, 40);
  auto* stop = ModernButton(QStringLiteral("StopButton"), QStringLiteral("⏹ 停止"), 120, 40);
  stop->setEnabled(false);
  topRow->addWidget(start);
  topRow->addWidget(stop);
  topRow->addStretch(1);
  auto* statusLabel = Text(QStringLiteral("状态:"), QStringLiteral("font-size: 14px; color: #666666;"));
  statusLabel->setContentsMargins(0, 0, 10, 0);
  topRow->addWidget(statusLabel, 0, Qt::AlignVCenter);
  auto* pill = new QFrame;
  pill->setObjectName(QStringLiteral("StatusPill"));
  pill->setStyleSheet(QStringLiteral("#StatusPill { background-color: #E3F2FD; border-radius: 4px; }"));
  auto* pillRow = new QHBoxLayout(pill);
  pillRow->setContentsMargins(12, 6, 12, 6);
  auto* status = Text(QStringLiteral("未启动"), QStringLiteral("font-size: 14px; color: #1976D2; font-weight: 600;"));
  status->setObjectName(QStringLiteral("StatusText"));
  pillRow->addWidget(status, 0, Qt::AlignVCenter);
  topRow->addWidget(pill, 0, Qt::AlignVCenter);
  root->addWidget(top);

  // Tab control.
  auto* tabsHolder = new QWidget;
  auto* tabsMargin = new QVBoxLayout(tabsHolder);
  tabsMargin->setContentsMargins(20, 10, 20, 10);
  auto* tabs = new QTabWidget;
  tabs->setObjectName(QStringLiteral("MainTabs"));
  tabs->setTabPosition(QTabWidget::North);
  tabs->setDocumentMode(true);
  tabs->tabBar()->setExpanding(false);
  tabs->tabBar()->setDrawBase(false);
  tabsMargin->addWidget(tabs);
  root->addWidget(tabsHolder, 1);

  // 1: log.
  {
    QVBoxLayout* card = nullptr;
    QWidget* page = Card(15, card);
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("LogFrame"));
    frame->setStyleSheet(QStringLiteral("#LogFrame { border: 1px solid #E0E0E0; border-radius: 6px; background-color: #1E1E1E; }"));
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    auto* log = new QPlainTextEdit;
    log->setObjectName(QStringLiteral("LogTextBox"));
    log->setReadOnly(true);
    log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log->setFrameShape(QFrame::NoFrame);
    log->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono;
    mono.setFamilies({QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono CJK SC")});
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    log->setFont(mono);
    frameLayout->addWidget(log);
    card->addWidget(frame, 1);
    card->addSpacing(10);
    auto* clear = ModernButton(QStringLiteral("ClearLogButton"), QStringLiteral("🗑 清空日志"), 120, 35);
    card->addWidget(clear, 0, Qt::AlignRight);
    tabs->addTab(page, QStringLiteral("📋 运行日志"));
  }

  const PageStyle roomy{10, QMargins(10, 10, 10, 10), {0, 0, -1}};
  const PageStyle compact{8, QMargins(10, 8, 10, 8), {0, 0, -1}};
  auto style = [](PageStyle base, int c0, int c1, int c2, bool coloured = true) {
    base.columns[0] = c0;
    base.columns[1] = c1;
    base.columns[2] = c2;
    base.headingColoured = coloured;
    return base;
  };

  // 2: hotkey.
  {
    SettingsPage page(QStringLiteral("热键配置"), style(roomy, 150, 200, -1), false);
    page.AddRow(QStringLiteral("启动/停止:"), NamedBox("ForceExitHotkeyTextBox"), QStringLiteral("启动或停止自动化运行"));
    page.AddNote(NoteBox(QStringLiteral("#FFF3E0"), QStringLiteral("💡"), QStringLiteral("点击输入框后按下想要设置的按键"),
                         QStringLiteral("#F57C00"), false),
                 QMargins(0, 15, 0, 0));
    tabs->addTab(page.Finish(), QStringLiteral("⌨️ 热键配置"));
  }

  // 3: timeout.
  {
    SettingsPage page(QStringLiteral("超时配置"), style(roomy, 180, 120, -1), false);
    page.AddRow(QStringLiteral("状态超时时间 (秒):"), NamedBox("StateTimeoutTextBox"), QStringLiteral("单个状态最长执行时间"));
    tabs->addTab(page.Finish(), QStringLiteral("⏱️ 超时配置"));
  }

  // 4: OCR.
  {
    SettingsPage page(QStringLiteral("OCR 识别配置"), style(compact, 200, 150, -1), false);
    page.AddRow(QStringLiteral("识别间隔 (毫秒):"), NamedBox("OcrIntervalTextBox"), QStringLiteral("OCR 扫描频率"));
    page.AddRow(QStringLiteral("识别置信度阈值 (0-1):"), NamedBox("OcrConfidenceTextBox"),
                QStringLiteral("低于此值的识别结果将被忽略"));
    page.AddRow(QStringLiteral("最小文本长度:"), NamedBox("OcrMinTextLengthTextBox"), QStringLiteral("忽略短于此长度的文本"));
    page.AddRow(QStringLiteral("显示识别结果:"), NamedCheck("ShowOcrResultsCheckBox"), QStringLiteral("在日志中显示详细识别结果"));
    tabs->addTab(page.Finish(), QStringLiteral("🔍 OCR 配置"));
  }

  // 5: navigation.
  {
    SettingsPage page(QStringLiteral("导航移动配置"), style(compact, 200, 120, -1), true);
    page.AddRow(QStringLiteral("简单跳跃距离:"), NamedBox("SimpleJumpDistanceTextBox"),
                QStringLiteral("13.5米内用简单跳跃 (默认 1350)"));
    page.AddRow(QStringLiteral("F交互距离:"), NamedBox("InteractDistanceTextBox"), QStringLiteral("交互时的距离 (默认 350)"));
    page.AddRow(QStringLiteral("普通移动距离:"), NamedBox("NormalMoveDistanceTextBox"),
                QStringLiteral("6-20米用普通移动 (默认 600)"));
    page.AddRow(QStringLiteral("冲刺距离:"), NamedBox("SprintDistanceTextBox"), QStringLiteral("10米以上用冲刺 (默认 1000)"));
    page.AddRow(QStringLiteral("距离过远警告:"), NamedBox("TooFarDistanceTextBox"),
                QStringLiteral("超过200米放弃导航 (默认 20000)"));
    page.AddRow(QStringLiteral("高度差跳跃阈值:"), NamedBox("HeightDiffJumpThresholdTextBox"),
                QStringLiteral("高度差超过0.5米触发二段跳 (默认 50)"));
    page.AddNote(NoteBox(QStringLiteral("#E3F2FD"), QStringLiteral("ℹ️"), QStringLiteral("距离单位：游戏内部单位，100 = 1米"),
                         QStringLiteral("#1976D2"), false),
                 QMargins(0, 15, 0, 0));
    tabs->addTab(page.Finish(), QStringLiteral("🧭 导航配置"));
  }

  // 6: battle.
  {
    SettingsPage page(QStringLiteral("战斗配置"), style(compact, 200, 120, -1), true);
    page.AddRow(QStringLiteral("怪物检测距离:"), NamedBox("MonsterDetectionRangeTextBox"),
                QStringLiteral("普通怪物检测范围 (30000 = 300米)"));
    page.AddRow(QStringLiteral("Boss 靠近距离:"), NamedBox("BossApproachDistanceTextBox"),
                QStringLiteral("Boss 专用靠近距离 (2000 = 20米)"), QStringLiteral("#FF5722"));
    page.AddRow(QStringLiteral("靠近距离阈值:"), NamedBox("ApproachDistanceTextBox"),
                QStringLiteral("开始攻击的距离 (3000 = 30米)"));
    page.AddRow(QStringLiteral("Q 技能间隔 (毫秒):"), NamedBox("QSkillIntervalTextBox"), QStringLiteral("释放 Q 技能的时间间隔"));
    page.AddRow(QStringLiteral("E 技能次数:"), NamedBox("ESkillCountTextBox"), QStringLiteral("Q 技能后连续释放 E 的次数"));
    page.AddRow(QStringLiteral("E 技能间隔 (毫秒):"), NamedBox("ESkillIntervalTextBox"), QStringLiteral("释放 E 技能的时间间隔"));
    page.AddRow(QStringLiteral("攻击间隔 (毫秒):"), NamedBox("AttackIntervalTextBox"), QStringLiteral("普通攻击的时间间隔"));
    page.AddRow(QStringLiteral("每轮攻击次数:"), NamedBox("AttackCountTextBox"), QStringLiteral("每轮连续攻击的次数"));
    page.AddRow(QStringLiteral("攻击后摇间隔 (毫秒):"), NamedBox("AttackRecoveryDelayTextBox"),
                QStringLiteral("每次攻击后的恢复等待时间"));
    tabs->addTab(page.Finish(), QStringLiteral("⚔️ 战斗配置"));
  }

  // 7: anti-detection.
  {
    SettingsPage page(QStringLiteral("防检测配置"), style(compact, 200, -1, 300, false), true);
    page.AddBox(NoteBox(QStringLiteral("#FFF3E0"), QStringLiteral("⚠️"),
                        QStringLiteral("随机按键功能会发送 Z, 1, 2, 3, 5 按键，可能影响游戏操作"), QStringLiteral("#F57C00"),
                        true),
                QMargins(0, 0, 0, 15));
    page.AddRow(QStringLiteral("启用随机按键:"),
                NamedCheck("EnableRandomKeysCheckBox", QStringLiteral("每隔几秒发送随机按键 (Z, 1, 2, 3, 5)")),
                QStringLiteral("打破固定按键模式，绕过检测"));
    page.AddRow(QStringLiteral("按键最小间隔 (秒):"), NamedBox("RandomKeyMinIntervalTextBox"), QStringLiteral("默认 3 秒"));
    page.AddRow(QStringLiteral("按键最大间隔 (秒):"), NamedBox("RandomKeyMaxIntervalTextBox"), QStringLiteral("默认 6 秒"));
    page.AddSeparator();
    page.AddRow(QStringLiteral("鼠标最小间隔 (秒):"), NamedBox("MouseMoveMinIntervalTextBox"), QStringLiteral("默认 3 秒"));
    page.AddRow(QStringLiteral("鼠标最大间隔 (秒):"), NamedBox("MouseMoveMaxIntervalTextBox"), QStringLiteral("默认 7 秒"));
    page.AddRow(QStringLiteral("鼠标最小移动 (像素):"), NamedBox("MouseMoveMinPixelsTextBox"), QStringLiteral("默认 1 像素"));
    page.AddRow(QStringLiteral("鼠标最大移动 (像素):"), NamedBox("MouseMoveMaxPixelsTextBox"), QStringLiteral("默认 5 像素"));

    auto* advice = new QFrame;
    advice->setObjectName(QStringLiteral("AdviceBox"));
    advice->setStyleSheet(QStringLiteral("#AdviceBox { background-color: #E8F5E9; border-radius: 6px; }"));
    auto* lines = new QVBoxLayout(advice);
    lines->setContentsMargins(12, 12, 12, 12);
    lines->setSpacing(0);
    auto* adviceTitle = Text(QStringLiteral("💡 使用建议"), QStringLiteral("font-size: 13px; font-weight: 700;"));
    adviceTitle->setContentsMargins(0, 0, 0, 8);
    lines->addWidget(adviceTitle);
    const QString items[] = {QStringLiteral("• 高频模式: 3-6秒间隔，适合日常使用"), QStringLiteral("• 超高频模式: 2-4秒间隔，最大随机性"),
                             QStringLiteral("• 中频模式: 5-10秒间隔，平衡体验")};
    for (const QString& item : items) {
      auto* line = Text(item, QStringLiteral("font-size: 12px;"));
      line->setContentsMargins(0, 2, 0, 2);
      lines->addWidget(line);
    }
    auto* last = Text(QStringLiteral("• 如果随机按键影响游戏，可以关闭该功能"), QStringLiteral("font-size: 12px; color: #F57C00;"));
    last->setContentsMargins(0, 2, 0, 2);
    lines->addWidget(last);
    page.AddNote(advice, QMargins(0, 15, 0, 0));
    tabs->addTab(page.Finish(), QStringLiteral("🛡️ 防检测"));
  }
  tabs->setCurrentIndex(0);

  // Bottom bar: info text and the save button.
  auto* bottom = new QFrame;
  bottom->setObjectName(QStringLiteral("BottomBar"));
  bottom->setStyleSheet(QStringLiteral("#BottomBar { background-color: #FFFFFF; border: none; border-top: 1px solid #E0E0E0; }"));
  auto* bottomRow = new QHBoxLayout(bottom);
  bottomRow->setContentsMargins(20, 15, 20, 15);
  bottomRow->setSpacing(0);
  auto* infoIcon = IconText(QStringLiteral("ℹ️"), QStringLiteral("font-size: 16px;"));
  infoIcon->setContentsMargins(0, 0, 8, 0);
  bottomRow->addWidget(infoIcon, 0, Qt::AlignVCenter);
  auto* info = Text(QStringLiteral("就绪"), QStringLiteral("font-size: 13px; color: #666666;"));
  info->setObjectName(QStringLiteral("InfoText"));
  bottomRow->addWidget(info, 0, Qt::AlignVCenter);
  bottomRow->addStretch(1);
  bottomRow->addWidget(ModernButton(QStringLiteral("SaveConfigButton"), QStringLiteral("💾 保存配置"), 130, 38));
  root->addWidget(bottom);
}

}  // namespace zelvo::shell
