#pragma once
// A warning on a text field's label line, at its right end, shown as soon as the field holds a
// character that the card file's encoding cannot hold (a card file from Windows, in
// Windows-1252): "Pas en Windows-1252 : Ω ★". "Sauver" then asks how to write them.
#include "ini/TextEncoding.h"

#include <QLabel>
#include <functional>

class QLineEdit;

class EncodingWarning : public QLabel {
 public:
  // `encoding` gives the open card file's encoding when the field changes.
  EncodingWarning(QLineEdit* field, std::function<ini::TextEncoding()> encoding);

 private:
  void check();

  QLineEdit* m_field;
  std::function<ini::TextEncoding()> m_encoding;
};
