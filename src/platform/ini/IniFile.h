#pragma once
// One INI file: read once when constructed, changed in memory, written once by UpdateFile.
// The reading and writing rules are those of IniDocument; the file keeps its encoding and
// line breaks (TextEncoding) and is replaced safely (AtomicFile).
#include "ini/AtomicFile.h"
#include "ini/IniDocument.h"
#include "ini/TextEncoding.h"

#include <QString>

namespace ini {

// INI files of a real show are a few megabytes; far more is damage, not cards.
constexpr qint64 kMaxIniFileBytes = 64LL * 1024 * 1024;

class IniFile {
 public:
  // A missing file reads as empty; UpdateFile then creates it (UTF-8). A file that cannot be
  // read (no rights, a folder, a FIFO or device, over kMaxIniFileBytes, an I/O error) reads as
  // empty too, is unreadable() and is never written.
  explicit IniFile(QString path);

  const QString& FileName() const { return m_path; }
  bool exists() const { return m_exists; }
  bool unreadable() const { return m_unreadable; }
  const QString& readError() const { return m_readError; }
  TextEncoding encoding() const { return m_encoding; }

  // A text key present with an empty value gives the empty text, not the default.
  QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
  // An empty value or a value that is no integer gives the default.
  int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
  // Read as an integer: 0 is false, any other integer true, anything else the default.
  bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;
  bool SectionExists(const QString& section) const;

  void WriteString(const QString& section, const QString& key, const QString& value);
  void WriteInteger(const QString& section, const QString& key, int value);
  void WriteBool(const QString& section, const QString& key, bool value); // "1" or "0"

  // The characters of the content that the file's encoding cannot hold (Windows-1252 only).
  QStringList unencodableText() const;

  // Writes the whole content; throws WriteError and leaves the old file as it was on failure.
  // An existing file that could not be read is never written: its content would be lost.
  // Characters the file's encoding cannot hold are dealt with as `unencodable` says.
  void UpdateFile(Unencodable unencodable = Unencodable::Utf8);

 private:
  QString m_path;
  bool m_exists = false;
  bool m_unreadable = false;
  QString m_readError;
  TextEncoding m_encoding = TextEncoding::Utf8;
  IniDocument m_document;
};

} // namespace ini
