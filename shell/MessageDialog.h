#pragma once
// The main window's notices: a small modal dialog with a title, a message and one "确定"
// button, centred on its owner.

#include <QDialog>
#include <QString>
#include <functional>

namespace zelvo::shell {

class MessageDialog : public QDialog {
 public:
  MessageDialog(QWidget* owner, const QString& title, const QString& message, int width, int height, bool wrap);

  // Shows the dialog modal without blocking; it deletes itself when closed. `closed` (may
  // be empty) runs once it has been closed.
  static MessageDialog* Show(QWidget* owner, const QString& title, const QString& message, int width, int height,
                             bool wrap, std::function<void()> closed = {});
};

}  // namespace zelvo::shell
