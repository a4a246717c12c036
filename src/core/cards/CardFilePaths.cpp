/*
 * Keeps one resolved answer per stored path text, for the card file's folder and the search
 * folders. Answers arrive in three ways: all at once from a pass (resolveAll, setAnswers), or one
 * at a time through resolve. The query methods only read what is kept. setCardFile and
 * setSearchFolders shape every later resolution.
 */
#include "cards/CardFilePaths.h"

#include <QFileInfo>

namespace cardpaths {

QStringList parseSearchFolders(const QString& text) {
  QStringList folders;
  // "a; ;b" gives "a" and "b": the blank middle part is trimmed to empty and dropped.
  for (const QString& part : text.split(QLatin1Char(';'))) {
    const QString folder = part.trimmed();
    if (!folder.isEmpty()) folders << folder;
  }
  return folders;
}

void CardFilePaths::setCardFile(const QString& cardFileName) {
  m_cardFileFolder = cardFileName.isEmpty() ? QString() : QFileInfo(cardFileName).absolutePath();
}

PathPassRequest CardFilePaths::passRequest(const QStringList& stored) const {
  QStringList distinct = stored;
  // A sound named on many cards is resolved once.
  distinct.removeDuplicates();
  return { m_cardFileFolder, m_searchFolders, distinct };
}

QStringList CardFilePaths::resolveAll(const QStringList& stored) {
  PathPassResult result = runPathPass(passRequest(stored), m_deadline);
  // Answers kept from earlier are dropped, not merged.
  m_known = std::move(result.answers);
  return result.silentFolders;
}

bool CardFilePaths::setAnswers(const QHash<QString, ResolvedPath>& answers) {
  // A different count already means a change. Otherwise each key is compared by file and how,
  // stopping at the first difference.
  bool changed = answers.size() != m_known.size();
  for (auto it = answers.cbegin(); !changed && it != answers.cend(); ++it) {
    const ResolvedPath* before = known(it.key());
    changed = !before || before->file != it->file || before->how != it->how;
  }
  m_known = answers;
  return changed;
}

const ResolvedPath& CardFilePaths::resolve(const QString& stored) {
  auto it = m_known.find(stored);
  // A miss builds a resolver and looks at the disk on the calling thread.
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
  // An unknown path is not reported as missing.
  return answer && answer->missing();
}

QStringList CardFilePaths::missingPaths() const {
  QStringList paths;
  for (const ResolvedPath& answer : m_known)
    if (answer.missing()) paths << answer.stored;
  return paths;
}

} // namespace cardpaths
