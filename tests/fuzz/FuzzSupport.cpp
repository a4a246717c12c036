#include "FuzzSupport.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdlib>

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

} // namespace fuzz
