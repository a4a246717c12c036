#pragma once
// "Rassembler le spectacle...": the card file and every sound and picture its cards use, copied
// into one empty folder ("Sons/", "Images/", the card file beside them) so that the folder plays
// from anywhere, moved or renamed. The copy's card file names its files relative to itself
// (Windows form, "Sons\Intro.wav": this program reads both forms, the Windows program reads
// backslashes), in the original's encoding and line breaks. Each file is verified (size and
// SHA-256) before the next is started; names it cannot hold are changed (PortableNames.h); and
// the copy is opened as a show before it is said to be done: a card whose file it cannot find
// is a failure. A failure or "Annuler" removes everything copied; the original show is only
// ever read.
#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class CardSet;

namespace cardpaths {

class ShowCollector {
 public:
  static constexpr qint64 kChunkBytes = 4 * 1024 * 1024;

  ShowCollector(CardSet& set, QString targetFolder);
  ~ShowCollector();
  ShowCollector(const ShowCollector&) = delete;
  ShowCollector& operator=(const ShowCollector&) = delete;

  // Checks that the target is an empty folder (or creates it) and chooses each file's name.
  // Throws EJinglerack with the reason otherwise; nothing is written then.
  void plan();
  // Copies up to kChunkBytes; false once everything, the card file included, is written. On
  // a failure removes what it copied and throws EJinglerack with the reason.
  bool step();
  // Removes what was copied (the target folder is left as it was found).
  void cancel();

  qint64 totalBytes() const { return m_totalBytes; }
  qint64 copiedBytes() const { return m_copiedBytes; }
  int filesCopied() const { return m_nextFile; }
  int fileCount() const { return int(m_files.size()); }
  // Stored names of the files that could not be found, each once.
  const QStringList& missing() const { return m_missing; }
  // The files copied under another name (one the card file and a Windows disk can hold), each
  // as "old name → new name".
  const QStringList& renamed() const { return m_renamed; }
  // The copy's card file.
  QString cardFileName() const;

 private:
  struct FileToCopy {
    QString source;
    QString relative; // "Sons/Intro.wav"
    qint64 size = 0;
  };
  QString uniqueName(const QString& subfolder, const QString& originalName);
  const FileToCopy* plannedFor(const QString& stored) const;
  void openCopy(const FileToCopy& file);
  void finishCopy(const FileToCopy& file);
  void writeCardFile();
  void checkCollectedShow();
  [[noreturn]] void fail(const QString& what, const QString& reason);

  CardSet& m_set;
  QString m_target;
  bool m_createdTarget = false;
  std::vector<FileToCopy> m_files;
  QHash<QString, int> m_fileOfStored; // stored name -> index into m_files
  QSet<QString> m_takenNames; // case-folded, so a copy to a Windows disk keeps them apart
  QStringList m_missing;
  QStringList m_renamed;
  QStringList m_written; // files and folders made, in order
  qint64 m_totalBytes = 0;
  qint64 m_copiedBytes = 0;
  int m_nextFile = 0;
  std::unique_ptr<QFile> m_source;
  std::unique_ptr<QFile> m_copy;
  QCryptographicHash m_hash { QCryptographicHash::Sha256 };
  bool m_cardFileWritten = false;
};

} // namespace cardpaths
