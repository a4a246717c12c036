// Linked into the tests only when they are built with ThreadSanitizer (clang 14's runtime).
//
// QProcess starts its children with clone(CLONE_VM | CLONE_VFORK): the child borrows the
// parent's memory until it calls exec. The sanitizer's clone interceptor treats every clone as
// a fork and rebuilds its thread state in the child, which with CLONE_VM is the parent's own
// state: the runtime then fails its own check ("!thr->slot") and ends the test at the first
// process a test starts. Such a child only runs Qt's exec path (not instrumented) until exec,
// while its parent waits: nothing there for the sanitizer to watch, so it goes straight to the
// C library. Every other clone still goes through the sanitizer. The interceptor is a weak
// symbol precisely so that a program may stand in front of it.
#include <cstdarg>
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

extern "C" int __interceptor_clone(int (*fn)(void*), void* stack, int flags, void* arg,
    pid_t* parentTid, void* tls, pid_t* childTid);

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
  va_list rest;
  va_start(rest, arg);
  pid_t* parentTid = va_arg(rest, pid_t*);
  void* tls = va_arg(rest, void*);
  pid_t* childTid = va_arg(rest, pid_t*);
  va_end(rest);
  if ((flags & CLONE_VM) && (flags & CLONE_VFORK)) {
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto libcClone = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    return libcClone(fn, stack, flags, arg, parentTid, tls, childTid);
  }
  return __interceptor_clone(fn, stack, flags, arg, parentTid, tls, childTid);
}
