#pragma once
// The files the cards of the open card set name, as found on this machine: every stored sound
// and picture path resolved (PathPass), when the card file is read, a card changes or a watched
// folder changes, and kept by its stored text. This is the one answer to "is this file
// missing" that the wall, the pads, the hints, "Fichiers manquants..." and the pre-show check
// all read. Firing, preparing and the note heads only look the answer up: no disk work at a
// fire.
#include "cards/PathPass.h"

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

  // Forgets every answer and resolves these stored paths in one pass, on this thread (each
  // folder to search given kFolderDeadline); returns the folders that did not answer.
  QStringList resolveAll(const QStringList& stored);
  // What a pass needs to resolve these stored paths as this card file would.
  PathPassRequest passRequest(const QStringList& stored) const;
  // Takes a pass's answers in place of every answer known; true when one changed.
  bool setAnswers(const QHash<QString, ResolvedPath>& answers);
  // The answer for a stored path, resolved now and kept when it was not known.
  const ResolvedPath& resolve(const QString& stored);
  // The answer known for a stored path, without any disk work; null when not known.
  const ResolvedPath* known(const QString& stored) const;
  // The file to open for a stored path: the resolved file, or the stored text itself when it
  // was not found (opening it then fails as it always did). No disk work.
  QString fileToOpen(const QString& stored) const;
  // Known, named, and not found.
  bool isMissing(const QString& stored) const;
  // Stored paths known to be missing.
  QStringList missingPaths() const;

  // A resolver over this card file's folder and the search folders, for a pass of one's own.
  PathResolver resolver() const { return PathResolver(m_cardFileFolder, m_searchFolders); }

 private:
  QString m_cardFileFolder;
  QStringList m_searchFolders;
  QHash<QString, ResolvedPath> m_known;
  FolderDeadline m_deadline;
};

} // namespace cardpaths
