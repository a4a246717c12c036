#include "cards/CardFilePaths.h"

#include <QFileInfo>

namespace cardpaths {

QStringList parseSearchFolders(const QString& text) {
  QStringList folders;
  for (const QString& part : text.split(QLatin1Char(';'))) {
    const QString folder = part.trimmed();
    if (!folder.isEmpty()) folders << folder;
  }
  return folders;
}

void CardFilePaths::setCardFile(const QString& cardFileName) {
  m_cardFileFolder = cardFileName.isEmpty() ? QString() : QFileInfo(cardFileName).absolutePath();
}

void CardFilePaths::resolveAll(const QStringList& stored) {
  m_known.clear();
  PathResolver pass = resolver();
  for (const QString& path : stored)
    if (!m_known.contains(path)) m_known.insert(path, pass.resolve(path));
}

const ResolvedPath& CardFilePaths::resolve(const QString& stored) {
  auto it = m_known.find(stored);
  if (it == m_known.end()) it = m_known.insert(stored, resolver().resolve(stored));
  return *it;
}

const ResolvedPath* CardFilePaths::known(const QString& stored) const {
  const auto it = m_known.constFind(stored);
  return it == m_known.constEnd() ? nullptr : &*it;
}

QString CardFilePaths::fileToOpen(const QString& stored) const {
  const ResolvedPath* answer = known(stored);
  return answer && answer->found() ? answer->file : stored;
}

bool CardFilePaths::isMissing(const QString& stored) const {
  const ResolvedPath* answer = known(stored);
  return answer && answer->missing();
}

bool CardFilePaths::retryMissing() {
  bool found = false;
  PathResolver pass = resolver();
  for (ResolvedPath& answer : m_known)
    if (answer.missing()) {
      answer = pass.resolve(answer.stored);
      found = found || answer.found();
    }
  return found;
}

bool CardFilePaths::retryMissing(const QString& stored) {
  const auto it = m_known.find(stored);
  if (it == m_known.end() || !it->missing()) return false;
  *it = resolver().resolve(stored);
  return it->found();
}

QStringList CardFilePaths::missingPaths() const {
  QStringList paths;
  for (const ResolvedPath& answer : m_known)
    if (answer.missing()) paths << answer.stored;
  return paths;
}

} // namespace cardpaths
