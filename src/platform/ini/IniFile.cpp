/*
 * Ties one file path to an IniDocument: the constructor reads and decodes the file once, the Read
 * and Write methods only query or change the document in memory, and UpdateFile encodes the whole
 * document and replaces the file. A file refused on reading keeps an empty document, and every
 * UpdateFile on it throws.
 */
#include "ini/IniFile.h"

#include "system/RegularFile.h"

namespace ini {

IniFile::IniFile(QString path) : m_path(std::move(path)) {
  const os::FileBytes file = os::readRegularFile(m_path, kMaxIniFileBytes);
  // A refused file still counts as existing; only a missing one does not.
  m_exists = file.status != os::FileBytes::Status::Missing;
  if (file.status == os::FileBytes::Status::Refused) {
    m_unreadable = true;
    // The document stays empty, so every read returns its default.
    m_readError = file.reason;
    return;
  }
  if (!m_exists) return;
  DecodedText decoded = decodeText(file.bytes);
  m_encoding = decoded.encoding;
  m_document = IniDocument::parse(decoded.text);
}

QString IniFile::ReadString(
    const QString& section, const QString& key, const QString& defaultValue) const {
  return m_document.value(section, key).value_or(defaultValue);
}

int IniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
  const auto text = m_document.value(section, key);
  if (!text) return defaultValue;
  // A value that is present but is no integer also gives the default.
  return parseProfileInteger(*text).value_or(defaultValue);
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
  // The default goes in as 1 or 0, so a missing or non-integer value gives it back unchanged.
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool IniFile::SectionExists(const QString& section) const {
  return m_document.hasSection(section);
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  m_document.setValue(section, key, value);
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value) {
  m_document.setValue(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value) {
  m_document.setValue(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList IniFile::unencodableText() const {
  return unencodableCharacters(m_document.text(), m_encoding);
}

void IniFile::UpdateFile(Unencodable unencodable) {
  if (m_unreadable) {
    throw WriteError(m_path, m_readError);
  }
  // encodeText may switch a Windows-1252 file to UTF-8; the change goes into a copy and is stored
  // only after the write succeeds, so a failed write leaves m_encoding as it was.
  TextEncoding encoding = m_encoding;
  const QByteArray bytes = encodeText(m_document.text(), encoding, unencodable);
  writeFileAtomically(m_path, bytes);
  m_encoding = encoding;
  m_exists = true;
}

} // namespace ini
