#pragma once
// The files the cards of the open card set name, as found on this machine: every stored sound
// and picture path resolved once (PathResolver), when the card file is read or a card changes,
// and kept by its stored text. Firing, preparing and the note heads only look the answer up:
// no disk work at a fire.
#include "cards/PathResolver.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace cardpaths {

// "[Paths] SearchFolders=" of the settings file: folders separated by ";", blanks around a
// name ignored, empty names skipped.
QStringList parseSearchFolders(const QString& text);

class CardFilePaths {
 public:
  // The card file the stored paths belong to; empty: none (only absolute paths are found, and
  // tails under the search folders).
  void setCardFile(const QString& cardFileName);
  const QString& cardFileFolder() const { return m_cardFileFolder; }
  void setSearchFolders(const QStringList& folders) { m_searchFolders = folders; }
  const QStringList& searchFolders() const { return m_searchFolders; }

  // Forgets every answer and resolves these stored paths in one pass.
  void resolveAll(const QStringList& stored);
  // The answer for a stored path, resolved now and kept when it was not known.
  const ResolvedPath& resolve(const QString& stored);
  // The answer known for a stored path, without any disk work; null when not known.
  const ResolvedPath* known(const QString& stored) const;
  // The file to open for a stored path: the resolved file, or the stored text itself when it
  // was not found (opening it then fails as it always did). No disk work.
  QString fileToOpen(const QString& stored) const;
  // Known, named, and not found.
  bool isMissing(const QString& stored) const;
  // Resolves again the paths that were missing (all of them, or one); true when one was found.
  bool retryMissing();
  bool retryMissing(const QString& stored);
  // Stored paths known to be missing.
  QStringList missingPaths() const;

  // A resolver over this card file's folder and the search folders, for a pass of one's own.
  PathResolver resolver() const { return PathResolver(m_cardFileFolder, m_searchFolders); }

 private:
  QString m_cardFileFolder;
  QStringList m_searchFolders;
  QHash<QString, ResolvedPath> m_known;
};

} // namespace cardpaths
