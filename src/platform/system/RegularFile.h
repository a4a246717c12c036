#pragma once
// Reading a whole file that the program takes as data (settings, card files, pictures). Only a
// regular file of sane size is read: a FIFO would block start-up before any window, a link to
// /dev/zero or a runaway file would eat the memory. Both are refused like a file that cannot be
// read. Names go to the system as bytes (FileNames.h), so a name that is not UTF-8 still opens.
#include <QByteArray>
#include <QString>

namespace os {

struct FileBytes {
  enum class Status { Read, Missing, Refused };
  Status status = Status::Missing;
  QByteArray bytes;
  QString reason; // why it was refused: no rights, a folder, not a regular file, too large…
};

// Missing means nothing at that path (a dangling link included). Never blocks on a FIFO or a
// device; reads at most maxBytes and refuses a file that turns out longer.
FileBytes readRegularFile(const QString& path, qint64 maxBytes);

// Opens a regular file for reading without blocking; -1 with errno set otherwise (EISDIR for a
// folder, EINVAL for anything else that is not a regular file, EFBIG beyond maxBytes).
int openRegularFile(const QString& path, qint64 maxBytes);

// What is at a path, links followed, without opening it.
enum class FileKind { Missing, Regular, Folder, Other };
FileKind fileKind(const QString& path);
bool isReadable(const QString& path);

} // namespace os
