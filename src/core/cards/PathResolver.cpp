/*
 * Carries out the lookup order of the stored paths: resolve tries an absolute stored path as it
 * is, then a relative one under the card file's folder, then ever shorter tails under each base
 * folder. findTail follows one tail a component at a time, keeping the folders matched so far,
 * bounded in number; matchesIn tries the exact name first and only then loose matches from a
 * FolderListing, read once per folder and kept for the resolver's life.
 */
#include "cards/PathResolver.h"

#include <QDir>
#include <QRegularExpression>

namespace cardpaths {

namespace {

// A tail that is ambiguous at every step could grow without end (Sons/sons/SONS...).
constexpr int kMaxCandidates = 16;

// Only an ASCII letter followed by a colon, "C:" or "c:", is a drive.
bool hasDrive(const QString& stored) {
  return stored.size() >= 2 && stored[1] == QLatin1Char(':') && stored[0].isLetter()
      && stored[0].unicode() < 128;
}

bool isSeparator(QChar c) {
  return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// Keeps "/" from becoming "//name".
QString joined(const QString& folder, const QString& name) {
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

bool isRootedPath(const QString& stored) {
  return (!stored.isEmpty() && isSeparator(stored[0])) || hasDrive(stored);
}

// "\\srv\share\Sons\Intro.wav" splits into srv, share, Sons, Intro.wav and keeps Sons, Intro.wav;
// "C:\a\..\b\x.wav" keeps b, x.wav, everything up to the last ".." being dropped.
QStringList tailComponents(const QString& stored) {
  QString path = stored;
  // The UNC prefix is noted before the split, which drops the empty leading parts.
  bool unc = path.startsWith(QLatin1String("\\\\")) || path.startsWith(QLatin1String("//"));
  if (hasDrive(path)) path = path.mid(2);
  QStringList parts;
  for (const QString& part : path.split(QRegularExpression(QStringLiteral("[/\\\\]"))))
    if (!part.isEmpty()) parts << part;
  // \\server\share\ is where the path starts on the machine that wrote it.
  if (unc) parts = parts.mid(2);
  qsizetype start = 0;
  for (qsizetype i = 0; i < parts.size(); ++i)
    if (parts[i] == QLatin1String("..") || parts[i] == QLatin1String(".")) start = i + 1;
  return parts.mid(start);
}

PathResolver::PathResolver(QString cardFileFolder, QStringList searchFolders)
    : m_cardFileFolder(std::move(cardFileFolder)), m_searchFolders(std::move(searchFolders)) {
}

const FolderListing& PathResolver::listing(const QString& folder) {
  // operator[] inserts an empty pointer on first use, so each folder is listed at most once per
  // resolver.
  std::shared_ptr<FolderListing>& kept = m_listings[folder];
  if (!kept) kept = std::make_shared<FolderListing>(folder);
  return *kept;
}

QStringList PathResolver::matchesIn(const QString& folder, const QString& name, EntryKind kind) {
  const QString exact = joined(folder, name);
  // An exact match is returned alone and spares reading the folder's listing.
  if (entryKind(exact) == kind) return { exact };
  QStringList found;
  for (const QString& loose : listing(folder).looseMatches(name)) {
    const QString path = joined(folder, loose);
    if (entryKind(path) == kind) found << path;
  }
  return found;
}

bool PathResolver::findTail(const QStringList& tail, const QString& base, ResolvedPath& result) {
  QStringList current { base };
  for (qsizetype i = 0; i < tail.size() && !current.isEmpty(); ++i) {
    // Only the last component must be a file; the ones before it must be folders.
    const EntryKind kind = i + 1 == tail.size() ? EntryKind::File : EntryKind::Folder;
    QStringList next;
    for (const QString& folder : current) {
      next << matchesIn(folder, tail[i], kind);
      // Checked after each folder, so next may hold a few more than kMaxCandidates.
      if (next.size() >= kMaxCandidates) break;
    }
    current = next;
  }
  if (current.isEmpty()) return false;
  // Sorting makes the file chosen independent of the order the disk lists names in.
  current.sort();
  result.file = current.takeFirst();
  result.ambiguous = current;
  result.how = FoundBy::TailUnderFolder;
  result.folder = base;
  return true;
}

ResolvedPath PathResolver::resolve(const QString& stored) {
  ResolvedPath result;
  result.stored = stored;
  // An empty stored text keeps how at None and looks nothing up.
  if (stored.isEmpty()) return result;
  result.how = FoundBy::Missing;

  // A relative name is never taken from the current folder: that is wherever the program was
  // started from, not where the show is.
  if (stored.startsWith(QLatin1Char('/')) && entryKind(stored) == EntryKind::File) {
    result.file = stored;
    result.how = FoundBy::AsStored;
    return result;
  }
  const bool haveCardFolder = !m_cardFileFolder.isEmpty();
  // A rooted path (drive, UNC, leading separator) is never read relative to the card file.
  if (!isRootedPath(stored) && haveCardFolder) {
    QString relative = stored;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // From "/show/cards", "..\Sons\a.wav" becomes "/show/Sons/a.wav".
    const QString path = QDir::cleanPath(joined(m_cardFileFolder, relative));
    if (entryKind(path) == EntryKind::File) {
      result.file = path;
      result.how = FoundBy::RelativeToCardFile;
      return result;
    }
  }

  const QStringList components = tailComponents(stored);
  QStringList bases;
  if (haveCardFolder) bases << m_cardFileFolder;
  bases << m_searchFolders;
  // Every tail length is tried under one base before the next base: the card file's folder first,
  // then the search folders in order.
  for (const QString& base : bases) {
    if (base.isEmpty()) continue;
    for (qsizetype length = components.size(); length >= 1; --length)
      if (findTail(components.mid(components.size() - length), base, result)) return result;
  }
  // Nothing found: how is Missing and file is empty.
  return result;
}

} // namespace cardpaths
