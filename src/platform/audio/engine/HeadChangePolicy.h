#pragma once

#include <QString>
#include <atomic>
#include <vector>

class FileWatch;
class HeadCache;

// What becomes of the kept heads when the world changes: the cards' files, the files on disk,
// the output's rate.
class HeadChangePolicy {
 public:
  HeadChangePolicy(HeadCache& cache, FileWatch& watch) : m_cache(cache), m_watch(watch) { }

  // The files the notes play now, each once: only they are watched and kept.
  void cardsChanged(const std::vector<QString>& files);
  // Decoder thread: watched files changed; with `overflow`, events were lost and any may have.
  void filesChanged(const std::vector<QString>& fileNames, bool overflow);
  // The output's rate (0: no output). Heads are decoded at it, and again when it changes.
  void outputRateChanged(int rate);
  // Background thread, every few seconds: folders that lost their watch and are back are
  // watched again (their files' heads dropped), and every kept head is checked against its file
  // (a change on a share, or in a folder that cannot be watched, tells no event).
  void recheck();

 private:
  HeadCache& m_cache;
  FileWatch& m_watch;
  std::atomic<int> m_headsRate { 0 }; // the rate the heads are decoded at
};
