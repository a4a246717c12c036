#include "platform/ini/IniDocument.h"

namespace ini {
namespace {

// The blanks the profile functions drop around names and values; Ctrl+Z is the end-of-file mark
// of old DOS editors and counts as blank too.
bool isBlank(QChar c) {
  const char16_t u = c.unicode();
  return u == u' ' || u == u'\t' || u == u'\v' || u == u'\f' || u == 0x1A;
}

QStringView trimmed(QStringView v) {
  qsizetype begin = 0;
  qsizetype end = v.size();
  while (begin < end && isBlank(v[begin])) ++begin;
  while (end > begin && isBlank(v[end - 1])) --end;
  return v.mid(begin, end - begin);
}

bool isQuote(QChar c) { return c == u'"' || c == u'\''; }

const QString& lineBreakText(IniDocument::LineBreak lineBreak) {
  static const QString texts[] = {QString(), QStringLiteral("\n"), QStringLiteral("\r\n"),
                                  QStringLiteral("\r")};
  return texts[static_cast<int>(lineBreak)];
}

// A section header "[name]" (blanks allowed around the name); the last "]" closes it.
std::optional<QStringView> sectionName(QStringView line) {
  const QStringView content = trimmed(line);
  if (content.isEmpty() || content[0] != u'[') return std::nullopt;
  const qsizetype close = content.lastIndexOf(u']');
  if (close < 0) return std::nullopt;
  return trimmed(content.mid(1, close - 1));
}

std::optional<QStringView> keyName(QStringView line) {
  const QStringView content = trimmed(line);
  if (content.isEmpty() || content[0] == u';' || content[0] == u'[') return std::nullopt;
  const qsizetype equals = line.indexOf(u'=');
  if (equals < 0) return std::nullopt;
  return trimmed(line.left(equals));
}

bool needsQuotes(const QString& value) {
  if (value.isEmpty()) return false;
  if (isBlank(value.front()) || isBlank(value.back())) return true;
  return value.size() >= 2 && isQuote(value.front()) && value.back() == value.front();
}

}  // namespace

IniDocument::IniDocument() { m_sections.emplace_back(); }

IniDocument IniDocument::parse(const QString& text) {
  IniDocument doc;
  bool lineBreakSeen = false;
  const qsizetype size = text.size();
  const QChar* data = text.constData();
  qsizetype start = 0;
  while (start < size) {
    qsizetype end = start;
    while (end < size && data[end] != u'\r' && data[end] != u'\n') ++end;
    LineBreak lineBreak = LineBreak::None;
    qsizetype next = end;
    if (end < size) {
      if (data[end] == u'\r' && end + 1 < size && data[end + 1] == u'\n') {
        lineBreak = LineBreak::CRLF;
        next = end + 2;
      } else {
        lineBreak = data[end] == u'\r' ? LineBreak::CR : LineBreak::LF;
        next = end + 1;
      }
      if (!lineBreakSeen) {
        doc.m_newLineBreak = lineBreak;
        lineBreakSeen = true;
      }
    }
    Line line{text.mid(start, end - start), lineBreak};
    if (const auto name = sectionName(line.text)) {
      Section section;
      section.lines.push_back(std::move(line));
      const QString folded = fold(name->toString());
      if (!doc.m_sectionIndex.contains(folded))
        doc.m_sectionIndex.insert(folded, static_cast<int>(doc.m_sections.size()));
      doc.m_sections.push_back(std::move(section));
    } else {
      Section& section = doc.m_sections.back();
      section.lines.push_back(std::move(line));
      doc.indexKeyLine(section, static_cast<int>(section.lines.size()) - 1);
    }
    start = next;
  }
  return doc;
}

void IniDocument::indexKeyLine(Section& section, int lineIndex) {
  if (const auto name = keyName(section.lines[lineIndex].text)) {
    const QString key = fold(name->toString());
    if (!section.keyLines.contains(key)) section.keyLines.insert(key, lineIndex);
  }
}

QString IniDocument::text() const {
  qsizetype size = 0;
  for (const Section& section : m_sections)
    for (const Line& line : section.lines) size += line.text.size() + 2;
  QString result;
  result.reserve(size);
  for (const Section& section : m_sections)
    for (const Line& line : section.lines) {
      result += line.text;
      result += lineBreakText(line.lineBreak);
    }
  return result;
}

bool IniDocument::hasSection(const QString& section) const {
  return m_sectionIndex.contains(fold(section));
}

std::optional<QString> IniDocument::value(const QString& section, const QString& key) const {
  const auto sectionIt = m_sectionIndex.constFind(fold(section));
  if (sectionIt == m_sectionIndex.constEnd()) return std::nullopt;
  const Section& s = m_sections[*sectionIt];
  const auto keyIt = s.keyLines.constFind(fold(key));
  if (keyIt == s.keyLines.constEnd()) return std::nullopt;
  const QString& line = s.lines[*keyIt].text;
  QStringView value = trimmed(QStringView(line).mid(line.indexOf(u'=') + 1));
  if (value.size() >= 2 && isQuote(value.front()) && value.back() == value.front())
    value = value.mid(1, value.size() - 2);
  if (value.size() > kMaxValueLength) {
    qsizetype length = kMaxValueLength;
    if (value[length - 1].isHighSurrogate()) --length;  // never keep half a character
    value = value.left(length);
  }
  return value.toString();
}

IniDocument::Line* IniDocument::lastLine() {
  for (auto it = m_sections.rbegin(); it != m_sections.rend(); ++it)
    if (!it->lines.empty()) return &it->lines.back();
  return nullptr;
}

void IniDocument::setValue(const QString& section, const QString& key, const QString& value) {
  QString stored = value;
  stored.replace(u'\r', u' ').replace(u'\n', u' ');
  if (needsQuotes(stored)) stored = u'"' + stored + u'"';

  const QString sectionKey = fold(section);
  const auto sectionIt = m_sectionIndex.constFind(sectionKey);
  if (sectionIt == m_sectionIndex.constEnd()) {
    if (Line* last = lastLine(); last && last->lineBreak == LineBreak::None)
      last->lineBreak = m_newLineBreak;
    Section added;
    added.lines.push_back({u'[' + section + u']', m_newLineBreak});
    added.lines.push_back({key + u'=' + stored, m_newLineBreak});
    added.keyLines.insert(fold(key), 1);
    m_sectionIndex.insert(sectionKey, static_cast<int>(m_sections.size()));
    m_sections.push_back(std::move(added));
    return;
  }

  Section& s = m_sections[*sectionIt];
  const QString folded = fold(key);
  if (const auto keyIt = s.keyLines.constFind(folded); keyIt != s.keyLines.constEnd()) {
    Line& line = s.lines[*keyIt];
    const QString name = trimmed(QStringView(line.text).left(line.text.indexOf(u'='))).toString();
    line.text = name + u'=' + stored;
    return;
  }
  // After the section's last non-blank line, so that blank lines keep separating sections.
  // Blank lines hold no key, so no indexed line moves.
  int at = static_cast<int>(s.lines.size());
  while (at > 1 && trimmed(s.lines[at - 1].text).isEmpty()) --at;
  if (s.lines[at - 1].lineBreak == LineBreak::None) s.lines[at - 1].lineBreak = m_newLineBreak;
  s.lines.insert(s.lines.begin() + at, Line{key + u'=' + stored, m_newLineBreak});
  s.keyLines.insert(folded, at);
}

std::optional<int> parseProfileInteger(const QString& text) {
  QStringView s(text);
  bool negative = false;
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
  if (s.isEmpty()) return std::nullopt;
  // Hexadecimal covers all 32 bits ("$FFFFFFFF" is -1, as in Delphi); decimal must fit.
  const quint64 limit = base == 16 ? 0xFFFFFFFFull : (negative ? 2147483648ull : 2147483647ull);
  quint64 accumulated = 0;
  for (const QChar c : s) {
    const int digit = (c >= u'0' && c <= u'9')   ? c.unicode() - u'0'
                      : (c >= u'a' && c <= u'f') ? c.unicode() - u'a' + 10
                      : (c >= u'A' && c <= u'F') ? c.unicode() - u'A' + 10
                                                 : 99;
    if (digit >= base) return std::nullopt;
    accumulated = accumulated * base + digit;
    if (accumulated > limit) return std::nullopt;
  }
  const auto bits = static_cast<quint32>(accumulated);
  return static_cast<int>(negative ? 0u - bits : bits);
}

}  // namespace ini
