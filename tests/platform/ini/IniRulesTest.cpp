// The reading and writing rules of INI files, checked on real files against the behaviour of
// the Windows private-profile functions that wrote the files operators bring along.
#include "FileTestSupport.h"
#include "ini/IniFile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using testfiles::readBytes;
using testfiles::writeBytes;

namespace {

// Which reader a table case goes through.
enum class Kind { String, Integer, Bool };

struct ReadCase {
  const char* what;
  QByteArray file;
  const char* section;
  const char* key;
  Kind kind;
  QString defaultValue;
  QString expected;
};

// Turns every read into text so that one table can compare all three kinds; the default goes in as
// the reader's own type, an int for integers and "1" for true.
QString readAs(const ini::IniFile& ini, const ReadCase& c) {
  switch (c.kind) {
  case Kind::String:
    return ini.ReadString(c.section, c.key, c.defaultValue);
  case Kind::Integer:
    return QString::number(ini.ReadInteger(c.section, c.key, c.defaultValue.toInt()));
  case Kind::Bool:
    return ini.ReadBool(c.section, c.key, c.defaultValue == "1") ? "1" : "0";
  }
  // Reached only for a value outside the three kinds.
  return {};
}

TEST(IniRules, ReadingFollowsTheProfileFunctions) {
  // 3000 characters, well past the 2047 that a read returns.
  const QByteArray longValue(3000, 'a');
  // 0x3C, 0X3c and $3C all give 60; trailing text, an empty value or a value out of range gives
  // the default rather than part of a number; for Booleans any nonzero integer is true, and "True"
  // is no integer, so the default 1 comes back; B exists only in the second [s] section, which is
  // ignored, so the read gives the default.
  const ReadCase cases[] = {
    { "names match without regard to case", "[cardscount]\ncount=3\n", "CardsCount", "Count",
        Kind::Integer, "0", "3" },
    { "blanks around names and values drop", "[ S ]\n  Name  =  Jingle  \n", "S", "Name",
        Kind::String, "-", "Jingle" },
    { "a pair of double quotes is removed", "[S]\nName=\"  x  \"\n", "S", "Name", Kind::String, "-",
        "  x  " },
    { "a pair of single quotes is removed", "[S]\nName='x'\n", "S", "Name", Kind::String, "-",
        "x" },
    { "an unbalanced quote stays", "[S]\nName=\"x\n", "S", "Name", Kind::String, "-", "\"x" },
    { "mismatched quotes stay", "[S]\nName=\"x'\n", "S", "Name", Kind::String, "-", "\"x'" },
    { "at most 2047 characters are read", "[S]\nName=" + longValue + "\n", "S", "Name",
        Kind::String, "-", QString(2047, 'a') },
    { "a present empty text is empty, not the default", "[S]\nName=\n", "S", "Name", Kind::String,
        "-", "" },
    { "a missing text key gives the default", "[S]\nRem1=x\n", "S", "Name", Kind::String, "-",
        "-" },
    { "a value may hold '='", "[S]\nA=b=c\n", "S", "A", Kind::String, "-", "b=c" },
    { "decimal", "[S]\nN=42\n", "S", "N", Kind::Integer, "7", "42" },
    { "negative decimal", "[S]\nN=-7\n", "S", "N", Kind::Integer, "1", "-7" },
    { "hexadecimal 0x", "[S]\nN=0x3C\n", "S", "N", Kind::Integer, "63", "60" },
    { "hexadecimal 0X", "[S]\nN=0X3c\n", "S", "N", Kind::Integer, "63", "60" },
    { "hexadecimal $", "[S]\nN=$3C\n", "S", "N", Kind::Integer, "63", "60" },
    { "text is no integer", "[S]\nN=abc\n", "S", "N", Kind::Integer, "63", "63" },
    { "trailing text is no integer", "[S]\nN=12abc\n", "S", "N", Kind::Integer, "63", "63" },
    { "an empty integer gives the default", "[S]\nN=\n", "S", "N", Kind::Integer, "63", "63" },
    { "out of 32-bit range gives the default", "[S]\nN=99999999999\n", "S", "N", Kind::Integer, "1",
        "1" },
    { "Boolean True is no integer: default", "[S]\nB=True\n", "S", "B", Kind::Bool, "1", "1" },
    { "Boolean 2 is true", "[S]\nB=2\n", "S", "B", Kind::Bool, "0", "1" },
    { "Boolean 0 is false", "[S]\nB=0\n", "S", "B", Kind::Bool, "1", "0" },
    { "a ';' line is a comment", "[S]\n;Name=x\n", "S", "Name", Kind::String, "-", "-" },
    { "a line without '=' is no key", "[S]\nName\nB=2\n", "S", "Name", Kind::String, "-", "-" },
    { "the first of two equal keys wins", "[S]\nA=1\nA=2\n", "S", "A", Kind::String, "-", "1" },
    { "the first of two equal sections wins", "[S]\nA=1\n[s]\nA=2\nB=3\n", "S", "B", Kind::String,
        "-", "-" },
    { "keys before any section belong to none", "A=1\n[S]\n", "S", "A", Kind::String, "-", "-" },
    { "CR line breaks", "[S]\rA=1\rB=2\r", "S", "B", Kind::String, "-", "2" },
    { "CRLF line breaks, no final break", "[S]\r\nA=1\r\nB=5", "S", "B", Kind::String, "-", "5" },
  };
  QTemporaryDir dir;
  // Every case reuses one path, rewritten before each read.
  for (const ReadCase& c : cases) {
    const QString path = dir.filePath("read.ini");
    writeBytes(path, c.file);
    const ini::IniFile ini(path);
    EXPECT_EQ(readAs(ini, c), c.expected) << c.what;
  }
}

TEST(IniRules, AMissingFileReadsAsEmpty) {
  QTemporaryDir dir;
  const ini::IniFile ini(dir.filePath("none.ini"));
  EXPECT_FALSE(ini.exists());
  EXPECT_EQ(ini.ReadString("S", "A", "d"), "d");
  EXPECT_EQ(ini.ReadInteger("S", "A", 63), 63);
}

struct Write {
  const char* section;
  const char* key;
  QString value;
};

// One write case: the file before the writes (none means no file), the writes done in order, and
// the exact bytes expected after the save.
struct WriteCase {
  const char* what;
  std::optional<QByteArray> before; // nothing: no file
  std::vector<Write> writes;
  QByteArray after;
};

TEST(IniRules, WritingChangesOnlyWhatItWrites) {
  // Each CR or LF in a value becomes one space, so CRLF gives two; blanks at the ends get wrapped
  // in quotes so the reader's quote stripping brings them back; a value that is already quoted
  // gets another pair, so a read removes only the outer one.
  const WriteCase cases[] = {
    { "a key is replaced where it stands", "[S]\nA=1\nB=2\n", { { "S", "A", "9" } },
        "[S]\nA=9\nB=2\n" },
    { "a replaced key keeps its spelling", "[s]\nname = x\n", { { "S", "Name", "y" } },
        "[s]\nname=y\n" },
    { "a new key goes to the end of its section", "[S]\nA=1\n\n[T]\nB=2\n", { { "S", "C", "3" } },
        "[S]\nA=1\nC=3\n\n[T]\nB=2\n" },
    { "a new section goes to the end of the file", "[S]\nA=1", { { "T", "B", "2" } },
        "[S]\nA=1\n[T]\nB=2\n" },
    { "a missing file is created", std::nullopt, { { "S", "A", "1" }, { "S", "B", "2" } },
        "[S]\nA=1\nB=2\n" },
    { "nothing is removed", "; note\n[S]\nX=old\nA=1\n[Card_005]\nName=z\n", { { "S", "A", "2" } },
        "; note\n[S]\nX=old\nA=2\n[Card_005]\nName=z\n" },
    { "CRLF stays CRLF", "[S]\r\nA=1\r\n", { { "S", "B", "2" }, { "T", "C", "3" } },
        "[S]\r\nA=1\r\nB=2\r\n[T]\r\nC=3\r\n" },
    { "CR stays CR", "[S]\rA=1\r", { { "S", "A", "5" } }, "[S]\rA=5\r" },
    { "the first of two equal keys is replaced", "[S]\nA=1\nA=2\n", { { "S", "A", "9" } },
        "[S]\nA=9\nA=2\n" },
    { "CR and LF in a value become spaces", std::nullopt, { { "S", "A", "a\r\n[B]\nc=d" } },
        "[S]\nA=a  [B] c=d\n" },
    { "blanks at the ends are kept inside quotes", std::nullopt, { { "S", "A", " x " } },
        "[S]\nA=\" x \"\n" },
    { "a quoted text keeps its quotes", std::nullopt, { { "S", "A", "\"x\"" } },
        "[S]\nA=\"\"x\"\"\n" },
    { "text is written unchanged", std::nullopt, { { "S", "A", "D:\\Sons\\a b.mp3" } },
        "[S]\nA=D:\\Sons\\a b.mp3\n" },
  };
  QTemporaryDir dir;
  int n = 0;
  for (const WriteCase& c : cases) {
    // Each case gets its own file, so a case that needs no file before its writes finds none.
    const QString path = dir.filePath(QString("write%1.ini").arg(n++));
    if (c.before) writeBytes(path, *c.before);
    ini::IniFile ini(path);
    for (const Write& w : c.writes)
      ini.WriteString(w.section, w.key, w.value);
    ini.UpdateFile();
    EXPECT_EQ(readBytes(path), c.after) << c.what;
    // A fresh IniFile reads every written value back to check the round trip, and not just the
    // bytes.
    const ini::IniFile reread(path);
    for (const Write& w : c.writes) {
      QString expected = w.value;
      // The expected read is the written value with each CR and LF turned into a space, as the
      // writer stores it.
      expected.replace('\r', ' ').replace('\n', ' ');
      EXPECT_EQ(reread.ReadString(w.section, w.key, "<missing>"), expected)
          << c.what << ": the value must read back as written";
    }
  }
}

TEST(IniRules, NumbersAndBooleansAreWrittenInDecimalAndAsOneOrZero) {
  QTemporaryDir dir;
  const QString path = dir.filePath("n.ini");
  ini::IniFile ini(path);
  ini.WriteInteger("S", "N", -5);
  ini.WriteBool("S", "T", true);
  ini.WriteBool("S", "F", false);
  ini.UpdateFile();
  // Keys appear in the order written; the integer is in plain decimal with its sign, and the
  // Booleans are written as 1 and 0.
  EXPECT_EQ(readBytes(path), "[S]\nN=-5\nT=1\nF=0\n");
}

} // namespace
