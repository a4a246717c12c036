#pragma once
// The names in one folder, looked up the three ways a show's file names may differ from the
// disk: exactly, ignoring case, and ignoring Unicode normalization as well (a name written
// composed, NFC, in a card file made on Windows, and stored decomposed, NFD, by a Mac).
#include <QHash>
#include <QString>
#include <QStringList>

namespace cardpaths {

// The key two names share when they differ only by case.
QString caseKey(const QString& name);
// The key two names share when they differ by case and by Unicode normalization.
QString foldKey(const QString& name);

// How a name that is not UTF-8 reads in Windows-1252 (the encoding card files of that time
// fall back to); empty for a UTF-8 name.
QString windowsReading(const QByteArray& raw);

enum class EntryKind { Other, File, Folder };
// What a path names, links followed: a regular file this program may read, a folder, or
// anything else (missing or unreadable included). A FIFO or a device is Other: it is never
// opened as a sound or a picture. Names go to the system as bytes (system/FileNames.h).
EntryKind entryKind(const QString& path);

class FolderListing {
 public:
  // Listings stop at this many names: a folder of a million entries costs one bounded read,
  // and a name beyond it is still found when written exactly.
  static constexpr int kMaxNames = 250000;

  // Reads the folder's names; an unreadable folder, a FIFO or a missing one lists nothing.
  // Names that are not valid UTF-8 keep their bytes (system/FileNames.h).
  explicit FolderListing(const QString& folder);

  // Names equal to `name` ignoring case (but not the name itself), then, when there is none,
  // equal ignoring normalization too; sorted.
  QStringList looseMatches(const QString& name) const;

 private:
  QHash<QString, QStringList> m_byCase;
  QHash<QString, QStringList> m_byFold;
};

} // namespace cardpaths
