#pragma once
// Appending one finished line to a day's file of the as-run log. Called on the log's writer
// thread only: a disk that is slow, full or gone never holds the window or a fire.
#include <QByteArray>
#include <QDate>
#include <QString>

namespace journalfile {

// Appends the record to the day's file in the folder (created with its parents when missing;
// a new file starts with journalcsv::fileStart()). The record goes in one write and is on the
// disk (fdatasync) when this returns; when the disk takes only part of it, the file is cut back
// to where it was, so that every line in it is whole. Returns the reason it could not be
// written, empty when it was.
QString append(const QString& folder, const QDate& day, const QByteArray& record);

} // namespace journalfile
