// A file system that stopped answering, for tests: preloaded (LD_PRELOAD), it makes every
// lookup of a path that contains "jr-slow-share" wait JR_SLOWFS_DELAY_MS milliseconds (30 s by
// default) before the real call, as a share whose server froze does. Everything else passes
// through untouched. The wait is a plain sleep, so the process still ends when it exits.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns at once for a null path or one without the marker. Otherwise it reads the delay on every
// call: 2500 gives {2 s, 500000000 ns}, and a value atol cannot read gives 0, so no wait.
void slowDown(const char* path) {
  if (!path || !strstr(path, "jr-slow-share")) return;
  const char* text = getenv("JR_SLOWFS_DELAY_MS");
  long ms = text ? atol(text) : 30000;
  timespec left { ms / 1000, (ms % 1000) * 1000000L };
  // A signal cuts nanosleep short and writes the time still due into left, so the loop sleeps only
  // the rest.
  while (nanosleep(&left, &left) != 0) { }
}

} // namespace

// The first argument serves only to deduce the function's type; dlsym with RTLD_NEXT finds the
// next definition after this library in lookup order.
template <class Function> Function* next(Function*, const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}
// NEXT(stat) becomes next(&::stat, "stat"): this file's own wrapper supplies the type, and the
// name finds the real call.
#define NEXT(name) next(&::name, #name)

extern "C" {

// Every wrapper below waits first, then forwards its arguments unchanged and returns the real
// call's result.
int stat(const char* path, struct stat* buf) {
  slowDown(path);
  return NEXT(stat)(path, buf);
}
int stat64(const char* path, struct stat64* buf) {
  slowDown(path);
  return NEXT(stat64)(path, buf);
}
int lstat(const char* path, struct stat* buf) {
  slowDown(path);
  return NEXT(lstat)(path, buf);
}
int lstat64(const char* path, struct stat64* buf) {
  slowDown(path);
  return NEXT(lstat64)(path, buf);
}
int fstatat(int dir, const char* path, struct stat* buf, int flags) {
  slowDown(path);
  return NEXT(fstatat)(dir, path, buf, flags);
}
int fstatat64(int dir, const char* path, struct stat64* buf, int flags) {
  slowDown(path);
  return NEXT(fstatat64)(dir, path, buf, flags);
}
int statx(int dir, const char* path, int flags, unsigned int mask, struct statx* buf) noexcept {
  slowDown(path);
  return NEXT(statx)(dir, path, flags, mask, buf);
}
int access(const char* path, int mode) {
  slowDown(path);
  return NEXT(access)(path, mode);
}
int faccessat(int dir, const char* path, int mode, int flags) {
  slowDown(path);
  return NEXT(faccessat)(dir, path, mode, flags);
}
DIR* opendir(const char* path) {
  slowDown(path);
  return NEXT(opendir)(path);
}
int inotify_add_watch(int fd, const char* path, unsigned mask) {
  slowDown(path);
  using Add = int(int, const char*, unsigned);
  return reinterpret_cast<Add*>(dlsym(RTLD_NEXT, "inotify_add_watch"))(fd, path, mask);
}
char* realpath(const char* path, char* resolved) {
  slowDown(path);
  return NEXT(realpath)(path, resolved);
}

// The mode argument exists only when the call may create a file. O_TMPFILE is compared as a whole
// because it carries the directory flag, which must not count on its own.
static mode_t modeOf(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
}
int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  // The mode is read before the wait, and 0 is forwarded when the call passed none.
  slowDown(path);
  return NEXT(open)(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  slowDown(path);
  return NEXT(open64)(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  slowDown(path);
  return NEXT(openat)(dir, path, flags, mode);
}
int openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  slowDown(path);
  return NEXT(openat64)(dir, path, flags, mode);
}

} // extern "C"
