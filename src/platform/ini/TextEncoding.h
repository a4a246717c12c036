#pragma once
// The character encodings an INI file may arrive in. Files made on Windows are often
// Windows-1252 (one byte per letter) or UTF-16 with a byte order mark; files made here are
// UTF-8. A file keeps its encoding when it is written back, unless a text cannot be held by
// it: then it becomes UTF-8 rather than lose a character.
#include <QByteArray>
#include <QString>

namespace ini {

enum class TextEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE, Windows1252 };

struct DecodedText {
  QString text;
  TextEncoding encoding = TextEncoding::Utf8;
};

// Byte order mark first; then UTF-8 when every byte sequence is valid UTF-8; else Windows-1252.
DecodedText decodeText(const QByteArray& bytes);

// Encodes in `encoding`; when Windows-1252 cannot hold the text, switches `encoding` to UTF-8.
QByteArray encodeText(const QString& text, TextEncoding& encoding);

} // namespace ini
