/*
 * Turns one file name into one that the collected show's card file and a Windows disk can hold.
 * When windowsReading finds a reading of the name's bytes, that reading replaces the name; the
 * text is then composed (NFC) and walked one code point at a time. Forbidden characters become
 * "_", letters Windows-1252 encodes are kept, and any other letter gives way to its plain form or
 * to "_". Trailing dots and spaces and device names are fixed last.
 */
#include "cards/PortableNames.h"

#include "cards/FolderListing.h"
#include "ini/TextEncoding.h"
#include "system/FileNames.h"

#include <QRegularExpression>

namespace cardpaths {

namespace {

// The encoding goes in as Windows-1252 and is checked after: the text counts as held only when
// encodeText leaves it unchanged.
bool windowsHolds(const QString& text) {
  ini::TextEncoding encoding = ini::TextEncoding::Windows1252;
  ini::encodeText(text, encoding);
  return encoding == ini::TextEncoding::Windows1252;
}

bool forbidden(char32_t c) {
  return c < 0x20 || c == 0x7F || QStringView(u"\\/:*?\"<>|").contains(QChar(char16_t(c)));
}

// "ł" has no decomposition: its plain form is its base letter by name; the few common ones.
QString plainLetters(const QString& letter) {
  QString plain;
  // Compatibility decomposition, then only ASCII is kept: "é" splits into "e" and a combining
  // accent, and only "e" stays.
  for (const QChar c : letter.normalized(QString::NormalizationForm_KD))
    if (c.unicode() < 0x80) plain += c;
  if (!plain.isEmpty()) return plain;
  static const QHash<QChar, QString> kOthers { { QChar(0x0141), "L" }, { QChar(0x0142), "l" },
    { QChar(0x0110), "D" }, { QChar(0x0111), "d" }, { QChar(0x00D8), "O" }, { QChar(0x00F8), "o" },
    { QChar(0x0131), "i" }, { QChar(0x00DF), "ss" } };
  // The table is consulted only for a letter of one UTF-16 unit, so a letter outside the BMP
  // without a decomposition gets an empty plain form.
  return letter.size() == 1 ? kOthers.value(letter[0]) : QString();
}

} // namespace

QString portableFileName(const QString& name) {
  QString text = name;
  const QByteArray raw = os::fileNameBytes(name);
  if (const QString windows = windowsReading(raw); !windows.isEmpty()) text = windows;
  text = text.normalized(QString::NormalizationForm_C);
  QString portable;
  for (qsizetype i = 0; i < text.size();) {
    // A surrogate pair is taken whole, so a letter outside the BMP is judged as one code point; a
    // high surrogate at the very end is taken alone.
    const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QString letter = text.mid(i, length);
    i += length;
    const char32_t code = letter.toUcs4().value(0);
    if (forbidden(code)) {
      portable += QLatin1Char('_');
    } else if (windowsHolds(letter)) {
      portable += letter;
    } else {
      const QString plain = plainLetters(letter);
      // The plain form must itself fit Windows-1252, or the letter becomes "_".
      portable += plain.isEmpty() || !windowsHolds(plain) ? QStringLiteral("_") : plain;
    }
  }
  // Replaced rather than removed: "Intro." becomes "Intro_", and a name made only of dots never
  // ends up empty.
  while (portable.endsWith(QLatin1Char('.')) || portable.endsWith(QLatin1Char(' ')))
    portable[portable.size() - 1] = QLatin1Char('_');
  // Matches with or without an extension: "nul.wav" becomes "_nul.wav" and "COM1" becomes "_COM1";
  // an empty name becomes "_".
  static const QRegularExpression kDevice(
      QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\\..*)?$"),
      QRegularExpression::CaseInsensitiveOption);
  if (portable.isEmpty() || kDevice.match(portable).hasMatch()) portable.prepend(QLatin1Char('_'));
  return portable;
}

} // namespace cardpaths
