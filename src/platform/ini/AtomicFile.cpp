#include "ini/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ini {
namespace {

QString errnoText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

bool writeAll(int fd, const QByteArray& content) {
  const char* data = content.constData();
  qsizetype left = content.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    left -= written;
  }
  return true;
}

// Where the content goes: through a symbolic link to the file it names, so that the link stays.
QString targetPath(const QString& path) {
  const QFileInfo info(path);
  if (!info.isSymLink()) return path;
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

void syncFolder(const QByteArray& folder) {
  const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd); // the rename is durable only once the folder is; nothing to undo if it fails
  ::close(fd);
}

} // namespace

WriteError::WriteError(const QString& path, const QString& reason)
    : std::runtime_error(QStringLiteral("%1: %2").arg(path, reason).toStdString()), m_path(path),
      m_reason(reason) {
}

void writeFileAtomically(const QString& path, const QByteArray& content) {
  const QString target = targetPath(path);
  const QByteArray targetName = QFile::encodeName(target);

  struct stat old { };
  const bool exists = ::stat(targetName.constData(), &old) == 0;
  mode_t mode = 0666 & ~currentUmask();
  if (exists) {
    if (S_ISDIR(old.st_mode)) throw WriteError(path, errnoText(EISDIR));
    if (!S_ISREG(old.st_mode)) throw WriteError(path, errnoText(EINVAL));
    // Renaming would replace a read-only file as easily as any other: refuse it as a write in
    // place would be refused.
    if (::access(targetName.constData(), W_OK) != 0) throw WriteError(path, errnoText(errno));
    mode = old.st_mode & 07777;
  } else if (errno != ENOENT) {
    throw WriteError(path, errnoText(errno));
  }

  const QFileInfo info(target);
  const QByteArray folder = QFile::encodeName(info.absolutePath());
  QByteArray temporary = folder + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) throw WriteError(path, errnoText(errno));

  auto fail = [&](int error) {
    ::close(fd);
    ::unlink(temporary.constData());
    throw WriteError(path, errnoText(error));
  };
  if (!writeAll(fd, content)) fail(errno);
  if (exists) {
    // Only a privileged process may give the file back to its owner; others own what they write.
    [[maybe_unused]] const int ignored = ::fchown(fd, old.st_uid, old.st_gid);
  }
  if (::fchmod(fd, mode) != 0) fail(errno);
  if (::fsync(fd) != 0) fail(errno);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.constData());
    throw WriteError(path, errnoText(error));
  }
  if (::rename(temporary.constData(), targetName.constData()) != 0) {
    const int error = errno;
    ::unlink(temporary.constData());
    throw WriteError(path, errnoText(error));
  }
  syncFolder(folder);
}

} // namespace ini
