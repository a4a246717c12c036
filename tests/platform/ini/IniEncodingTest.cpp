// Files made on Windows open with the right letters, and keep their encoding and line breaks
// when written back.
#include "FileTestSupport.h"
#include "ini/IniFile.h"

#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testfiles::readBytes;
using testfiles::writeBytes;

namespace {

// Builds the bytes of a UTF-16 little-endian file: the byte order mark added by hand, then the
// encoded text.
QByteArray utf16le(const QString& text) {
  QStringEncoder encoder(QStringConverter::Utf16LE);
  return QByteArray("\xFF\xFE", 2) + QByteArray(encoder.encode(text));
}

// No mark is given, so the encoding must be told from the bytes alone; the bytes written back must
// equal the original plus one new line.
TEST(IniEncoding, Windows1252FileReadsAndStaysWindows1252WithItsLineBreaks) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Cards.dat");
  writeBytes(path, "[Card_001]\r\nName=G\xE9n\xE9rique\r\nRem1=\x80 5\r\n");
  ini::IniFile ini(path);
  EXPECT_EQ(ini.encoding(), ini::TextEncoding::Windows1252);
  EXPECT_EQ(ini.ReadString("Card_001", "Name", "-"), QString::fromUtf8("Générique"));
  EXPECT_EQ(ini.ReadString("Card_001", "Rem1", "-"), QString::fromUtf8("€ 5"));
  // This value fits in Windows-1252, so the save keeps that encoding, and the new key goes at the
  // end of its section with the file's own CRLF break.
  ini.WriteString("Card_001", "Rem2", QString::fromUtf8("Café"));
  ini.UpdateFile();
  EXPECT_EQ(readBytes(path),
      QByteArray("[Card_001]\r\nName=G\xE9n\xE9rique\r\nRem1=\x80 5\r\n"
                 "Rem2=Caf\xE9\r\n"))
      << "a Windows-1252 file must stay Windows-1252 with CRLF line breaks";
}

// With the default UpdateFile, a value Windows-1252 cannot hold turns the whole file into UTF-8,
// old letters included, and keeps CRLF.
TEST(IniEncoding, Windows1252FileBecomesUtf8RatherThanLoseALetter) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Cards.dat");
  writeBytes(path, "[Card_001]\r\nName=G\xE9n\xE9rique\r\n");
  ini::IniFile ini(path);
  ini.WriteString("Card_001", "Rem1", QString::fromUtf8("Ωμέγα ♪"));
  ini.UpdateFile();
  EXPECT_EQ(readBytes(path),
      QString::fromUtf8("[Card_001]\r\nName=Générique\r\nRem1=Ωμέγα ♪\r\n").toUtf8());
  // A fresh read shows that the rewritten file is taken as UTF-8 and both values come back intact.
  const ini::IniFile reread(path);
  EXPECT_EQ(reread.ReadString("Card_001", "Name", "-"), QString::fromUtf8("Générique"));
  EXPECT_EQ(reread.ReadString("Card_001", "Rem1", "-"), QString::fromUtf8("Ωμέγα ♪"));
}

// Kept in Windows-1252, a character it lacks is written as the Windows program would show it.
TEST(IniEncoding, Windows1252FileKeptWithQuestionMarksForWhatItCannotHold) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Cards.dat");
  writeBytes(path, "[Card_001]\r\nName=G\xE9n\xE9rique\r\n");
  ini::IniFile ini(path);
  // Right after loading, everything read from the file fits its encoding.
  EXPECT_TRUE(ini.unencodableText().isEmpty());
  ini.WriteString("Card_001", "Rem1", QString::fromUtf8("Intro Ω ★ Ω 🎵 é"));
  // é is absent from the list because Windows-1252 has it, and the repeated Ω appears only once.
  EXPECT_EQ(ini.unencodableText(), QStringList({ "Ω", "★", QString::fromUtf8("🎵") }))
      << "each character once, one beyond U+FFFF included";
  // Replace keeps the encoding: each unencodable character becomes one '?', so Ω, ★, Ω and the
  // note give four marks, while é stays a single byte.
  ini.UpdateFile(ini::Unencodable::Replace);
  EXPECT_EQ(readBytes(path),
      QByteArray("[Card_001]\r\nName=G\xE9n\xE9rique\r\nRem1=Intro ? ? ? ? \xE9\r\n"));
  EXPECT_EQ(ini.encoding(), ini::TextEncoding::Windows1252);
}

// The mark fixes the encoding as UTF-16LE; the save keeps the mark, the encoding and the CRLF
// breaks.
TEST(IniEncoding, Utf16FileWithByteOrderMarkReadsAndStaysUtf16) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Cards.dat");
  writeBytes(path,
      utf16le(QString::fromUtf8("[CardsCount]\r\nCount=1\r\n[Card_001]\r\nName=Générique ♪\r\n")));
  ini::IniFile ini(path);
  EXPECT_EQ(ini.encoding(), ini::TextEncoding::Utf16LE);
  EXPECT_EQ(ini.ReadInteger("CardsCount", "Count", 0), 1);
  EXPECT_EQ(ini.ReadString("Card_001", "Name", "-"), QString::fromUtf8("Générique ♪"));
  ini.WriteString("Card_001", "Rem1", "x");
  ini.UpdateFile();
  EXPECT_EQ(readBytes(path),
      utf16le(QString::fromUtf8("[CardsCount]\r\nCount=1\r\n[Card_001]\r\nName=Générique ♪\r\n"
                                "Rem1=x\r\n")));
}

// A surrogate without its other half has no code in UTF-8 or Windows-1252: it reads as U+FFFD,
// which is what any save writes, in the file's own encoding or in a new UTF-8 file.
TEST(IniEncoding, Utf16LoneSurrogateReadsAsTheReplacementCharacter) {
  QTemporaryDir dir;
  static const char le[] = "\xFF\xFE[\0S\0]\0\r\0\n\0N\0=\0\xD9\xD9x\0=\0\x00\xD8\x00\xDC\r\0\n\0";
  // The same bytes are tried in both byte orders, each under its own file name.
  for (const bool bigEndian : { false, true }) {
    const QString path = dir.filePath(bigEndian ? "be.dat" : "le.dat");
    QByteArray bytes(le, sizeof le - 1);
    // Swapping every byte pair turns each little-endian unit, the mark included, into its
    // big-endian form, so the second file is told apart by its own mark.
    if (bigEndian)
      for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
    writeBytes(path, bytes);
    const ini::IniFile ini(path);
    // Only reading is checked: the lone half reads as U+FFFD, the x after it is kept, and the
    // later pair reads as the one character U+10000.
    EXPECT_EQ(ini.ReadString("S", "N", "-"),
        QString(QChar::ReplacementCharacter) + "x" + QString::fromUtf8("=\U00010000"))
        << "a pair of surrogates stays one character";
  }
}

TEST(IniEncoding, Utf8KeepsOrOmitsItsByteOrderMarkAndNewFilesAreUtf8) {
  QTemporaryDir dir;
  const QString withMark = dir.filePath("bom.ini");
  // Line breaks here are bare LF; the save must keep both the LF breaks and the mark at the very
  // start.
  writeBytes(withMark, "\xEF\xBB\xBF[S]\nName=Caf\xC3\xA9\n");
  ini::IniFile bom(withMark);
  EXPECT_EQ(bom.ReadString("S", "Name", "-"), QString::fromUtf8("Café"));
  bom.WriteString("S", "A", "1");
  bom.UpdateFile();
  EXPECT_EQ(readBytes(withMark), "\xEF\xBB\xBF[S]\nName=Caf\xC3\xA9\nA=1\n");

  const QString fresh = dir.filePath("new.ini");
  // The path does not exist yet, so the first save creates the file as UTF-8 with no mark and LF
  // breaks.
  ini::IniFile created(fresh);
  created.WriteString("S", "Name", QString::fromUtf8("Générique"));
  created.UpdateFile();
  EXPECT_EQ(readBytes(fresh), QString::fromUtf8("[S]\nName=Générique\n").toUtf8())
      << "a new file is UTF-8 without byte order mark";
}

} // namespace
