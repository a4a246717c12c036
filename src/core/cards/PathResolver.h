#pragma once
// Where the file a card names is on this machine. Card files store full paths as the machine
// that made them wrote them ("C:\Spectacle\Sons\Intro.wav", "/home/alice/Gala/Logo.jpg"); a
// show copied with its folders must still find its sounds and pictures. For a stored path:
//   a. an absolute path that names an existing regular file is that file;
//   b. a relative path (POSIX or Windows form, ".." allowed) is taken from the card file's
//      folder;
//   c. otherwise its trailing components, longest first down to the file name alone, are
//      looked up under the card file's folder, each component exactly, then ignoring case,
//      then ignoring Unicode normalization;
//   d. then the same under each search folder, in order;
//   e. otherwise the file is missing.
// Several files found for the same tail are ambiguous: the first in sorted order is used.
// The stored text is never changed: it is the key, and the card file keeps it.
#include "cards/FolderListing.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

namespace cardpaths {

enum class FoundBy { None, AsStored, RelativeToCardFile, TailUnderFolder, Missing };

struct ResolvedPath {
  QString stored;
  QString file; // the file to open; empty when none was found (or nothing is named)
  FoundBy how = FoundBy::None; // None: the stored text is empty
  QString folder; // TailUnderFolder: the folder the tail was found under
  QStringList ambiguous; // the other files found for the same tail, when there are several

  bool found() const { return !file.isEmpty(); }
  bool missing() const { return how == FoundBy::Missing; }
};

// The components of a stored path that may be looked for under another folder: drive, UNC
// server and share, "." and ".." and everything before the last ".." are left out.
QStringList tailComponents(const QString& stored);
// A path the machine that wrote it took from the root: "/x", "C:\x", "c:/x", "\\srv\share\x",
// "\x".
bool isRootedPath(const QString& stored);

// One resolution pass: folder listings are read once and kept until the resolver goes, so a
// thousand cards in the same folder cost one listing.
class PathResolver {
 public:
  PathResolver(QString cardFileFolder, QStringList searchFolders);

  ResolvedPath resolve(const QString& stored);

 private:
  bool findTail(const QStringList& tail, const QString& base, ResolvedPath& result);
  QStringList matchesIn(const QString& folder, const QString& name, EntryKind kind);
  const FolderListing& listing(const QString& folder);

  QString m_cardFileFolder;
  QStringList m_searchFolders;
  QHash<QString, std::shared_ptr<FolderListing>> m_listings;
};

} // namespace cardpaths
