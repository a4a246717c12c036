#pragma once

#include <QDateTime>
#include <QFileInfo>
#include <QString>

// A file's size and modification time, to tell whether it is still the file something was
// decoded from. -1 when it is not a regular file.
struct FileStamp {
  qint64 size = -1;
  qint64 modified = -1; // ms since the epoch

  static FileStamp of(const QString& fileName) {
    const QFileInfo info(fileName);
    if (!info.isFile()) return {};
    return { info.size(), info.lastModified().toMSecsSinceEpoch() };
  }
  bool operator==(const FileStamp& other) const {
    return size == other.size && modified == other.modified;
  }
  bool operator!=(const FileStamp& other) const { return !(*this == other); }
};
