#pragma once

#include <QFile>
#include <QString>
#include <sys/stat.h>

// What tells a file apart from another one put in its place under the same name. Size and
// modification time alone do not: `cp -p`, `rsync -t` and `touch -r` give a new take the old
// one's date, and a take of the same length has the same size. Replacing a file either makes a
// new inode (rsync, a save by rename) or writes into the old one, which moves its status change
// time; no program can set that time back.
struct FileIdentity {
  qint64 size = -1; // -1: not a regular file
  qint64 modified = -1; // ms since the epoch
  quint64 inode = 0;
  qint64 changed = -1; // status change time, ns since the epoch

  static FileIdentity of(const QString& fileName) {
    struct stat info { };
    if (::stat(QFile::encodeName(fileName).constData(), &info) != 0 || !S_ISREG(info.st_mode))
      return {};
    return { qint64(info.st_size),
      qint64(info.st_mtim.tv_sec) * 1000 + qint64(info.st_mtim.tv_nsec) / 1000000,
      quint64(info.st_ino),
      qint64(info.st_ctim.tv_sec) * 1000000000 + qint64(info.st_ctim.tv_nsec) };
  }
  bool exists() const { return size >= 0; }
  bool operator==(const FileIdentity& other) const {
    return size == other.size && modified == other.modified && inode == other.inode
        && changed == other.changed;
  }
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};
