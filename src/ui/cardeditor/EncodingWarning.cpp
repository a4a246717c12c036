/*
 * A red label, owned by the field's window, listing with spaces the field's characters the
 * encoding cannot hold; every textChanged re-checks it and hides it when none remain.
 */
#include "cardeditor/EncodingWarning.h"

#include "base/uRes.h"

#include <QLineEdit>

EncodingWarning::EncodingWarning(QLineEdit* field, std::function<ini::TextEncoding()> encoding)
    : QLabel(field->window()), m_field(field), m_encoding(std::move(encoding)) {
  setObjectName(field->objectName() + QStringLiteral("EncodingWarning"));
  setFont(field->font());
  setAlignment(Qt::AlignCenter);
  setStyleSheet(QStringLiteral("QLabel { color: rgb(255, 255, 128); background: red; }"));
  hide();
  connect(field, &QLineEdit::textChanged, this, &EncodingWarning::check);
}

void EncodingWarning::check() {
  const QStringList characters = ini::unencodableCharacters(m_field->text(), m_encoding());
  if (characters.isEmpty()) {
    hide();
    return;
  }
  setText(uRes::kEdNotWindows1252.arg(characters.join(QLatin1Char(' '))));
  // On the label line above the field, its right end at the field's, as wide as its text.
  const QRect field(m_field->mapTo(parentWidget(), QPoint(0, 0)), m_field->size());
  const int width = fontMetrics().horizontalAdvance(text()) + 6;
  // Example: a field at x 16, 457 wide, has right() 472; a 100-pixel text puts the label at x 373,
  // ending at 472, 16 pixels above the field.
  setGeometry(field.right() + 1 - width, field.y() - 16, width, 13);
  raise();
  show();
}
