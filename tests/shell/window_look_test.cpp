// What the window draws: the text-box menu as it pops up under a right click, and the icons
// of the tabs and notes in colour.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>
#include <functional>

#include "ShellTestSupport.h"
#include "platform/log.h"

namespace zelvo::shell::test {
namespace {

class WindowLookTest : public ShellTest {};

// The colour that most of the image's pixels have.
QRgb CommonColour(const QImage& image) {
  QHash<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
  }
  QRgb common = 0;
  int most = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (it.value() > most) {
      most = it.value();
      common = it.key();
    }
  }
  return common;
}

int DarkestLightness(const QImage& image) {
  int darkest = 255;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) darkest = std::min(darkest, QColor(image.pixel(x, y)).lightness());
  }
  return darkest;
}

struct DrawnMenu {
  QStringList Texts;
  int Background = 0;  // lightness of the menu's face
  int CopyInk = 255;   // lightness of the darkest pixel of the "复制" item
  bool CopyEnabled = false;
};

// Right-clicks `target` on the shown window and draws the menu that pops up.
DrawnMenu RightClickMenu(QWidget* target) {
  DrawnMenu drawn;
  Click(target, Qt::RightButton, QPoint(20, 10));
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  EXPECT_NE(menu, nullptr);
  if (menu == nullptr) return drawn;
  EXPECT_TRUE(WaitUntil([&] { return menu->isVisible(); }));
  const QImage image = menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const qreal dpr = image.devicePixelRatio();
  drawn.Background = QColor(CommonColour(image)).lightness();
  for (QAction* action : menu->actions()) {
    drawn.Texts << action->text();
    if (action->text().startsWith(QStringLiteral("复制"))) {
      QRect r = menu->actionGeometry(action);
      r = QRect((r.topLeft() * dpr), r.size() * dpr);
      drawn.CopyInk = DarkestLightness(image.copy(r));
      drawn.CopyEnabled = action->isEnabled();
    }
  }
  menu->close();
  Pump(10);
  return drawn;
}

// The log box's menu is drawn like the settings boxes' one: a light face with dark text,
// "复制" included, whatever the log box's own dark style.
TEST_F(WindowLookTest, EveryTextBoxMenuIsLightWithDarkText) {
  MainWindow window;
  ASSERT_TRUE(ShowAndActivate(&window));
  auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("MainTabs"));
  auto* log = window.findChild<QPlainTextEdit*>(QStringLiteral("LogTextBox"));
  LogLine("line to copy");
  ASSERT_TRUE(WaitUntil([&] { return log->toPlainText().contains("line to copy"); }));
  Click(log->viewport());
  PressKey(log, Qt::Key_A, Qt::ControlModifier);  // select all: "复制" is usable
  ASSERT_TRUE(log->textCursor().hasSelection());
  const DrawnMenu logMenu = RightClickMenu(log->viewport());

  tabs->setCurrentIndex(2);
  Pump(20);
  auto* box = window.findChild<QLineEdit*>(QStringLiteral("StateTimeoutTextBox"));
  box->selectAll();
  const DrawnMenu boxMenu = RightClickMenu(box);

  const QStringList items{QStringLiteral("剪切\tCtrl+X"), QStringLiteral("复制\tCtrl+C"), QStringLiteral("粘贴\tCtrl+V")};
  for (const DrawnMenu* drawn : {&logMenu, &boxMenu}) {
    EXPECT_EQ(drawn->Texts, items);
    EXPECT_TRUE(drawn->CopyEnabled);
    EXPECT_GE(drawn->Background, 235);  // white, not black
    EXPECT_LE(drawn->CopyInk, 90);      // dark text on it
    EXPECT_GE(drawn->Background - drawn->CopyInk, 150);
  }
  EXPECT_EQ(logMenu.Background, boxMenu.Background);
  EXPECT_NEAR(logMenu.CopyInk, boxMenu.CopyInk, 20);
}

// Ink of an icon drawn twice, once with a red and once with a green pen: a colour glyph
// keeps its own colours (pen-free ink), a plain text glyph takes the pen's (pen-bound ink).
struct Ink {
  int PenFree = 0;
  int PenBound = 0;
};

bool Near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) <= 8 && std::abs(qGreen(a) - qGreen(b)) <= 8 && std::abs(qBlue(a) - qBlue(b)) <= 8;
}

// The first `columns` columns of ink in `area` of `widget`; `pen` sets the text colour.
Ink IconInk(QWidget* widget, const QRect& area, const std::function<void(const char*)>& pen, int columns = 10) {
  pen("#FF0000");
  Pump(10);
  const QImage red = widget->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
  pen("#00FF00");
  Pump(10);
  const QImage green = widget->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
  pen(nullptr);
  Pump(10);
  const QRgb background = CommonColour(red);
  auto ink = [&](int x, int y) { return !Near(red.pixel(x, y), background) || !Near(green.pixel(x, y), background); };
  int first = -1;
  for (int x = 0; x < red.width() && first < 0; ++x) {
    for (int y = 0; y < red.height(); ++y) {
      if (ink(x, y)) {
        first = x;
        break;
      }
    }
  }
  Ink result;
  if (first < 0) return result;
  for (int x = first; x < std::min(red.width(), first + columns); ++x) {
    for (int y = 0; y < red.height(); ++y) {
      if (!ink(x, y)) continue;
      if (Near(red.pixel(x, y), green.pixel(x, y))) {
        ++result.PenFree;
      } else {
        ++result.PenBound;
      }
    }
  }
  return result;
}

void ExpectColourGlyph(const Ink& ink, const QString& what) {
  EXPECT_GT(ink.PenFree, 20) << what.toStdString() << " bound " << ink.PenBound;
  EXPECT_GT(ink.PenFree, 3 * ink.PenBound) << what.toStdString() << " free " << ink.PenFree;
}

// Every icon of the tab headers, the notes and the bottom bar is drawn from the colour
// emoji font, those written with the emoji variation selector too.
TEST_F(WindowLookTest, IconsAreDrawnInColour) {
  MainWindow window;
  ASSERT_TRUE(ShowAndActivate(&window));
  auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("MainTabs"));
  QTabBar* bar = tabs->tabBar();
  for (int i = 0; i < tabs->count(); ++i) {
    tabs->setCurrentIndex((i + 1) % tabs->count());  // the tab looked at is not the selected one
    Pump(20);
    const Ink ink = IconInk(bar, bar->tabRect(i), [&](const char* colour) {
      bar->setStyleSheet(colour ? QStringLiteral("QTabBar::tab { color: %1; }").arg(QLatin1String(colour)) : QString());
    });
    ExpectColourGlyph(ink, tabs->tabText(i));
  }

  const QString icons[] = {QStringLiteral("⚠️"), QStringLiteral("ℹ️"), QStringLiteral("💡")};
  int seen = 0;
  for (int page = 0; page < tabs->count(); ++page) {
    tabs->setCurrentIndex(page);
    Pump(20);
    for (QLabel* label : window.findChildren<QLabel*>()) {
      if (!label->isVisible() || std::find(std::begin(icons), std::end(icons), label->text()) == std::end(icons)) continue;
      const QString sheet = label->styleSheet();
      const Ink ink = IconInk(label, label->rect(), [&](const char* colour) {
        label->setStyleSheet(colour ? sheet + QStringLiteral(" color: %1;").arg(QLatin1String(colour)) : sheet);
      });
      ExpectColourGlyph(ink, label->text());
      ++seen;
    }
  }
  // The notes' icons (hotkey tip, unit note, warning) and the bottom bar's, seen from every
  // page: the bottom bar's on each of the seven.
  EXPECT_EQ(seen, 3 + 7);
}

}  // namespace
}  // namespace zelvo::shell::test
