#pragma once

#include "audio/sources/FileIdentity.h"

#include <QString>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

// What was learnt about files by reading them through (an MP3's exact length, a file's
// loudness), kept per path with the file's identity then (size, modification time, inode,
// status change time): a value is given back only while the file is still that one, so a file
// rewritten or replaced, even under its old date, is read again. Any thread.
template <class Value> class StampedCache {
 public:
  struct Entry {
    QString fileName;
    FileIdentity identity;
    Value value;
  };

  // The value kept for the file as it is now.
  std::optional<Value> find(const QString& fileName) const {
    const FileIdentity now = FileIdentity::of(fileName);
    if (!now.exists()) return std::nullopt;
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(fileName);
    if (found == m_entries.end() || found->second.identity != now) return std::nullopt;
    return found->second.value;
  }
  void store(const QString& fileName, const FileIdentity& identity, const Value& value) {
    std::lock_guard lock(m_mutex);
    m_entries[fileName] = Stored { identity, value };
  }
  void forget(const QString& fileName) {
    std::lock_guard lock(m_mutex);
    m_entries.erase(fileName);
  }
  std::vector<Entry> entries() const {
    std::lock_guard lock(m_mutex);
    std::vector<Entry> all;
    all.reserve(m_entries.size());
    for (const auto& [fileName, stored] : m_entries)
      all.push_back({ fileName, stored.identity, stored.value });
    return all;
  }

 private:
  struct Stored {
    FileIdentity identity;
    Value value;
  };
  mutable std::mutex m_mutex;
  std::map<QString, Stored> m_entries;
};
