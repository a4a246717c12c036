#include "audio/engine/HeadCache.h"

#include "audio/engine/AudioEngineTimes.h"
#include "audio/engine/SoundHead.h"
#include "audio/sources/DecoderService.h"
#include "audio/sources/FileStamp.h"
#include "audio/sources/FileWatch.h"

#include <QFileInfo>
#include <algorithm>

namespace {

// How many heads are decoded before the table is rebuilt with them, while many wait.
constexpr int kHeadsPerRebuild = 32;

bool sameFile(const QString& a, const QString& b) {
  return a == b || QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

} // namespace

HeadCache::HeadCache(DecoderService& decoder, FileWatch& watch, std::function<void()> headsChanged)
    : m_decoder(decoder), m_watch(watch), m_headsChanged(std::move(headsChanged)) {
}

void HeadCache::keepOnly(const std::vector<QString>& files) {
  std::lock_guard lock(m_mutex);
  m_wanted = files;
  m_toHead.clear();
  m_toCheck.clear();
  for (const QString& file : files) {
    const auto found = m_heads.find(file);
    // A file that did not decode is tried again: it may be there now. One kept is checked
    // again: it may have changed while nothing watched it.
    if (found == m_heads.end() || !found->second)
      m_toHead.push_back(file);
    else
      m_toCheck.push_back(file);
  }
  const std::set<QString> wanted(files.begin(), files.end());
  for (auto it = m_heads.begin(); it != m_heads.end();) {
    if (wanted.count(it->first)) {
      ++it;
      continue;
    }
    if (it->second) m_bytes -= it->second->bytes();
    it = m_heads.erase(it);
  }
}

bool HeadCache::decodeWaiting(int rate) {
  QString fileName;
  {
    std::lock_guard lock(m_mutex);
    if (m_toHead.empty()) return false;
    fileName = m_toHead.front();
    m_toHead.erase(m_toHead.begin());
    // Beyond the bound, the notes left go the user-interface thread's way.
    if (m_bytes >= kHeadMemoryBound) {
      m_toHead.clear();
      return true;
    }
    m_decoding = fileName;
    m_decodingChanged = false;
  }
  if (rate <= 0) return true; // headed again when an output opens
  // Watched before it is read: a change from here on is seen.
  m_watch.watch(fileName);
  std::shared_ptr<const SoundHead> head;
  try {
    head = SoundHead::decode(
        fileName, rate, kHeadFrames, enginetimes::kRingFrames, m_decoder.knownLength(fileName));
  } catch (const std::exception&) {
    // The card fires the usual way, and fails the usual way.
  }
  bool changed = false;
  {
    std::lock_guard lock(m_mutex);
    m_decoding.clear();
    const bool stillWanted
        = std::find(m_wanted.begin(), m_wanted.end(), fileName) != m_wanted.end();
    if (m_decodingChanged) {
      // Written or replaced while it was read: what was read may be half of each.
      m_toHead.push_back(fileName);
    } else if (stillWanted) {
      auto& kept = m_heads[fileName];
      if (kept) m_bytes -= kept->bytes();
      kept = head;
      if (head) m_bytes += head->bytes();
    }
    changed = m_toHead.empty() || ++m_headsSinceChange >= kHeadsPerRebuild;
    if (changed) m_headsSinceChange = 0;
  }
  if (changed) m_headsChanged();
  return true;
}

// A kept head whose file no longer has the stamp it was decoded from is dropped and decoded
// again.
bool HeadCache::checkKept() {
  QString fileName;
  std::shared_ptr<const SoundHead> head;
  {
    std::lock_guard lock(m_mutex);
    if (m_toCheck.empty()) return false;
    fileName = m_toCheck.back();
    m_toCheck.pop_back();
    const auto found = m_heads.find(fileName);
    if (found == m_heads.end() || !found->second) return true;
    head = found->second;
  }
  m_watch.watch(fileName);
  if (FileStamp::of(fileName) != head->stamp) drop({ fileName });
  return true;
}

void HeadCache::checkAll() {
  std::lock_guard lock(m_mutex);
  m_toCheck.clear();
  for (const auto& [file, head] : m_heads)
    if (head) m_toCheck.push_back(file);
}

void HeadCache::drop(const std::vector<QString>& fileNames) {
  bool dropped = false;
  {
    std::lock_guard lock(m_mutex);
    for (const QString& fileName : fileNames) {
      if (!m_decoding.isEmpty() && sameFile(m_decoding, fileName)) m_decodingChanged = true;
      for (auto it = m_heads.begin(); it != m_heads.end();) {
        if (!sameFile(it->first, fileName)) {
          ++it;
          continue;
        }
        if (it->second) m_bytes -= it->second->bytes();
        if (std::find(m_toHead.begin(), m_toHead.end(), it->first) == m_toHead.end())
          m_toHead.push_back(it->first);
        it = m_heads.erase(it);
        dropped = true;
      }
    }
  }
  if (dropped) m_headsChanged();
  m_decoder.wakeBackground();
}

void HeadCache::dropAll() {
  {
    std::lock_guard lock(m_mutex);
    m_heads.clear();
    m_bytes = 0;
    m_toHead = m_wanted;
  }
  m_headsChanged();
  m_decoder.wakeBackground();
}

HeadCache::Heads HeadCache::heads() const {
  std::lock_guard lock(m_mutex);
  return m_heads;
}

std::size_t HeadCache::headCount() const {
  std::lock_guard lock(m_mutex);
  return std::size_t(std::count_if(
      m_heads.begin(), m_heads.end(), [](const auto& entry) { return entry.second != nullptr; }));
}

std::size_t HeadCache::headBytes() const {
  std::lock_guard lock(m_mutex);
  return m_bytes;
}
