#pragma once

#include "audio/sources/FileStamp.h"

#include <QString>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

// What was learnt about files by reading them through (an MP3's exact length, a file's
// loudness), kept per path with the size and modification time the file had then: a value is
// given back only while the file still has both, so a file rewritten is read again. Any thread.
template <class Value> class StampedCache {
 public:
  struct Entry {
    QString fileName;
    FileStamp stamp;
    Value value;
  };

  // The value kept for the file as it is now.
  std::optional<Value> find(const QString& fileName) const {
    const FileStamp now = FileStamp::of(fileName);
    if (now.size < 0) return std::nullopt;
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(fileName);
    if (found == m_entries.end() || found->second.stamp != now) return std::nullopt;
    return found->second.value;
  }
  void store(const QString& fileName, const FileStamp& stamp, const Value& value) {
    std::lock_guard lock(m_mutex);
    m_entries[fileName] = Stored { stamp, value };
  }
  std::vector<Entry> entries() const {
    std::lock_guard lock(m_mutex);
    std::vector<Entry> all;
    all.reserve(m_entries.size());
    for (const auto& [fileName, stored] : m_entries)
      all.push_back({ fileName, stored.stamp, stored.value });
    return all;
  }

 private:
  struct Stored {
    FileStamp stamp;
    Value value;
  };
  mutable std::mutex m_mutex;
  std::map<QString, Stored> m_entries;
};
