/*
 * Copies a show into one folder in steps. plan checks the target, then decides each copy's source,
 * relative name and size, creating the target folder only once that planning has succeeded. Each
 * step call copies one chunk and finishes each file, verified, before the next is opened; once the
 * last file is done it writes the card file and reopens it as a show. Every file and folder made
 * is added to m_written in order, so that fail, called on any error, and cancel can remove them in
 * reverse. Stored names map to indices in m_files, so cards naming one source share one copy.
 */
#include "cards/ShowCollector.h"

#include "base/Failures.h"
#include "base/uRes.h"
#include "cards/CardFields.h"
#include "cards/CardFile.h"
#include "cards/CardSet.h"
#include "cards/CardTemplate.h"
#include "cards/PortableNames.h"
#include "ini/IniFile.h"
#include "system/FileNames.h"
#include "system/RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace cardpaths {

namespace {

const QString kSoundsFolder = QStringLiteral("Sons");
const QString kPicturesFolder = QStringLiteral("Images");

// Relative names are written the Windows way: see the class comment.
QString windowsForm(const QString& relative) {
  QString text = relative;
  return text.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

// Names as bytes (system/FileNames.h): Qt's own file classes lose a name that is not UTF-8.
QString canonicalPath(const QString& path) {
  // realpath allocates the result, released with free; when it fails (a file gone since it was
  // resolved) the path is kept as given, and duplicates are then matched on that text.
  char* resolved = ::realpath(os::fileNameBytes(path).constData(), nullptr);
  if (!resolved) return path;
  const QString canonical = os::fileNameFromBytes(QByteArray(resolved));
  std::free(resolved);
  return canonical;
}

qint64 fileSize(const QString& path) {
  struct stat info { };
  // A file stat cannot read counts as 0 bytes; the read-back check in finishCopy compares against
  // this size.
  return ::stat(os::fileNameBytes(path).constData(), &info) == 0 ? qint64(info.st_size) : 0;
}

} // namespace

ShowCollector::ShowCollector(CardSet& set, QString targetFolder)
    : m_set(set), m_target(QDir::cleanPath(std::move(targetFolder))) {
}

ShowCollector::~ShowCollector() = default;

QString ShowCollector::cardFileName() const {
  // Without a file name the default name is used; otherwise the original's name alone, placed in
  // the target.
  const QString name = m_set.Cards.FileName.isEmpty() ? uRes::kDefaultCardsFile
                                                      : QFileInfo(m_set.Cards.FileName).fileName();
  return m_target + QLatin1Char('/') + name;
}

QString ShowCollector::uniqueName(const QString& subfolder, const QString& originalName) {
  // Names are compared case-folded: "Intro.wav" taken, a second "intro.wav" becomes "Sons/intro
  // (2).wav" (completeBaseName keeps "a.b" of "a.b.wav"). Only a change made by portableFileName
  // is listed as renamed, not the numbering.
  const QString fileName = portableFileName(originalName);
  const QFileInfo info(fileName);
  const QString base = info.completeBaseName();
  const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
  QString candidate = subfolder + QLatin1Char('/') + fileName;
  for (int n = 2; m_takenNames.contains(candidate.toCaseFolded()); ++n)
    candidate = subfolder + QLatin1Char('/') + base + QStringLiteral(" (%1)").arg(n) + suffix;
  m_takenNames.insert(candidate.toCaseFolded());
  if (fileName != originalName) m_renamed << uRes::kCollectRenamedOne.arg(originalName, candidate);
  return candidate;
}

void ShowCollector::plan() {
  const QFileInfo target(m_target);
  if (target.exists()) {
    if (!target.isDir()) throw EJinglerack(uRes::kCollectNotEmpty.arg(m_target));
    // Hidden and system entries count too; a target that is a file gets the same message.
    if (!QDir(m_target).isEmpty(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
      throw EJinglerack(uRes::kCollectNotEmpty.arg(m_target));
  }
  QHash<QString, int> fileOfSource;
  for (int p = 0; p < m_set.lstCards.count(); ++p) {
    const cardwall::Card& card = *m_set.lstCards.cardAt(p);
    for (const int item : { int(ctiAudioFileName), int(ctiLogoFileName) }) {
      const QString stored = card.itemText(item);
      // A missing name is never put in m_fileOfStored, so it comes back here on each card using
      // it; hence the contains check before adding it to m_missing.
      if (stored.isEmpty() || m_fileOfStored.contains(stored)) continue;
      const ResolvedPath& path = m_set.filePaths.resolve(stored);
      if (!path.found()) {
        if (!m_missing.contains(stored)) m_missing << stored;
        continue;
      }
      // The same file named twice is copied once.
      const QString source = canonicalPath(path.file);
      if (const auto it = fileOfSource.constFind(source); it != fileOfSource.constEnd()) {
        m_fileOfStored.insert(stored, *it);
        continue;
      }
      const QString folder = item == ctiAudioFileName ? kSoundsFolder : kPicturesFolder;
      FileToCopy file { source, uniqueName(folder, source.section(QLatin1Char('/'), -1)),
        fileSize(source) };
      m_totalBytes += file.size;
      // The new file's index is the vector's size before push_back.
      fileOfSource.insert(source, int(m_files.size()));
      m_fileOfStored.insert(stored, int(m_files.size()));
      m_files.push_back(file);
    }
  }
  // Created only after planning succeeded; m_createdTarget lets cancel remove it again.
  if (!target.exists()) {
    if (!QDir().mkpath(m_target)) throw EJinglerack(uRes::kCollectCannotCreate.arg(m_target));
    m_createdTarget = true;
  }
}

const ShowCollector::FileToCopy* ShowCollector::plannedFor(const QString& stored) const {
  const auto it = m_fileOfStored.constFind(stored);
  // A pointer into m_files, which plan alone fills, so it holds through copying and checking.
  return it == m_fileOfStored.constEnd() ? nullptr : &m_files[std::size_t(*it)];
}

void ShowCollector::fail(const QString& what, const QString& reason) {
  // Copies are removed before the throw, whether or not the caller cancels.
  cancel();
  throw EJinglerack(uRes::kCollectFailed.arg(what, reason, m_target));
}

void ShowCollector::openCopy(const FileToCopy& file) {
  const QString destination = m_target + QLatin1Char('/') + file.relative;
  const QString folder = QFileInfo(destination).absolutePath();
  // The subfolder is made with the first file placed in it and recorded before that file, so a
  // reverse walk removes the file first.
  if (!QFileInfo(folder).isDir()) {
    if (!QDir().mkpath(folder)) fail(folder, uRes::kCollectCannotCreate.arg(folder));
    m_written << folder;
  }
  // Only a regular file is read: a FIFO named as a sound must not block the copy.
  const int fd = os::openRegularFile(file.source, std::numeric_limits<qint64>::max());
  m_source = std::make_unique<QFile>();
  if (fd < 0 || !m_source->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    fail(file.source, QString::fromLocal8Bit(std::strerror(errno)));
  m_copy = std::make_unique<QFile>(destination);
  // NewOnly refuses a file that already exists; the destination joins m_written only once opened,
  // so a file found there is never removed by cancel.
  if (!m_copy->open(QIODevice::WriteOnly | QIODevice::NewOnly))
    fail(destination, m_copy->errorString());
  m_written << destination;
  m_hash.reset();
}

void ShowCollector::finishCopy(const FileToCopy& file) {
  const QString destination = m_copy->fileName();
  // Errors are checked after flush and again after close, which can report a failed write of its
  // own.
  if (!m_copy->flush()) fail(destination, m_copy->errorString());
  m_copy->close();
  m_source.reset();
  if (m_copy->error() != QFileDevice::NoError) fail(destination, m_copy->errorString());
  m_copy.reset();
  // Read back from the disk: what is kept is what was meant.
  QFile written(destination);
  if (!written.open(QIODevice::ReadOnly)) fail(destination, written.errorString());
  QCryptographicHash check(QCryptographicHash::Sha256);
  if (!check.addData(&written)) fail(destination, written.errorString());
  // The size measured at plan is compared too: a source that changed since planning fails the
  // copy.
  if (written.size() != file.size || check.result() != m_hash.result())
    fail(destination, uRes::kCollectVerifyFailed);
  // The index moves on only after verification; filesCopied reports it.
  ++m_nextFile;
}

bool ShowCollector::step() {
  if (m_nextFile < int(m_files.size())) {
    const FileToCopy& file = m_files[std::size_t(m_nextFile)];
    if (!m_copy) openCopy(file);
    const QByteArray chunk = m_source->read(kChunkBytes);
    if (m_source->error() != QFileDevice::NoError) fail(file.source, m_source->errorString());
    if (!chunk.isEmpty()) {
      if (m_copy->write(chunk) != chunk.size()) fail(m_copy->fileName(), m_copy->errorString());
      m_hash.addData(chunk);
      m_copiedBytes += chunk.size();
    }
    // A short chunk ends the file. A file whose size is an exact multiple of kChunkBytes takes one
    // more step reading 0 bytes; an empty file is opened and finished in a single step.
    if (chunk.size() < kChunkBytes) finishCopy(file);
    return true;
  }
  if (!m_cardFileWritten) {
    writeCardFile();
    // The flag is set before the check, so after a failed check later calls return false instead
    // of writing again.
    m_cardFileWritten = true;
    checkCollectedShow();
  }
  return false;
}

void ShowCollector::writeCardFile() {
  const QString destination = cardFileName();
  // The original's bytes first, so that the copy keeps its encoding, its line breaks and the
  // keys this program does not know; then the cards as the wall holds them.
  const QString original = m_set.Cards.FileName;
  if (!original.isEmpty()) {
    const os::FileBytes bytes = os::readRegularFile(original, ini::kMaxIniFileBytes);
    // When the original's bytes are not read, no copy is made here and the card file comes from
    // IniFile alone.
    if (bytes.status == os::FileBytes::Status::Read) {
      QFile copy(destination);
      if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        fail(destination, copy.errorString());
      m_written << destination;
      if (copy.write(bytes.bytes) != bytes.bytes.size() || !copy.flush())
        fail(destination, copy.errorString());
    }
  }
  // Recorded either way, so cancel also removes a card file that only UpdateFile wrote.
  if (!m_written.contains(destination)) m_written << destination;
  try {
    ini::IniFile ini(destination);
    const int count = m_set.lstCards.count();
    ini.WriteInteger(uRes::kSecCardsCount, uRes::kKeyCount, count);
    for (int p = 0; p < count; ++p) {
      const cardwall::Card& card = *m_set.lstCards.cardAt(p);
      const QString section = CardSectionName(p + 1);
      CardToIni(card, ini, section);
      for (const int item : { int(ctiAudioFileName), int(ctiLogoFileName) }) {
        const QString& key
            = item == ctiAudioFileName ? uRes::kKeyAudioFileName : uRes::kKeyLogoFileName;
        // Each planned file's key gets the copy's relative name in Windows form, "Sons\Intro.wav".
        if (const FileToCopy* file = plannedFor(card.itemText(item)))
          ini.WriteString(section, key, windowsForm(file->relative));
      }
    }
    ini.UpdateFile();
  } catch (const ini::WriteError& error) {
    fail(destination, error.reason());
  }
}

void ShowCollector::checkCollectedShow() {
  // The copy opened as the program opens a show, from its new place: every file copied must be
  // found there, as the file copied for it.
  CardSet collected;
  try {
    // Loaded from its new place, so its relative names are resolved against the target folder.
    Cards_LoadFromFile(collected, cardFileName());
  } catch (const EJinglerack& error) {
    fail(cardFileName(), error.message());
  }
  // Counts must match, since cards are compared by position.
  if (collected.lstCards.count() != m_set.lstCards.count())
    fail(cardFileName(), uRes::kCollectCardCount);
  for (int p = 0; p < m_set.lstCards.count(); ++p) {
    const cardwall::Card& card = *m_set.lstCards.cardAt(p);
    const cardwall::Card& copy = *collected.lstCards.cardAt(p);
    for (const int item : { int(ctiAudioFileName), int(ctiLogoFileName) }) {
      const FileToCopy* file = plannedFor(card.itemText(item));
      if (!file) continue;
      const QString found = collected.filePaths.fileToOpen(copy.itemText(item));
      // The found path must equal the target joined with the relative name: target "/x/show" and
      // "Sons/Intro.wav" must give "/x/show/Sons/Intro.wav".
      if (found != m_target + QLatin1Char('/') + file->relative)
        fail(cardFileName(), uRes::kCollectUnreachable.arg(card.caption(), card.itemText(item)));
    }
  }
}

void ShowCollector::cancel() {
  // The source is dropped and the open copy closed before anything is removed.
  m_source.reset();
  if (m_copy) {
    m_copy->close();
    m_copy.reset();
  }
  // Reverse order removes files before the folders holding them, so each folder is empty when
  // rmdir reaches it.
  for (auto it = m_written.crbegin(); it != m_written.crend(); ++it) {
    if (QFileInfo(*it).isDir())
      QDir().rmdir(*it);
    else
      QFile::remove(*it);
  }
  m_written.clear();
  // Only a target made by plan is removed, and rmdir leaves it if it is not empty.
  if (m_createdTarget) QDir().rmdir(m_target);
  m_createdTarget = false;
}

} // namespace cardpaths
