#pragma once
// Starts a program under the slow-share shim (tests/support/slowfs): every lookup under a
// "jr-slow-share" folder answers late, as a share that stopped answering does.
#include <QProcessEnvironment>
#include <QString>

inline void preloadSlowShare(QProcessEnvironment& env, const QString& shim) {
  env.insert(QStringLiteral("LD_PRELOAD"), shim);
  // A sanitizer runtime loaded as a shared library (GCC's) refuses to start when a preloaded
  // library comes before it, unless told that the order is meant; the shim defines no
  // allocation function, only file calls that it forwards. clang's runtime, linked into the
  // program, makes no such check.
  env.insert(QStringLiteral("ASAN_OPTIONS"),
      env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
}
