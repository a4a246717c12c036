/*
 * Converts between a file name's bytes and a QString. fileNameFromBytes keeps each valid UTF-8
 * sequence as text and maps every other byte b to the character U+DC00 + b. fileNameBytes reverses
 * this: surrogate pairs and ordinary characters become UTF-8, and characters from U+DC80 to U+DCFF
 * become their byte again.
 */
#include "system/FileNames.h"

#include <algorithm>

namespace os {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// Length of the valid UTF-8 sequence at bytes[i], 0 when it is not one (overlong forms,
// surrogates and code points past U+10FFFF included).
int validSequenceAt(const QByteArray& bytes, qsizetype i) {
  const auto at = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = at(i);
  // ASCII is always a whole sequence, so only bytes 0x80 to 0xFF are escaped, which keeps escapes
  // in U+DC80 to U+DCFF.
  if (lead < 0x80) return 1;
  int length = 0;
  char32_t code = 0;
  // 0xC0 and 0xC1 are left out because they can only start overlong two-byte forms, and 0xF4 is
  // the last lead byte that stays within U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > bytes.size()) return 0;
  for (int k = 1; k < length; ++k) {
    const unsigned char next = at(i + k);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  // Example: E0 80 80 decodes to 0 in three bytes, below 0x800, so it is overlong; ED A0 80 gives
  // 0xD800, a surrogate; both become three escaped bytes.
  if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF
      || (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return length;
}

} // namespace

QString fileNameFromBytes(const QByteArray& bytes) {
  QString name;
  name.reserve(bytes.size());
  qsizetype i = 0;
  while (i < bytes.size()) {
    const int length = validSequenceAt(bytes, i);
    if (length == 0) {
      name += QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[i])));
      ++i;
    } else {
      name += QString::fromUtf8(bytes.constData() + i, length);
      i += length;
    }
  }
  return name;
}

QByteArray fileNameBytes(const QString& name) {
  const bool anySurrogate
      = std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.isSurrogate(); });
  // A string without surrogates holds no escapes, so plain UTF-8 gives the same bytes.
  if (!anySurrogate) return name.toUtf8();
  QByteArray bytes;
  bytes.reserve(name.size());
  qsizetype i = 0;
  while (i < name.size()) {
    const char16_t unit = name[i].unicode();
    const bool pairStart = QChar::isHighSurrogate(unit) && i + 1 < name.size()
        && QChar::isLowSurrogate(name[i + 1].unicode());
    if (pairStart) {
      bytes += name.mid(i, 2).toUtf8();
      i += 2;
    } else if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF) {
      bytes += static_cast<char>(unit - kEscapeBase);
      ++i;
    } else {
      bytes += QString(QChar(unit)).toUtf8();
      ++i;
    }
  }
  return bytes;
}

} // namespace os
