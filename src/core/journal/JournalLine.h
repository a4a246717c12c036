#pragma once
// One line of the as-run log: a sound that played on the main output, from its fire to its
// end, and how it is written in the day's CSV file.
//
// The file is meant for spreadsheets, French-locale ones first (LibreOffice, and the Windows
// spreadsheet the log is often sent to): UTF-8 with a byte order mark (without it the Windows
// spreadsheet reads the bytes as Windows-1252 and breaks every accent), ";" between fields (the
// list separator of a French locale; a "," would split nothing there), a decimal comma in the
// numbers, CRLF line ends, and a field quoted when it holds a ";", a quote or a line end. A
// text that a spreadsheet would take for a formula ("=", "+", "@") is written after an
// apostrophe, so that a card's name never runs as one.
#include "journal/FireOrigin.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

enum class PlayEnd { Ended, CutByNext, Stopped };

struct JournalLine {
  QDateTime started; // local time, to the millisecond
  int position = 0; // 1-based on the wall
  QString name;
  QString storedFile; // as the card file holds it
  QString resolvedFile; // the file that played
  FireOrigin origin;
  PlayEnd end = PlayEnd::Ended;
  double seconds = 0; // played
  float gain = 1.0f; // the factor the sound played at (loudness levelling), 1: as it is

  QStringList fields() const;
};

namespace journalcsv {

// The bytes a new day's file starts with: the byte order mark and the header line.
QByteArray fileStart();
// One line, CRLF included.
QByteArray record(const JournalLine& line);
// The rows of a file as fields, the header line included (the log's dialog).
QList<QStringList> parse(const QByteArray& bytes);
// "2026-12-13.csv": the file of the day a sound started.
QString fileNameOf(const QDate& day);

} // namespace journalcsv
