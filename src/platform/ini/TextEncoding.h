#pragma once
// The character encodings an INI file may arrive in. Files made on Windows are often
// Windows-1252 (one byte per letter) or UTF-16 with a byte order mark; files made here are
// UTF-8. A file keeps its encoding when it is written back; a text that Windows-1252 cannot
// hold is either written with '?' in place of what it lacks (as the Windows program would show
// it) or makes the file UTF-8, as the caller chooses.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ini {

enum class TextEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE, Windows1252 };

struct DecodedText {
  QString text;
  TextEncoding encoding = TextEncoding::Utf8;
};

// Byte order mark first; then UTF-8 when every byte sequence is valid UTF-8; else Windows-1252.
DecodedText decodeText(const QByteArray& bytes);

// What to do with characters that the file's encoding cannot hold.
enum class Unencodable {
  Utf8, // the whole file becomes UTF-8: nothing is lost here, but the Windows program then
        // reads every accented name wrong
  Replace, // each such character becomes '?', the file stays readable by the Windows program
};

// The characters of `text` that `encoding` cannot hold, each once, in order of appearance (a
// character beyond U+FFFF is one entry of two UTF-16 units); empty for the Unicode encodings.
QStringList unencodableCharacters(const QString& text, TextEncoding encoding);

// Encodes in `encoding`; when Windows-1252 cannot hold the text, does as `unencodable` says
// (switching `encoding` to UTF-8 for Unencodable::Utf8).
QByteArray encodeText(
    const QString& text, TextEncoding& encoding, Unencodable unencodable = Unencodable::Utf8);

} // namespace ini
