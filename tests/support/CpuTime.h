#pragma once
// CPU time this test process used so far, user and system: a program that spins shows there
// even while its event loop looks alive.
#include <sys/resource.h>

inline double cpuSeconds() {
  rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
      + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
