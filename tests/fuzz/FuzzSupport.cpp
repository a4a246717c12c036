#include "FuzzSupport.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

QTemporaryDir* scratch = nullptr;

} // namespace

// libFuzzer calls this once before the first input. The application lives as long as the
// process: libFuzzer ends it with exit(), and Qt objects must not outlive their application.
// Qt gets its own argument list: it would take out of libFuzzer's the arguments it knows.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int qtArgc = 1;
  static char* qtArgv[] = { (*argv)[0], nullptr };
  (void)argc;
  new QGuiApplication(qtArgc, qtArgv);
  scratch = new QTemporaryDir;
  if (!scratch->isValid()) std::abort();
  return 0;
}

namespace fuzz {

QString writeScratchFile(const QString& name, const uint8_t* data, size_t size) {
  const QString path = scratch->filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
  file.write(reinterpret_cast<const char*>(data), qint64(size));
  return path;
}

int loopbackSocket(int type, quint16& port) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0
      || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    std::abort();
  port = ntohs(address.sin_port);
  const int kind = type & ~(SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (kind == SOCK_STREAM && ::listen(fd, 4) != 0) std::abort();
  return fd;
}

} // namespace fuzz
