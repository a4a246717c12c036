#include "ini/TextEncoding.h"

#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>

namespace ini {
namespace {

// Windows-1252 bytes 0x80..0x9F. The five bytes Windows leaves undefined map to the C1
// control of the same value, as Windows itself converts them, so they survive a round trip.
constexpr char16_t kCp1252High[32] = {
  0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80..87
  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88..8F
  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90..97
  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98..9F
};

QString decodeWindows1252(const QByteArray& bytes) {
  QString text(bytes.size(), Qt::Uninitialized);
  QChar* out = text.data();
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    *out++ = (b >= 0x80 && b < 0xA0) ? QChar(kCp1252High[b - 0x80]) : QChar(b);
  }
  return text;
}

// The Windows-1252 byte of a UTF-16 unit, or -1 when it has none.
int windows1252Byte(char16_t u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == u) return 0x80 + i;
  return -1;
}

// ok is false when a character has no Windows-1252 byte; with `replace` it is then written as
// '?', one for each character (a pair of surrogates is one character), as Windows converts it.
QByteArray encodeWindows1252(const QString& text, bool replace, bool& ok) {
  QByteArray bytes;
  bytes.reserve(text.size());
  ok = true;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const int byte = windows1252Byte(text[i].unicode());
    if (byte >= 0) {
      bytes.append(static_cast<char>(byte));
      continue;
    }
    ok = false;
    if (!replace) return {};
    bytes.append('?');
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
  }
  return bytes;
}

bool startsWith(const QByteArray& bytes, std::initializer_list<unsigned char> mark) {
  if (bytes.size() < static_cast<qsizetype>(mark.size())) return false;
  qsizetype i = 0;
  for (const unsigned char m : mark)
    if (static_cast<unsigned char>(bytes[i++]) != m) return false;
  return true;
}

QString decodeWith(QStringConverter::Encoding encoding, QByteArrayView bytes) {
  QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
  return decoder.decode(bytes);
}

// Qt's UTF-16 decoder keeps a surrogate without its other half, which no save can write back
// (UTF-8 and Windows-1252 have no code for it): it reads as U+FFFD, so that what the window
// shows is what the file will hold.
QString decodeUtf16(QStringConverter::Encoding encoding, QByteArrayView bytes) {
  QString text = decodeWith(encoding, bytes);
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      ++i;
      continue;
    }
    if (text[i].isSurrogate()) text[i] = QChar::ReplacementCharacter;
  }
  return text;
}

} // namespace

DecodedText decodeText(const QByteArray& bytes) {
  if (startsWith(bytes, { 0xEF, 0xBB, 0xBF }))
    return { decodeWith(QStringConverter::Utf8, QByteArrayView(bytes).sliced(3)),
      TextEncoding::Utf8Bom };
  if (startsWith(bytes, { 0xFF, 0xFE }))
    return { decodeUtf16(QStringConverter::Utf16LE, QByteArrayView(bytes).sliced(2)),
      TextEncoding::Utf16LE };
  if (startsWith(bytes, { 0xFE, 0xFF }))
    return { decodeUtf16(QStringConverter::Utf16BE, QByteArrayView(bytes).sliced(2)),
      TextEncoding::Utf16BE };
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  QString text = utf8.decode(bytes);
  if (!utf8.hasError()) return { text, TextEncoding::Utf8 };
  return { decodeWindows1252(bytes), TextEncoding::Windows1252 };
}

QStringList unencodableCharacters(const QString& text, TextEncoding encoding) {
  if (encoding != TextEncoding::Windows1252) return {};
  QStringList found;
  QSet<QString> seen;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (windows1252Byte(text[i].unicode()) >= 0) continue;
    const bool pair
        = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
    const QString character = text.mid(i, pair ? 2 : 1);
    if (!seen.contains(character)) {
      seen.insert(character);
      found << character;
    }
    if (pair) ++i;
  }
  return found;
}

QByteArray encodeText(const QString& text, TextEncoding& encoding, Unencodable unencodable) {
  auto encodeWith = [&text](QStringConverter::Encoding e, QByteArray prefix) {
    QStringEncoder encoder(e, QStringConverter::Flag::Stateless);
    return prefix + QByteArray(encoder.encode(text));
  };
  switch (encoding) {
  case TextEncoding::Utf8Bom:
    return encodeWith(QStringConverter::Utf8, QByteArray("\xEF\xBB\xBF", 3));
  case TextEncoding::Utf16LE:
    return encodeWith(QStringConverter::Utf16LE, QByteArray("\xFF\xFE", 2));
  case TextEncoding::Utf16BE:
    return encodeWith(QStringConverter::Utf16BE, QByteArray("\xFE\xFF", 2));
  case TextEncoding::Windows1252: {
    bool ok = false;
    QByteArray bytes = encodeWindows1252(text, unencodable == Unencodable::Replace, ok);
    if (ok || unencodable == Unencodable::Replace) return bytes;
    encoding = TextEncoding::Utf8;
    return encodeWith(QStringConverter::Utf8, QByteArray());
  }
  case TextEncoding::Utf8:
    break;
  }
  return encodeWith(QStringConverter::Utf8, QByteArray());
}

} // namespace ini
