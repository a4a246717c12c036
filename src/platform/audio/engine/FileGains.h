#pragma once

#include <QString>
#include <map>
#include <mutex>

// The factor each sound file plays at (its loudness levelling), by the file name the engine is
// given; a file not listed plays at unity. The one place both the player's opens and the MIDI
// notes' table take a file's gain from. Any thread but the audio thread.
class FileGains {
 public:
  using Map = std::map<QString, float>;

  void replace(Map gains) {
    std::lock_guard lock(m_mutex);
    m_gains = std::move(gains);
  }
  float of(const QString& fileName) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_gains.find(fileName);
    return found == m_gains.end() ? 1.0f : found->second;
  }
  Map all() const {
    std::lock_guard lock(m_mutex);
    return m_gains;
  }

 private:
  mutable std::mutex m_mutex;
  Map m_gains;
};
