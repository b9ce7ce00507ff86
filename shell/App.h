#pragma once
// The application object: the light theme, the default font and the context menu that every
// text box of the application shares ("剪切" / "复制" / "粘贴").

#include <QApplication>
#include <QMenu>
#include <QStringList>
#include <memory>

namespace zelvo::shell {

class MainWindow;

class App : public QApplication {
 public:
  App(int& argc, char** argv);
  ~App() override;

  // Creates the main window; the lifetime ends when the last window closes.
  std::unique_ptr<MainWindow> OnFrameworkInitializationCompleted();

  // The menu for one text box (QLineEdit, QPlainTextEdit or QTextEdit); null for anything else.
  static QMenu* CreateTextBoxMenu(QWidget* textBox, QWidget* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The application's font families: Inter first, then the fall-backs of the platform (colour
// emoji, Chinese).
QStringList UiFontFamilies();
// The families for a text that is an icon alone: the colour emoji font first.
QStringList IconFontFamilies();

// The parts of the look that the whole application shares: the light theme and the fonts.
// App applies them; tests that build their own QApplication call this.
void ApplyAppearance(QApplication& app);

}  // namespace zelvo::shell
