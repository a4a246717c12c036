/*
 * A line edit and a fixed-width button side by side with no margins; focus and textChanged pass
 * through from the line edit, and the button or F4 in the field runs browse, which asks dialogs
 * for a file starting from the current text.
 */
#include "cardeditor/FileNameEdit.h"

#include "base/UserDialogs.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <optional>

namespace {
constexpr int kButtonWidth = 18;
}

FileNameEdit::FileNameEdit(UserDialogs& dialogs, const QString& barFilter, QWidget* parent)
    : QWidget(parent), m_dialogs(dialogs), m_filter(barFilter), m_edit(new QLineEdit(this)),
      m_button(new QToolButton(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(m_edit);
  layout->addWidget(m_button);
  m_button->setFixedWidth(kButtonWidth);
  m_button->setText(QStringLiteral("..."));
  // The button is reached with the mouse or F4; Tab goes from field to field.
  m_button->setFocusPolicy(Qt::NoFocus);
  // Focus given to the widget, by Tab order or a caption's buddy, lands in the line edit.
  setFocusProxy(m_edit);
  m_edit->installEventFilter(this);
  connect(m_edit, &QLineEdit::textChanged, this, &FileNameEdit::textChanged);
  connect(m_button, &QToolButton::clicked, this, &FileNameEdit::browse);
}

QString FileNameEdit::text() const {
  return m_edit->text();
}

void FileNameEdit::setText(const QString& text) {
  m_edit->setText(text);
}

void FileNameEdit::browse() {
  const std::optional<QString> chosen = m_dialogs.openFileName(text(), m_filter, QString());
  if (chosen) setText(*chosen);
  // Sent on cancel too, and after any textChanged that a chosen name caused.
  emit dialogExit();
}

bool FileNameEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_edit && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_F4 && key->modifiers() == Qt::NoModifier) {
      browse();
      // Consumed so the line edit never sees it; F4 with a modifier passes on.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
