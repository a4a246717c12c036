#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class DecoderService;
class FileWatch;
struct SoundHead;

// The decoded heads of the files MIDI notes play, one per file, decoded one at a time on the
// background thread, within a memory bound. A head is valid only for its file as it is: the
// files with heads are watched, and a head is dropped when its file changes (and decoded again).
// Any thread; `headsChanged` is called, outside the cache's lock, when the heads a table would
// be built from changed.
class HeadCache {
 public:
  using Heads = std::map<QString, std::shared_ptr<const SoundHead>>; // null: does not decode

  HeadCache(DecoderService& decoder, FileWatch& watch, std::function<void()> headsChanged);
  HeadCache(const HeadCache&) = delete;
  HeadCache& operator=(const HeadCache&) = delete;

  // The files whose heads are wanted now, each once: heads of other files are dropped, missing
  // ones wait to be decoded, kept ones to be checked.
  void keepOnly(const std::vector<QString>& files);
  // Background thread: decodes the head of one waiting file at `rate`. False when none waited.
  bool decodeWaiting(int rate);
  // Background thread: drops a kept head whose file changed unseen. False when none waited.
  bool checkKept();
  // Every kept head is to be checked against its file.
  void checkAll();
  // The heads of these files are dropped at once and decoded again.
  void drop(const std::vector<QString>& fileNames);
  // Every head is dropped and decoded again (at a new rate).
  void dropAll();

  Heads heads() const;
  std::size_t headCount() const;
  std::size_t headBytes() const;

  // Frames of each MIDI note's head: about 340 ms at 48 kHz. The decoder thread's first frames
  // behind a head came up to 116 ms after the note with the file out of the page cache on a
  // busy machine (bench_engine_io); this leaves a slower disk or share three times that. The
  // heads take at most 128 MiB together (a thousand files at 48 kHz).
  static constexpr std::size_t kHeadFrames = 16384;
  static constexpr std::size_t kHeadMemoryBound = std::size_t(128) << 20;

 private:
  DecoderService& m_decoder;
  FileWatch& m_watch;
  const std::function<void()> m_headsChanged;

  mutable std::mutex m_mutex;
  std::vector<QString> m_wanted;
  Heads m_heads;
  std::size_t m_bytes = 0;
  std::vector<QString> m_toHead;
  std::vector<QString> m_toCheck; // kept heads whose file may have changed unseen
  QString m_decoding; // the head the background thread decodes now
  bool m_decodingChanged = false; // its file changed meanwhile
  int m_headsSinceChange = 0;
};
