#include "shell/App.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleFactory>
#include <QTextEdit>

#include "shell/EmbeddedFonts.h"
#include "shell/MainWindow.h"

namespace zelvo::shell {
namespace {

bool ClipboardHasText() {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  return clipboard != nullptr && !clipboard->text().isEmpty();
}

// The text box a context-menu event belongs to: the line edit itself, or the multi-line
// box whose viewport received it.
QWidget* TextBoxOf(QObject* watched) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr) return nullptr;
  if (qobject_cast<QLineEdit*>(widget)) return widget;
  QWidget* parent = widget->parentWidget();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(parent); plain && plain->viewport() == widget) return plain;
  if (auto* rich = qobject_cast<QTextEdit*>(parent); rich && rich->viewport() == widget) return rich;
  if (qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QTextEdit*>(widget)) return widget;
  return nullptr;
}

}  // namespace

QStringList UiFontFamilies() {
  // Inter, then the colour emoji font for the icons Inter lacks (before the Chinese font,
  // which draws some of them as plain text glyphs), then Chinese.
#ifdef _WIN32
  return {QStringLiteral("Inter"), QStringLiteral("Segoe UI Emoji"), QStringLiteral("Microsoft YaHei UI")};
#else
  return {QStringLiteral("Inter"), QStringLiteral("Noto Color Emoji"), QStringLiteral("Noto Sans CJK SC"),
          QStringLiteral("DejaVu Sans")};
#endif
}

QStringList IconFontFamilies() {
  // The colour emoji font first: Inter has plain glyphs of a few icons (the warning sign)
  // and the toolkit does not heed the emoji variation selector.
  QStringList families = UiFontFamilies();
  families.move(1, 0);
  return families;
}

void ApplyAppearance(QApplication& app) {
  // Toolkit diagnostics: warnings and above only, to the system's debug output.
  QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
    app.setStyle(fusion);
    app.setPalette(fusion->standardPalette());  // the light variant
  }
  RegisterEmbeddedFonts();
  QFont font;
  font.setFamilies(UiFontFamilies());
  font.setPixelSize(14);
  app.setFont(font);
}

App::App(int& argc, char** argv) : QApplication(argc, argv) {
  ApplyAppearance(*this);
  installEventFilter(this);
}

App::~App() = default;

std::unique_ptr<MainWindow> App::OnFrameworkInitializationCompleted() {
  auto window = std::make_unique<MainWindow>();
  window->show();
  return window;
}

QMenu* App::CreateTextBoxMenu(QWidget* textBox, QWidget* parent) {
  auto* line = qobject_cast<QLineEdit*>(textBox);
  auto* plain = qobject_cast<QPlainTextEdit*>(textBox);
  auto* rich = qobject_cast<QTextEdit*>(textBox);
  if (!line && !plain && !rich) return nullptr;

  bool readOnly = line ? line->isReadOnly() : plain ? plain->isReadOnly() : rich->isReadOnly();
  bool hasSelection = line ? line->hasSelectedText()
                           : plain ? plain->textCursor().hasSelection() : rich->textCursor().hasSelection();

  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("TextBoxContextMenu"));
  // The shortcut texts are shown only; the keys are the text box's own.
  QAction* cut = menu->addAction(QStringLiteral("剪切\tCtrl+X"));
  QAction* copy = menu->addAction(QStringLiteral("复制\tCtrl+C"));
  QAction* paste = menu->addAction(QStringLiteral("粘贴\tCtrl+V"));
  cut->setObjectName(QStringLiteral("CutMenuItem"));
  copy->setObjectName(QStringLiteral("CopyMenuItem"));
  paste->setObjectName(QStringLiteral("PasteMenuItem"));
  cut->setEnabled(hasSelection && !readOnly);
  copy->setEnabled(hasSelection);
  paste->setEnabled(!readOnly && ClipboardHasText());

  QPointer<QWidget> box(textBox);
  QObject::connect(cut, &QAction::triggered, menu, [box] {
    if (auto* l = qobject_cast<QLineEdit*>(box)) l->cut();
    else if (auto* p = qobject_cast<QPlainTextEdit*>(box)) p->cut();
    else if (auto* r = qobject_cast<QTextEdit*>(box)) r->cut();
  });
  QObject::connect(copy, &QAction::triggered, menu, [box] {
    if (auto* l = qobject_cast<QLineEdit*>(box)) l->copy();
    else if (auto* p = qobject_cast<QPlainTextEdit*>(box)) p->copy();
    else if (auto* r = qobject_cast<QTextEdit*>(box)) r->copy();
  });
  QObject::connect(paste, &QAction::triggered, menu, [box] {
    if (auto* l = qobject_cast<QLineEdit*>(box)) l->paste();
    else if (auto* p = qobject_cast<QPlainTextEdit*>(box)) p->paste();
    else if (auto* r = qobject_cast<QTextEdit*>(box)) r->paste();
  });
  return menu;
}

bool App::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ContextMenu) {
    if (QWidget* box = TextBoxOf(watched)) {
      auto* menuEvent = static_cast<QContextMenuEvent*>(event);
      // The menu belongs to the box's window, not to the box: no style rule of a box (the
      // log box's dark ones) reaches its menu, so every box's menu looks the same.
      QMenu* menu = CreateTextBoxMenu(box, box->window());
      menu->setAttribute(Qt::WA_DeleteOnClose);
      menu->popup(menuEvent->globalPos());
      return true;
    }
  }
  return QApplication::eventFilter(watched, event);
}

}  // namespace zelvo::shell
