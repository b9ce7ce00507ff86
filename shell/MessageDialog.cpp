#include "shell/MessageDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelvo::shell {

MessageDialog::MessageDialog(QWidget* owner, const QString& title, const QString& message, int width, int height,
                             bool wrap)
    : QDialog(owner) {
  setObjectName(QStringLiteral("MessageDialog"));
  setWindowTitle(title);
  setFixedSize(width, height);

  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(20, 20, 20, 20);
  stack->setSpacing(0);

  auto* text = new QLabel(message, this);
  text->setObjectName(QStringLiteral("MessageText"));
  text->setWordWrap(wrap);
  stack->addSpacing(20);
  stack->addWidget(text);
  stack->addSpacing(20);

  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  ok->setObjectName(QStringLiteral("MessageOkButton"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  stack->addWidget(ok, 0, Qt::AlignHCenter);
  stack->addStretch(1);
}

MessageDialog* MessageDialog::Show(QWidget* owner, const QString& title, const QString& message, int width,
                                   int height, bool wrap, std::function<void()> closed) {
  auto* dialog = new MessageDialog(owner, title, message, width, height, wrap);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  if (closed) QObject::connect(dialog, &QDialog::finished, dialog, [closed = std::move(closed)](int) { closed(); });
  if (owner) {
    const QRect frame = owner->frameGeometry();
    dialog->move(frame.center() - QPoint(width / 2, height / 2));
  }
  dialog->open();
  return dialog;
}

}  // namespace zelvo::shell
