/*
 * Writes operator lines to stderr with a fixed prefix. Once captureLibraryMessages installs
 * alsaMessage as ALSA's error handler, each ALSA message overwrites a 256-byte buffer guarded by
 * g_mutex, which lastLibraryMessage returns trimmed.
 */
#include "audio/AudioLog.h"

#include <alsa/asoundlib.h>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace audiolog {

namespace {

std::mutex g_mutex;
char g_last[256] = {};

void keep(const char* message) {
  std::lock_guard lock(g_mutex);
  // Truncates to 255 characters plus the terminator.
  std::snprintf(g_last, sizeof g_last, "%s", message);
}

void alsaMessage(const char* file, int line, const char* function, int error, const char* format,
    ...) { // NOLINT(cert-dcl50-cpp): ALSA's handler type is variadic
  (void)file;
  (void)line;
  (void)function;
  (void)error;
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  keep(text);
}

} // namespace

void line(const QString& text) {
  std::fprintf(stderr, "jinglerack: %s\n", text.toLocal8Bit().constData());
  std::fflush(stderr);
}

void captureLibraryMessages() {
  static std::once_flag once;
  // call_once installs the handler only once, even when called from several threads.
  std::call_once(once, [] { snd_lib_error_set_handler(&alsaMessage); });
}

QString lastLibraryMessage() {
  std::lock_guard lock(g_mutex);
  return QString::fromLocal8Bit(g_last).trimmed();
}

} // namespace audiolog
