#include "journal/JournalFile.h"

#include "base/uRes.h"
#include "journal/JournalLine.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString reasonOf(int error) {
  if (error == ENOSPC || error == EFBIG || error == EDQUOT) return uRes::kJournalDiskFull;
  return QString::fromLocal8Bit(std::strerror(error));
}

// Writes all of bytes, or returns the errno of the write that failed (0: all written; a write
// that takes nothing without an error is a full disk).
int writeAll(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    done += n;
  }
  return 0;
}

} // namespace

namespace journalfile {

QString append(const QString& folder, const QDate& day, const QByteArray& record) {
  const QString path = QDir(folder).filePath(journalcsv::fileNameOf(day));
  const QFileInfo folderInfo(folder);
  if (folderInfo.exists() && !folderInfo.isDir())
    return uRes::kJournalCannotWrite.arg(folder, uRes::kJournalNotAFolder);
  if (!folderInfo.exists() && !QDir().mkpath(folder))
    return uRes::kJournalCannotWrite.arg(folder, QString::fromLocal8Bit(std::strerror(errno)));

  // Non-blocking: a FIFO put in the file's place must not hold the writer until a reader comes.
  const int fd = ::open(QFile::encodeName(path).constData(),
      O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return uRes::kJournalCannotWrite.arg(path, reasonOf(errno));
  struct stat st { };
  QString problem;
  if (::fstat(fd, &st) != 0) {
    problem = reasonOf(errno);
  } else if (!S_ISREG(st.st_mode)) {
    problem = uRes::kJournalNotAFile;
  } else {
    const QByteArray bytes = st.st_size == 0 ? journalcsv::fileStart() + record : record;
    if (const int error = writeAll(fd, bytes); error != 0) {
      // What went in is cut off again: a half line would join the next one.
      if (::ftruncate(fd, st.st_size) != 0) {
        // Nothing more can be done for the file; the reason below is still the first one.
      }
      problem = reasonOf(error);
    } else if (::fdatasync(fd) != 0 && errno != EINVAL) {
      // On the disk, not only in the system's cache: a power cut keeps the line too. (EINVAL:
      // a file system without the call, where there is nothing more to do.)
      problem = reasonOf(errno);
    }
  }
  ::close(fd);
  return problem.isEmpty() ? problem : uRes::kJournalCannotWrite.arg(path, problem);
}

} // namespace journalfile
