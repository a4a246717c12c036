/*
 * Opens and reads files by their byte names from FileNames. openRegularFile returns a blocking
 * descriptor only for a regular file no larger than maxBytes, and otherwise sets errno and returns
 * -1. readRegularFile reads the whole file through it into a FileBytes with a status and a reason.
 * fileKind and isReadable are plain stat and access checks.
 */
#include "system/RegularFile.h"

#include "system/FileNames.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

int openRegularFile(const QString& path, qint64 maxBytes) {
  // O_NONBLOCK: opening a FIFO with no writer must not wait for one.
  const int fd = ::open(fileNameBytes(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info { };
  int error = 0;
  // Checked in this order: fstat failure, a folder (EISDIR), anything else that is not regular,
  // such as a FIFO or a device (EINVAL), then a size over maxBytes (EFBIG).
  if (::fstat(fd, &info) != 0)
    error = errno;
  else if (S_ISDIR(info.st_mode))
    error = EISDIR;
  else if (!S_ISREG(info.st_mode))
    error = EINVAL;
  else if (info.st_size > maxBytes)
    error = EFBIG;
  if (error != 0) {
    ::close(fd);
    // errno is set after close, so close cannot overwrite it before the caller reads it.
    errno = error;
    return -1;
  }
  // Back to blocking reads: a regular file never blocks anyway, and stdio expects it.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

FileBytes readRegularFile(const QString& path, qint64 maxBytes) {
  FileBytes result;
  const int fd = openRegularFile(path, maxBytes);
  if (fd < 0) {
    const int error = errno;
    // Only ENOENT counts as Missing; every other failure, EISDIR and EFBIG included, is Refused.
    result.status = error == ENOENT ? FileBytes::Status::Missing : FileBytes::Status::Refused;
    result.reason = QString::fromLocal8Bit(std::strerror(error));
    return result;
  }
  struct stat info { };
  ::fstat(fd, &info);
  // One byte more than allowed tells a file that grew since fstat from one that fits.
  result.bytes.resize(static_cast<qsizetype>(std::min<qint64>(info.st_size, maxBytes) + 1));
  qsizetype got = 0;
  int error = 0;
  while (got < result.bytes.size()) {
    const ssize_t n
        = ::read(fd, result.bytes.data() + got, static_cast<size_t>(result.bytes.size() - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    got += n;
  }
  ::close(fd);
  if (error == 0 && got > maxBytes) error = EFBIG;
  if (error != 0) {
    result.status = FileBytes::Status::Refused;
    result.reason = QString::fromLocal8Bit(std::strerror(error));
    result.bytes.clear();
    return result;
  }
  result.bytes.truncate(got);
  result.status = FileBytes::Status::Read;
  return result;
}

FileKind fileKind(const QString& path) {
  struct stat info { };
  // stat follows symbolic links, so a link takes the kind of its target, and a dangling link is
  // Missing.
  if (::stat(fileNameBytes(path).constData(), &info) != 0) return FileKind::Missing;
  if (S_ISREG(info.st_mode)) return FileKind::Regular;
  return S_ISDIR(info.st_mode) ? FileKind::Folder : FileKind::Other;
}

bool isReadable(const QString& path) {
  return ::access(fileNameBytes(path).constData(), R_OK) == 0;
}

} // namespace os
