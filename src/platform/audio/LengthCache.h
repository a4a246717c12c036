#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <mutex>

// Exact lengths measured by reading files through (MP3s whose header does not give it), kept
// per path, size and modification time, so that a file is read through once, not at every
// open, preparation and head.
class LengthCache {
 public:
  // The length measured for the file as it is now, or -1.
  std::int64_t find(const QString& fileName) const;
  void store(const QString& fileName, qint64 size, qint64 modified, std::int64_t frames);

 private:
  struct Entry {
    qint64 size = -1;
    qint64 modified = -1;
    std::int64_t frames = -1;
  };
  mutable std::mutex m_mutex;
  std::map<QString, Entry> m_entries;
};
