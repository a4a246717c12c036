#pragma once
// Replacing a file's content so that a crash, a full disk or a kill in the middle never leaves
// a truncated or mixed file: the new content goes to a temporary file in the same folder, is
// flushed to disk, and is renamed over the old file, which keeps its permissions.
#include <QByteArray>
#include <QString>
#include <stdexcept>

namespace ini {

class WriteError : public std::runtime_error {
 public:
  WriteError(const QString& path, const QString& reason);
  const QString& path() const { return m_path; }
  const QString& reason() const { return m_reason; }

 private:
  QString m_path;
  QString m_reason;
};

// Throws WriteError when the file cannot be written (read-only file, missing folder, a folder
// of that name, no rights, disk full); the old file is then left byte for byte as it was.
void writeFileAtomically(const QString& path, const QByteArray& content);

} // namespace ini
