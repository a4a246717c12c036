#pragma once
// Helpers for tests that work on real files: byte-exact reading and writing, and running a piece
// of code in a child process under limits the test process itself must not take (a small
// file-size limit, an unprivileged user for whom file permissions apply even when the tests
// run as root).
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <grp.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testfiles {

inline QByteArray readBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray("<cannot read>");
  return file.readAll();
}

inline void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write a fixture");
  file.write(bytes);
}

// Names in the folder other than the given ones: a failed write must leave no temporary file.
inline QStringList strayFiles(const QString& folder, const QStringList& expected) {
  QStringList stray;
  const auto entries
      = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
  for (const QString& name : entries)
    if (!expected.contains(name)) stray << name;
  return stray;
}

struct ChildLimits {
  std::optional<rlim_t> fileSizeLimit; // bytes; writes beyond it fail with EFBIG
  bool killOnFileSizeLimit = false; // true: SIGXFSZ kills the child as it would by default
  bool unprivileged = false; // root drops to nobody (65534)
};

inline ChildLimits asUnprivilegedUser() {
  ChildLimits limits;
  limits.unprivileged = true;
  return limits;
}

// The folder an unprivileged child must be able to enter and create files in.
inline void openFolderToEveryone(const QString& folder) {
  ::chmod(QFile::encodeName(folder).constData(), 0777);
}

// Runs body in a forked child and gives its exit status, or 128 + the signal that ended it.
inline int runInChild(const std::function<int()>& body, const ChildLimits& limits = {}) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (limits.unprivileged && ::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(97);
    }
    if (limits.fileSizeLimit) {
      const rlimit limit { *limits.fileSizeLimit, *limits.fileSizeLimit };
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(98);
      if (!limits.killOnFileSizeLimit) ::signal(SIGXFSZ, SIG_IGN);
    }
    int code = 99;
    try {
      code = body();
    } catch (...) {
      code = 96;
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

} // namespace testfiles
