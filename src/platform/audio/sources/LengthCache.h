#pragma once

#include "audio/sources/StampedCache.h"

#include <QString>
#include <cstdint>

// Exact lengths measured by reading files through (MP3s whose header does not give it), kept
// per path and file identity, so that a file is read through once, not at every
// open, preparation and head.
class LengthCache {
 public:
  // The length measured for the file as it is now, or -1.
  std::int64_t find(const QString& fileName) const {
    return m_cache.find(fileName).value_or(std::int64_t(-1));
  }
  void store(const QString& fileName, const FileIdentity& identity, std::int64_t frames) {
    m_cache.store(fileName, identity, frames);
  }

 private:
  StampedCache<std::int64_t> m_cache;
};
