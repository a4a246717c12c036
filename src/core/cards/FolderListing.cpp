#include "cards/FolderListing.h"

#include "ini/TextEncoding.h"
#include "system/FileNames.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cardpaths {

QString caseKey(const QString& name) {
  return name.toCaseFolded();
}

QString foldKey(const QString& name) {
  return name.normalized(QString::NormalizationForm_C)
      .toCaseFolded()
      .normalized(QString::NormalizationForm_C);
}

QString windowsReading(const QByteArray& raw) {
  // The card files' own rule: UTF-8 when it is valid, else Windows-1252.
  const ini::DecodedText decoded = ini::decodeText(raw);
  return decoded.encoding == ini::TextEncoding::Windows1252 ? decoded.text : QString();
}

EntryKind entryKind(const QString& path) {
  struct stat info { };
  const QByteArray name = os::fileNameBytes(path);
  if (path.isEmpty() || ::stat(name.constData(), &info) != 0) return EntryKind::Other;
  // A file the program may not read plays nothing: it is as missing as a deleted one.
  if (S_ISREG(info.st_mode))
    return ::access(name.constData(), R_OK) == 0 ? EntryKind::File : EntryKind::Other;
  if (S_ISDIR(info.st_mode)) return EntryKind::Folder;
  return EntryKind::Other;
}

FolderListing::FolderListing(const QString& folder) {
  // O_NONBLOCK semantics are not needed: opendir refuses anything that is not a folder.
  DIR* dir = ::opendir(os::fileNameBytes(folder).constData());
  if (!dir) return;
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (++count > kMaxNames) break;
    const QByteArray raw(entry->d_name);
    if (raw == "." || raw == "..") continue;
    // A name that is not UTF-8 keeps its bytes: a Latin-1 card file names it in the same bytes.
    const QString name = os::fileNameFromBytes(raw);
    m_byCase[caseKey(name)] << name;
    m_byFold[foldKey(name)] << name;
    // Written by an older system in Latin-1 or Windows-1252: a card file of that system names
    // it in the same encoding, which reads as those letters.
    const QString windows = windowsReading(raw);
    if (!windows.isEmpty() && windows != name) {
      m_byCase[caseKey(windows)] << name;
      m_byFold[foldKey(windows)] << name;
    }
  }
  ::closedir(dir);
}

QStringList FolderListing::looseMatches(const QString& name) const {
  QStringList found = m_byCase.value(caseKey(name));
  found.removeAll(name);
  if (found.isEmpty()) {
    found = m_byFold.value(foldKey(name));
    found.removeAll(name);
  }
  found.sort();
  return found;
}

} // namespace cardpaths
