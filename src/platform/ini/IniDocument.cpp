/*
 * Implements IniDocument: parse splits the text into Line views and groups them into sections,
 * each opened by a header line. Sections are indexed by a hash of their case-folded name, and keys
 * are indexed per section in the same way. Lookups from value and setValue go through findSection,
 * which caches its last hit, then findKeyLine, which scans the section's keys or uses its hash
 * index once the section has 32 keys. setValue never edits the text as read: new or replaced lines
 * are appended to m_added and their Line records point there. text() joins every line with its own
 * line break, section by section.
 */
#include "ini/IniDocument.h"

namespace ini {
namespace {

// The blanks the profile functions drop around names and values; Ctrl+Z is the end-of-file mark
// of old DOS editors and counts as blank too.
bool isBlank(QChar c) {
  const char16_t u = c.unicode();
  return u == u' ' || u == u'\t' || u == u'\v' || u == u'\f' || u == 0x1A;
}

// Blanks are dropped from both ends only; blanks inside stay, so " a b " gives "a b".
QStringView trimmed(QStringView v) {
  qsizetype begin = 0;
  qsizetype end = v.size();
  while (begin < end && isBlank(v[begin]))
    ++begin;
  while (end > begin && isBlank(v[end - 1]))
    --end;
  return v.mid(begin, end - begin);
}

bool isQuote(QChar c) {
  return c == u'"' || c == u'\'';
}

// Names compare without regard to case, one UTF-16 unit at a time.
char32_t folded(QChar c) {
  const char16_t u = c.unicode();
  // ASCII is folded by hand; any other unit goes through Qt's case folding of that single unit, so
  // a surrogate half is compared as it stands.
  if (u < 0x80) return (u >= u'A' && u <= u'Z') ? u + 32 : u;
  return QChar::toCaseFolded(static_cast<char32_t>(u));
}

size_t foldedHash(QStringView name) {
  // Each folded unit is mixed in by an xor and then a multiply, so "Key" and "KEY" get the same
  // hash, which sameName then confirms.
  size_t hash = 1469598103934665603ull;
  for (const QChar c : name)
    hash = (hash ^ folded(c)) * 1099511628211ull;
  return hash;
}

bool sameName(QStringView a, QStringView b) {
  // Names of different length in UTF-16 units never match, even where folding would make them
  // equal.
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i)
    if (folded(a[i]) != folded(b[i])) return false;
  return true;
}

const QString& lineBreakText(IniDocument::LineBreak lineBreak) {
  // Indexed by the enum's value, so the order here must follow LineBreak: None, LF, CRLF, CR; None
  // adds nothing.
  static const QString texts[]
      = { QString(), QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\r") };
  return texts[static_cast<int>(lineBreak)];
}

// A section header "[name]" (blanks allowed around the name); the last "]" closes it.
std::optional<QStringView> sectionName(QStringView line) {
  const QStringView content = trimmed(line);
  if (content.isEmpty() || content[0] != u'[') return std::nullopt;
  // Example: "[a]b]" gives the name "a]b", and text after the last "]" is ignored.
  const qsizetype close = content.lastIndexOf(u']');
  if (close < 0) return std::nullopt;
  return trimmed(content.mid(1, close - 1));
}

std::optional<QStringView> keyName(QStringView line) {
  const QStringView content = trimmed(line);
  if (content.isEmpty() || content[0] == u';' || content[0] == u'[') return std::nullopt;
  // The first "=" ends the name and is searched in the untrimmed line, so " k = a=b" gives the
  // name "k".
  const qsizetype equals = line.indexOf(u'=');
  if (equals < 0) return std::nullopt;
  return trimmed(line.left(equals));
}

bool needsQuotes(const QString& value) {
  if (value.isEmpty()) return false;
  // A blank at either end would be trimmed on reading, and matching quotes at both ends would be
  // stripped, so both cases get quoted; "'a" needs no quotes because its ends differ.
  if (isBlank(value.front()) || isBlank(value.back())) return true;
  return value.size() >= 2 && isQuote(value.front()) && value.back() == value.front();
}

} // namespace

IniDocument::IniDocument() {
  // Section 0 is the preamble; it is never added to m_sectionsByHash, so findSection never returns
  // it.
  m_sections.emplace_back();
}

IniDocument IniDocument::parse(const QString& text) {
  IniDocument doc;
  doc.m_text = text;
  // Only the first line break found decides m_newLineBreak; a text without any keeps LF.
  bool lineBreakSeen = false;
  const qsizetype size = text.size();
  const QChar* data = text.constData();
  qsizetype start = 0;
  while (start < size) {
    qsizetype end = start;
    while (end < size && data[end] != u'\r' && data[end] != u'\n')
      ++end;
    Line line { start, end - start, false, LineBreak::None };
    qsizetype next = end;
    if (end < size) {
      // Example: "a\r\r\nb" gives "a" ending in CR, an empty line ending in CRLF, then "b" with no
      // break.
      if (data[end] == u'\r' && end + 1 < size && data[end + 1] == u'\n') {
        line.lineBreak = LineBreak::CRLF;
        next = end + 2;
      } else {
        line.lineBreak = data[end] == u'\r' ? LineBreak::CR : LineBreak::LF;
        next = end + 1;
      }
      if (!lineBreakSeen) {
        doc.m_newLineBreak = line.lineBreak;
        lineBreakSeen = true;
      }
    }
    // A header opens a new section even when that name already exists; the hash chain keeps both
    // in file order, so lookups find the first.
    if (const auto name = sectionName(doc.lineText(line))) {
      Section section;
      section.lines.push_back(line);
      doc.addSection(std::move(section), foldedHash(*name));
    } else {
      // Lines before the first header go to the preamble.
      Section& section = doc.m_sections.back();
      section.lines.push_back(line);
      doc.indexKeyLine(section, static_cast<int>(section.lines.size()) - 1);
    }
    start = next;
  }
  return doc;
}

QStringView IniDocument::lineText(const Line& line) const {
  return QStringView(line.added ? m_added : m_text).mid(line.start, line.length);
}

IniDocument::Line IniDocument::appendText(const QString& text, LineBreak lineBreak) {
  // The line starts at the current end of m_added; earlier added lines keep valid offsets because
  // m_added only grows.
  Line line { m_added.size(), text.size(), true, lineBreak };
  m_added += text;
  return line;
}

void IniDocument::addSection(Section section, size_t hash) {
  const int index = static_cast<int>(m_sections.size());
  m_sections.push_back(std::move(section));
  SectionChain& chain = m_sectionsByHash[hash];
  // A new hash starts its chain; otherwise the section is linked after the chain's last, which
  // keeps the chain in file order.
  if (chain.first < 0)
    chain.first = index;
  else
    m_sections[chain.last].nextWithSameHash = index;
  chain.last = index;
}

int IniDocument::findSection(const QString& name) const {
  // The cache compares the name exactly as passed, before trimming; a miss falls through to the
  // hash lookup.
  if (m_lastSection >= 0 && name == m_lastSectionName) return m_lastSection;
  const QStringView wanted = trimmed(name);
  int index = m_sectionsByHash.value(foldedHash(wanted)).first;
  while (index >= 0) {
    const Section& section = m_sections[index];
    // The name is taken again from the header line and compared case-folded, which rules out hash
    // collisions.
    if (sameName(*sectionName(lineText(section.lines[0])), wanted)) {
      m_lastSectionName = name;
      m_lastSection = index;
      return index;
    }
    index = section.nextWithSameHash;
  }
  return -1;
}

void IniDocument::indexKeyLine(Section& section, int lineIndex) {
  const auto name = keyName(lineText(section.lines[lineIndex]));
  // A later duplicate stays in lines, so text() still writes it, but it gets no KeyEntry.
  if (!name || findKeyLine(section, *name) >= 0) return; // the first of equal keys wins
  addKey(section, foldedHash(*name), lineIndex);
}

void IniDocument::addKey(Section& section, size_t hash, int lineIndex) {
  constexpr size_t kIndexFrom = 32;
  section.keys.push_back({ hash, lineIndex });
  // Up to 31 keys, a section is searched by a plain scan; at exactly 32, all its keys are linked
  // at once, and after that each new key on its own.
  if (section.keys.size() < kIndexFrom) return;
  auto link = [&section](int keyIndex) {
    const auto slot = section.keysByHash.constFind(section.keys[keyIndex].hash);
    if (slot == section.keysByHash.constEnd()) {
      section.keysByHash.insert(section.keys[keyIndex].hash, keyIndex);
      return;
    }
    // Equal names are never added twice: only a true hash collision lands here, so the chain
    // stays short.
    int last = *slot;
    while (section.keys[last].nextWithSameHash >= 0)
      last = section.keys[last].nextWithSameHash;
    section.keys[last].nextWithSameHash = keyIndex;
  };
  if (section.keys.size() == kIndexFrom) {
    for (int i = 0; i < static_cast<int>(section.keys.size()); ++i)
      link(i);
  } else {
    link(static_cast<int>(section.keys.size()) - 1);
  }
}

int IniDocument::findKeyLine(const Section& section, QStringView name) const {
  const QStringView wanted = trimmed(name);
  const size_t hash = foldedHash(wanted);
  auto matches = [&](const KeyEntry& key) {
    return key.hash == hash && sameName(*keyName(lineText(section.lines[key.line])), wanted);
  };
  // An empty keysByHash means fewer than 32 keys; the scan checks each entry's hash before
  // comparing names.
  if (section.keysByHash.isEmpty()) {
    for (const KeyEntry& key : section.keys)
      if (matches(key)) return key.line;
    return -1;
  }
  // An unknown hash gives -1, which ends the loop at once.
  for (int i = section.keysByHash.value(hash, -1); i >= 0; i = section.keys[i].nextWithSameHash)
    if (matches(section.keys[i])) return section.keys[i].line;
  return -1;
}

QString IniDocument::text() const {
  qsizetype size = 0;
  for (const Section& section : m_sections)
    for (const Line& line : section.lines)
      size += line.length + 2;
  QString result;
  result.reserve(size);
  for (const Section& section : m_sections)
    for (const Line& line : section.lines) {
      result += lineText(line);
      result += lineBreakText(line.lineBreak);
    }
  return result;
}

bool IniDocument::hasSection(const QString& section) const {
  return findSection(section) >= 0;
}

std::optional<QString> IniDocument::value(const QString& section, const QString& key) const {
  const int sectionIndex = findSection(section);
  if (sectionIndex < 0) return std::nullopt;
  const Section& s = m_sections[sectionIndex];
  const int lineIndex = findKeyLine(s, key);
  if (lineIndex < 0) return std::nullopt;
  const QStringView line = lineText(s.lines[lineIndex]);
  // The value starts after the first "=", so "k=a=b" gives "a=b".
  QStringView value = trimmed(line.mid(line.indexOf(u'=') + 1));
  // Only one pair of equal quote marks is removed; a value written 'x" keeps both marks.
  if (value.size() >= 2 && isQuote(value.front()) && value.back() == value.front())
    value = value.mid(1, value.size() - 2);
  if (value.size() > kMaxValueLength) {
    qsizetype length = kMaxValueLength;
    // Example: 2048 units with a high surrogate at position 2046 are cut to 2046 units, not 2047.
    if (value[length - 1].isHighSurrogate()) --length; // never keep half a character
    value = value.left(length);
  }
  return value.toString();
}

IniDocument::Line* IniDocument::lastLine() {
  // Every section but the preamble holds its header, so only an empty preamble is skipped; nullptr
  // means the text has no lines.
  for (auto it = m_sections.rbegin(); it != m_sections.rend(); ++it)
    if (!it->lines.empty()) return &it->lines.back();
  return nullptr;
}

void IniDocument::setValue(const QString& section, const QString& key, const QString& value) {
  QString stored = value;
  // CR and LF are replaced separately, so a CRLF becomes two spaces.
  stored.replace(u'\r', u' ').replace(u'\n', u' ');
  if (needsQuotes(stored)) stored = u'"' + stored + u'"';

  const int sectionIndex = findSection(section);
  if (sectionIndex < 0) {
    // The text's last line may end without a break; it gets one first, or the new header would
    // join that line.
    if (Line* last = lastLine(); last && last->lineBreak == LineBreak::None)
      last->lineBreak = m_newLineBreak;
    Section added;
    added.lines.push_back(appendText(u'[' + section + u']', m_newLineBreak));
    added.lines.push_back(appendText(key + u'=' + stored, m_newLineBreak));
    addKey(added, foldedHash(trimmed(key)), 1);
    addSection(std::move(added), foldedHash(trimmed(section)));
    return;
  }

  Section& s = m_sections[sectionIndex];
  const int lineIndex = findKeyLine(s, key);
  if (lineIndex >= 0) {
    Line& line = s.lines[lineIndex];
    // Copied first: the line may live in m_added, which the append below may move.
    const QString name = keyName(lineText(line))->toString();
    // The key keeps its name as written and its own line break; the old text stays unused in its
    // buffer, and the KeyEntry still points to the same line index.
    line = appendText(name + u'=' + stored, line.lineBreak);
    return;
  }
  // After the section's last non-blank line, so that blank lines keep separating sections.
  // Blank lines hold no key, so no indexed line moves.
  int at = static_cast<int>(s.lines.size());
  // at stops at 1, so the header is never passed: a section of only blank lines gets the key right
  // after its header.
  while (at > 1 && trimmed(lineText(s.lines[at - 1])).isEmpty())
    --at;
  if (s.lines[at - 1].lineBreak == LineBreak::None) s.lines[at - 1].lineBreak = m_newLineBreak;
  s.lines.insert(s.lines.begin() + at, appendText(key + u'=' + stored, m_newLineBreak));
  addKey(s, foldedHash(trimmed(key)), at);
}

std::optional<int> parseProfileInteger(const QString& text) {
  QStringView s(text);
  bool negative = false;
  // The sign comes before any prefix, so "-$10" gives -16, while "$-10" is no integer.
  if (!s.isEmpty() && (s[0] == u'-' || s[0] == u'+')) {
    negative = s[0] == u'-';
    s = s.mid(1);
  }
  int base = 10;
  if (s.startsWith(u'$')) {
    base = 16;
    s = s.mid(1);
  } else if (s.startsWith(u"0x") || s.startsWith(u"0X")) {
    base = 16;
    s = s.mid(2);
  }
  // The empty text, or a sign or prefix without digits, is no integer.
  if (s.isEmpty()) return std::nullopt;
  // Hexadecimal covers all 32 bits ("$FFFFFFFF" is -1, as in Delphi); decimal must fit.
  const quint64 limit = base == 16 ? 0xFFFFFFFFull : (negative ? 2147483648ull : 2147483647ull);
  quint64 accumulated = 0;
  for (const QChar c : s) {
    // Letters a to f give 10 to 15 and are rejected in base 10 by the check below; any other
    // character gives 99 and is rejected in both bases.
    const int digit = (c >= u'0' && c <= u'9') ? c.unicode() - u'0'
        : (c >= u'a' && c <= u'f')             ? c.unicode() - u'a' + 10
        : (c >= u'A' && c <= u'F')             ? c.unicode() - u'A' + 10
                                               : 99;
    if (digit >= base) return std::nullopt;
    accumulated = accumulated * base + digit;
    // Checked after each digit, so the value never exceeds 16 times the limit plus 15 and cannot
    // overflow 64 bits.
    if (accumulated > limit) return std::nullopt;
  }
  const auto bits = static_cast<quint32>(accumulated);
  // Negation is done on unsigned 32 bits: "-2147483648" keeps the bits 0x80000000, the lowest int,
  // and "-$FFFFFFFF" gives 1.
  return static_cast<int>(negative ? 0u - bits : bits);
}

} // namespace ini
