#include "cards/FolderListing.h"

#include <QFile>
#include <dirent.h>
#include <sys/stat.h>

namespace cardpaths {

QString caseKey(const QString& name) {
  return name.toCaseFolded();
}

QString foldKey(const QString& name) {
  return name.normalized(QString::NormalizationForm_C)
      .toCaseFolded()
      .normalized(QString::NormalizationForm_C);
}

EntryKind entryKind(const QString& path) {
  struct stat info { };
  if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
    return EntryKind::Other;
  if (S_ISREG(info.st_mode)) return EntryKind::File;
  if (S_ISDIR(info.st_mode)) return EntryKind::Folder;
  return EntryKind::Other;
}

FolderListing::FolderListing(const QString& folder) {
  // O_NONBLOCK semantics are not needed: opendir refuses anything that is not a folder.
  DIR* dir = ::opendir(QFile::encodeName(folder).constData());
  if (!dir) return;
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (++count > kMaxNames) break;
    const QByteArray raw(entry->d_name);
    if (raw == "." || raw == "..") continue;
    const QString name = QFile::decodeName(raw);
    if (QFile::encodeName(name) != raw) continue; // not UTF-8: no card can name it
    m_byCase[caseKey(name)] << name;
    m_byFold[foldKey(name)] << name;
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
