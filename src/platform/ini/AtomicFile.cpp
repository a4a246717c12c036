#include "ini/AtomicFile.h"

#include "ini/IniFile.h"
#include "system/FileNames.h"
#include "system/RegularFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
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
// Worked out on the name's bytes: a name that is not UTF-8 must not be lost on the way.
QString targetPath(const QString& path) {
  const QByteArray name = os::fileNameBytes(path);
  struct stat info { };
  if (::lstat(name.constData(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  if (char* resolved = ::realpath(name.constData(), nullptr)) {
    const QString canonical = os::fileNameFromBytes(QByteArray(resolved));
    ::free(resolved);
    return canonical;
  }
  // A dangling link: the file is created where it points.
  QByteArray link(4096, '\0');
  const ssize_t length
      = ::readlink(name.constData(), link.data(), static_cast<size_t>(link.size()));
  if (length <= 0) return path;
  link.truncate(length);
  if (link.startsWith('/')) return os::fileNameFromBytes(link);
  const qsizetype slash = name.lastIndexOf('/');
  return os::fileNameFromBytes(slash < 0 ? link : name.left(slash + 1) + link);
}

void syncFolder(const QByteArray& folder) {
  const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd); // the rename is durable only once the folder is; nothing to undo if it fails
  ::close(fd);
}

bool writeAllAt(int fd, const QByteArray& content) {
  return ::lseek(fd, 0, SEEK_SET) == 0 && writeAll(fd, content)
      && ::ftruncate(fd, static_cast<off_t>(content.size())) == 0 && ::fsync(fd) == 0;
}

bool readsBack(int fd, const QByteArray& content) {
  QByteArray back(content.size() + 1, '\0');
  qsizetype got = 0;
  while (got < back.size()) {
    const ssize_t n = ::pread(fd, back.data() + got, static_cast<size_t>(back.size() - got), got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  return got == content.size() && back.left(got) == content;
}

// Our temporary files are "." + name + ".jinglerack-" + six letters or digits from mkostemp: a
// name no user gives a file, so that the clean-up never takes a user's ".Cards.dat.backup".
constexpr char kTemporaryMark[] = ".jinglerack-";

bool isLeftoverOf(const char* entry, const QByteArray& prefix) {
  const size_t length = std::strlen(entry);
  if (length != static_cast<size_t>(prefix.size()) + 6) return false;
  if (std::strncmp(entry, prefix.constData(), static_cast<size_t>(prefix.size())) != 0)
    return false;
  for (size_t i = static_cast<size_t>(prefix.size()); i < length; ++i) {
    const char c = entry[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

void removeLeftovers(const QByteArray& folder, const QByteArray& fileName) {
  DIR* dir = ::opendir(folder.constData());
  if (!dir) return;
  const QByteArray prefix = "." + fileName + kTemporaryMark;
  while (const dirent* entry = ::readdir(dir)) {
    if (!isLeftoverOf(entry->d_name, prefix)) continue;
    struct stat info { };
    if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(info.st_mode))
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

// The folder refuses new files but the file itself may be written: keep a copy of the old
// content, write in place, and check by reading back.
void writeInPlace(const QString& path, const QString& target, const QByteArray& content) {
  const os::FileBytes old = os::readRegularFile(target, kMaxIniFileBytes);
  if (old.status != os::FileBytes::Status::Read) throw WriteError(path, old.reason);
  const QString backup = inPlaceBackupPath(target);
  try {
    QDir().mkpath(QFileInfo(backup).absolutePath());
    writeFileAtomically(backup, old.bytes);
  } catch (const WriteError& error) {
    // Without a copy, a save killed halfway would lose the show: refuse rather than risk it.
    throw WriteError(path, error.reason());
  }
  const int fd = ::open(os::fileNameBytes(target).constData(), O_RDWR | O_CLOEXEC);
  if (fd < 0) throw WriteError(path, errnoText(errno), backup);
  errno = 0;
  if (writeAllAt(fd, content) && readsBack(fd, content)) {
    if (::close(fd) == 0) return;
    throw WriteError(path, errnoText(errno), backup);
  }
  const int error = errno != 0 ? errno : EIO;
  // Best effort: the old content is shorter or equal in most failures (a full disk), and the
  // copy in the cache folder covers the rest.
  writeAllAt(fd, old.bytes);
  ::close(fd);
  throw WriteError(path, errnoText(error), backup);
}

} // namespace

WriteError::WriteError(const QString& path, const QString& reason, const QString& backupPath)
    : std::runtime_error(QStringLiteral("%1: %2").arg(path, reason).toStdString()), m_path(path),
      m_reason(reason), m_backupPath(backupPath) {
}

QString inPlaceBackupPath(const QString& path) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  const QByteArray id
      = QCryptographicHash::hash(QFile::encodeName(absolute), QCryptographicHash::Sha1)
            .toHex()
            .left(12);
  return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
      + QStringLiteral("/jinglerack/backup/") + QFileInfo(absolute).fileName() + QLatin1Char('-')
      + QString::fromLatin1(id);
}

void ignoreFileSizeSignal() {
  ::signal(SIGXFSZ, SIG_IGN);
}

void writeFileAtomically(const QString& path, const QByteArray& content) {
  const QString target = targetPath(path);
  const QByteArray targetName = os::fileNameBytes(target);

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

  const QByteArray absolute = os::fileNameBytes(
      QDir::isAbsolutePath(target) ? target : QDir::current().absoluteFilePath(target));
  const qsizetype slash = absolute.lastIndexOf('/');
  const QByteArray folder = slash == 0 ? QByteArray("/") : absolute.left(slash);
  const QByteArray fileName = absolute.mid(slash + 1);
  removeLeftovers(folder, fileName);
  QByteArray temporary = folder + "/." + fileName + kTemporaryMark + "XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (exists && (error == EACCES || error == EPERM)) {
      writeInPlace(path, target, content);
      return;
    }
    throw WriteError(path, errnoText(error));
  }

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
