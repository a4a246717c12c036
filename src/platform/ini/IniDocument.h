#pragma once
// The text of an INI file held in memory, read and changed with the rules of the Windows
// private-profile functions, so that files written by the Windows program read the same here:
// - section and key names match without regard to case; blanks around names and values drop;
// - one pair of matching double or single quotes around a value is removed;
// - at most 2047 characters of a value are read;
// - a line starting with ";" is a comment, a line without "=" is no key;
// - the first of two equal sections or keys wins, on reading and on writing;
// - a change replaces a key where it stands, adds a new key at the end of its section and a new
//   section at the end of the text, and removes nothing.
// Lines that are not changed are given back exactly as they were read, line breaks included.
#include <QHash>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace ini {

constexpr int kMaxValueLength = 2047;

class IniDocument {
 public:
  enum class LineBreak : quint8 { None, LF, CRLF, CR };

  IniDocument();
  // Splits the text into lines; lines may end with CRLF, LF or CR, the last one with nothing.
  static IniDocument parse(const QString& text);
  QString text() const;

  // The value as the profile functions give it; nothing when the section or key is missing.
  std::optional<QString> value(const QString& section, const QString& key) const;
  bool hasSection(const QString& section) const;
  // Stores the value as given but for CR and LF, which become spaces: a value must never be
  // able to start a line of its own (a key or a section). A value that would lose blanks or
  // quotes on reading is written inside double quotes, so that it reads back unchanged.
  void setValue(const QString& section, const QString& key, const QString& value);

  // The line break given to new lines: the file's first line break, LF for a file without any.
  LineBreak newLineBreak() const { return m_newLineBreak; }

 private:
  // Lines are views into the text as read, or into the text added since; nothing is copied
  // per line, so that files of many thousand cards read, change and write quickly.
  struct Line {
    qsizetype start = 0;
    qsizetype length = 0;
    bool added = false; // in m_added rather than m_text
    LineBreak lineBreak = LineBreak::None;
  };
  struct KeyEntry {
    size_t hash; // of the folded key name
    int line;
    int nextWithSameHash = -1; // index in keys; used once the section has its index
  };
  struct Section {
    std::vector<Line> lines; // lines[0] is the "[name]" header, except for the preamble
    std::vector<KeyEntry> keys;
    // hash -> index in keys of the first key with that hash. A card's dozen keys are found
    // faster by a plain scan; a long section gets this index, so that each key is found in
    // constant time and a section of any size reads in linear time.
    QHash<size_t, int> keysByHash;
    int nextWithSameHash = -1; // the next section whose folded name has the same hash
  };
  struct SectionChain {
    int first = -1;
    int last = -1;
  };

  QStringView lineText(const Line& line) const;
  Line appendText(const QString& text, LineBreak lineBreak);
  int findSection(const QString& name) const;
  int findKeyLine(const Section& section, QStringView name) const;
  void indexKeyLine(Section& section, int lineIndex);
  static void addKey(Section& section, size_t hash, int lineIndex);
  void addSection(Section section, size_t hash);
  Line* lastLine();

  QString m_text;
  QString m_added;
  // m_sections[0] holds the lines before the first section header: keys there belong to no
  // section and are never found.
  std::vector<Section> m_sections;
  QHash<size_t, SectionChain> m_sectionsByHash; // hash -> sections with that hash (file order)
  LineBreak m_newLineBreak = LineBreak::LF;
  // Callers read or write the keys of one section in a row; sections never move or disappear,
  // so a name once found keeps its section.
  mutable QString m_lastSectionName;
  mutable int m_lastSection = -1;
};

// Value rules shared by every reader of these files.
// Delphi's StrToIntDef: decimal, or hexadecimal after "$", "0x" or "0X", with an optional
// sign; anything else, or a number out of 32-bit range, is no integer.
std::optional<int> parseProfileInteger(const QString& text);

} // namespace ini
