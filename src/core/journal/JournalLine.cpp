/*
 * Turns a journal line into one CSV record and reads such files back. fields() formats the line
 * into ten texts. csvLine escapes each of them with csvField, joins them with ";" and ends the
 * line with CRLF. fileStart puts the byte order mark and the header line before the first record.
 * parse drops the mark, undoes the quoting and keeps only complete lines.
 */
#include "journal/JournalLine.h"

#include "base/uRes.h"

#include <cmath>

namespace {

constexpr char kSeparator = ';';
const QByteArray kByteOrderMark = QByteArrayLiteral("\xEF\xBB\xBF");

QString endText(PlayEnd end) {
  switch (end) {
  case PlayEnd::Ended:
    return uRes::kEndedByItself;
  case PlayEnd::CutByNext:
    return uRes::kEndedCutByNext;
  case PlayEnd::Stopped:
    return uRes::kEndedStopped;
  }
  return {};
}

QString decimal(double value, int decimals) {
  // Gives the decimal comma: 2.5 seconds with 3 decimals is written "2,500".
  return QString::number(value, 'f', decimals).replace(QLatin1Char('.'), QLatin1Char(','));
}

// The apostrophe goes in before the quoting test, so a name "=A;B" becomes '=A;B and is then
// written between quotes because it holds the separator.
QByteArray csvField(QString text) {
  if (!text.isEmpty()
      && (text.front() == QLatin1Char('=') || text.front() == QLatin1Char('+')
          || text.front() == QLatin1Char('@')))
    text.prepend(QLatin1Char('\''));
  QByteArray bytes = text.toUtf8();
  if (bytes.contains(kSeparator) || bytes.contains('"') || bytes.contains('\n')
      || bytes.contains('\r')) {
    bytes.replace("\"", "\"\"");
    bytes = '"' + bytes + '"';
  }
  return bytes;
}

QByteArray csvLine(const QStringList& fields) {
  QByteArray line;
  for (qsizetype i = 0; i < fields.size(); ++i) {
    if (i > 0) line += kSeparator;
    line += csvField(fields[i]);
  }
  return line + "\r\n";
}

} // namespace

QStringList JournalLine::fields() const {
  // A gain below any audible level (or none) reads as the lowest a float gives, not "-inf".
  const double gainDb = 20.0 * std::log10(std::max(double(gain), 1e-10));
  return { started.toString(QStringLiteral("yyyy-MM-dd")),
    started.toString(QStringLiteral("HH:mm:ss.zzz")), QString::number(position), name, storedFile,
    resolvedFile, origin.text(), endText(end), decimal(seconds, 3),
    decimal(std::abs(gainDb) < 0.005 ? 0.0 : gainDb, 2) };
}

namespace journalcsv {

QByteArray fileStart() {
  return kByteOrderMark + csvLine(uRes::kJournalColumns);
}

QByteArray record(const JournalLine& line) {
  return csvLine(line.fields());
}

QString fileNameOf(const QDate& day) {
  return day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".csv");
}

QList<QStringList> parse(const QByteArray& bytes) {
  const QString text = QString::fromUtf8(bytes.startsWith(kByteOrderMark) ? bytes.mid(3) : bytes);
  QList<QStringList> rows;
  QStringList row;
  QString field;
  bool quoted = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one literal quote, and both characters are
      // consumed.
      if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
        field += c;
        ++i;
      } else if (c == QLatin1Char('"')) {
        quoted = false;
      } else {
        field += c;
      }
      continue;
    }
    // A quote outside a quoted run opens one, even in the middle of a field. The quote characters
    // never reach the field.
    if (c == QLatin1Char('"')) {
      quoted = true;
    } else if (c == QLatin1Char(kSeparator)) {
      row.push_back(field);
      field.clear();
    } else if (c == QLatin1Char('\n')) {
      row.push_back(field);
      rows.push_back(row);
      row.clear();
      field.clear();
    } else if (c != QLatin1Char('\r')) {
      field += c;
    }
  }
  // A last line without its end is one a writer never finished: left out.
  return rows;
}

} // namespace journalcsv
