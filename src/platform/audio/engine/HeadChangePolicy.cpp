#include "audio/engine/HeadChangePolicy.h"

#include "audio/engine/HeadCache.h"
#include "audio/sources/FileWatch.h"

#include <set>

void HeadChangePolicy::cardsChanged(const std::vector<QString>& files) {
  m_cache.keepOnly(files);
  m_watch.keepOnly(std::set<QString>(files.begin(), files.end()));
}

void HeadChangePolicy::filesChanged(const std::vector<QString>& fileNames, bool overflow) {
  // Events were lost: every kept head is checked against its file.
  if (overflow) m_cache.checkAll();
  m_cache.drop(fileNames);
}

void HeadChangePolicy::recheck() {
  const std::vector<QString> back = m_watch.watchFoldersBack();
  if (!back.empty()) m_cache.drop(back);
  m_cache.checkAll();
}

void HeadChangePolicy::outputRateChanged(int rate) {
  // Also after the server was away: the heads are decoded at the rate of the output they play
  // on.
  if (rate > 0 && m_headsRate.exchange(rate) != rate) m_cache.dropAll();
}
