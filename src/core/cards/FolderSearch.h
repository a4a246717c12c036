#pragma once
// Looks through a folder the operator points at for files of given names, ignoring case and
// Unicode normalization, in slices so that the window stays responsive (a progress bar and
// "Annuler" between slices). Bounded: at most kMaxDepth folders deep and kMaxEntries entries,
// each folder entered once (a loop of symbolic links ends there), unreadable folders skipped.
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace cardpaths {

class FolderSearch {
 public:
  static constexpr int kMaxDepth = 8;
  static constexpr int kMaxEntries = 100000;

  FolderSearch(const QString& folder, const QStringList& fileNames);
  ~FolderSearch();
  FolderSearch(const FolderSearch&) = delete;
  FolderSearch& operator=(const FolderSearch&) = delete;

  // Reads up to `entries` more entries; false once the search is over.
  bool step(int entries = 2000);
  bool done() const { return m_open.empty(); }
  int entriesSeen() const { return m_seen; }
  // Stopped at kMaxEntries before the end.
  bool truncated() const { return m_truncated; }

  // The files found under this name (ignoring case and normalization), sorted.
  QStringList filesNamed(const QString& fileName) const;

 private:
  struct OpenFolder;
  void enter(const QString& path, int depth);
  void closeAll();

  QSet<QString> m_wanted; // fold keys
  QHash<QString, QStringList> m_found; // fold key -> files
  std::vector<std::unique_ptr<OpenFolder>> m_open;
  QSet<QPair<quint64, quint64>> m_visited; // device and inode of each folder entered
  int m_seen = 0;
  bool m_truncated = false;
};

// Orders the files found for a stored path: those sharing more trailing folders with it first
// ("Sons\Intro.wav" prefers ".../Sons/Intro.wav" to ".../Old/Intro.wav"), then by name.
QStringList rankCandidates(const QString& stored, QStringList files);
// The file name of a stored path, Windows or POSIX form.
QString storedFileName(const QString& stored);

} // namespace cardpaths
