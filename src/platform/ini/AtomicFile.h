#pragma once
// Replacing a file's content so that a crash, a full disk or a kill in the middle never leaves
// a truncated or mixed file: the new content goes to a temporary file in the same folder, is
// flushed to disk, and is renamed over the old file, which keeps its permissions. Temporary
// files left by a save that was killed midway are removed at the next save of the same file;
// their names (".Cards.dat.jinglerack-" and six letters or digits) are ours alone, so that a
// user's own ".Cards.dat.backup" beside the file is never taken for one.
//
// A writable file in a folder we may not create files in (a shared show folder owned by
// someone else) cannot be replaced that way: its old content is first copied into the user's
// cache folder, then the file is written in place and read back. When that fails, the old
// content is put back where possible, and the copy stays for the operator.
#include <QByteArray>
#include <QString>
#include <stdexcept>

namespace ini {

class WriteError : public std::runtime_error {
 public:
  WriteError(const QString& path, const QString& reason, const QString& backupPath = QString());
  const QString& path() const { return m_path; }
  const QString& reason() const { return m_reason; }
  // The copy of the old content kept in the cache folder by a failed write in place; empty
  // when the old file was never touched.
  const QString& backupPath() const { return m_backupPath; }

 private:
  QString m_path;
  QString m_reason;
  QString m_backupPath;
};

// Throws WriteError when the file cannot be written (read-only file, missing folder, a folder
// of that name, no rights, disk full); the old file is then left byte for byte as it was.
void writeFileAtomically(const QString& path, const QByteArray& content);

// Where the copy of a file written in place goes: one copy per file path, in the user's cache
// folder ($XDG_CACHE_HOME/jinglerack/backup/).
QString inPlaceBackupPath(const QString& path);

// A write beyond the file-size limit (ulimit -f) raises SIGXFSZ, which ends the process by
// default: ignored, the write fails with EFBIG and is reported like a full disk. Called once at
// program start.
void ignoreFileSizeSignal();

} // namespace ini
