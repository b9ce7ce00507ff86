// What the window draws: the text-box menu as it pops up under a right click, and the icons
// of the tabs and notes in colour.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>

#include "ShellTestSupport.h"
#include "platform/log.h"

namespace zelvo::shell::test {
namespace {

class WindowLookTest : public ShellTest {};

// Lightness of the colour that most of the image's pixels have.
int CommonLightness(const QImage& image) {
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
  return QColor(common).lightness();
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
  drawn.Background = CommonLightness(image);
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

}  // namespace
}  // namespace zelvo::shell::test
