#pragma once

#include "audio/sources/FileStamp.h"
#include "audio/sources/LengthCache.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class AudioSource;
class FileWatch;
class WakeSignal;

// The engine's decoding, off the user-interface and audio threads. A decoder thread keeps the
// rings of the open sources full: it sleeps until the render step (a ring half empty, a fire
// started, a sound ended), the user-interface thread (a file opened) or the file watch wakes
// it, never on a timer. A background thread prepares files ahead (open, first part decoded),
// measures the exact length of the MP3s whose header does not give it (once per file), and runs
// the note heads' decoding: slow work that must never hold up what plays.
class DecoderService {
 public:
  // What the engine's other parts do on these threads.
  struct Hooks {
    std::function<void()> beforePass; // decoder thread, before each round of filling
    std::function<void()> afterPass; // decoder thread, after each round
    std::function<bool()> backgroundJob; // background thread: one unit; false when none waited
    // Decoder thread: watched files that changed (all may have, with `overflow`).
    std::function<void(const std::vector<QString>&, bool overflow)> filesChanged;
    // Decoder thread: a fired head turned out older than its file.
    std::function<void(const QString&)> headStale;
    // Background thread, every kRecheckInterval: looks again at what no event may tell.
    std::function<void()> recheck;
    // Decoder thread: a levelled sound's gain was cut so as not to play above −1 dBFS, from
    // `gainSet` to `gainNow`.
    std::function<void(const QString&, float gainSet, float gainNow)> gainCut;
  };

  DecoderService(WakeSignal& wake, FileWatch& watch, int preparedFiles);
  ~DecoderService();
  DecoderService(const DecoderService&) = delete;
  DecoderService& operator=(const DecoderService&) = delete;

  // Set once, before the threads start.
  void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
  void startThreads();
  // Stops the threads, waiting until `deadline` at most. False when one did not finish in time
  // (stuck in a read that does not return): it was left running, and the service must then be
  // leaked rather than destroyed.
  bool stopThreads(std::chrono::steady_clock::time_point deadline);

  // Called on the decoder thread when a playing source has played its last frame.
  void setEndHandler(std::function<void(AudioSource*)> handler);

  // Opens the file at `outputRate` (from what was prepared when it still stands) with its first
  // part decoded, and keeps it filled from then on. Throws std::runtime_error.
  std::shared_ptr<AudioSource> open(const QString& fileName, int outputRate);
  // Opens the file and decodes its first part in the background, for a later open().
  void prepare(const QString& fileName, int outputRate);
  void dropPrepared();
  // A source decoded by the decoder thread from now on (a fired blank); one released is not.
  void addActive(std::shared_ptr<AudioSource> source);
  void release(const std::shared_ptr<AudioSource>& source);
  std::shared_ptr<AudioSource> findActive(std::uint64_t serial) const;
  // Measures the source's exact length in the background when its header does not give it.
  void measureLater(const std::shared_ptr<AudioSource>& source);
  // The exact length of an unchanged file measured before, or -1.
  std::int64_t knownLength(const QString& fileName) const;

  std::uint64_t newSerial() { return ++m_nextSerial; }
  // Wakes the background thread: a background job waits.
  void wakeBackground();
  // Underruns of every sound so far (counted as the decoder sees them).
  std::uint64_t underrunCount() const { return m_underruns.load(std::memory_order_relaxed); }
  // Sources the decoder thread keeps filled now (takes the service's lock).
  std::size_t activeCount() const {
    std::lock_guard guard(m_mutex);
    return m_active.size();
  }

  // The decoder's and background thread's work done now on the caller's thread, for engines
  // without threads: fills every open source's ring, prepares what waits, reports ends.
  void service();

  // Frames decoded ahead by open() before it returns.
  static constexpr std::size_t kFirstPartFrames = 2048;
  // Frames decoded ahead by prepare(), in the background.
  static constexpr std::size_t kPreparedPartFrames = 8192;
  // How often the background thread runs the recheck hook: a few seconds, so that a change no
  // event told of is caught before the next cue, without waking an idle machine much.
  static constexpr std::chrono::seconds kRecheckInterval { 3 };

 private:
  struct Prepared {
    QString fileName;
    FileStamp stamp; // of the file when it was opened
    std::shared_ptr<AudioSource> source;
  };

  void decoderLoop();
  void backgroundLoop();
  void threadFinished();
  bool quitting() const;
  void handleFileEvents();
  bool fillRound(bool fillAll);
  void reportSources();
  void snapshotActive();
  void recheckWhenDue();
  bool prepareWaiting();
  bool measureWaiting();
  std::shared_ptr<AudioSource> takePrepared(const QString& fileName);
  void dropPreparedFiles(const std::vector<QString>& fileNames, bool all);

  WakeSignal& m_wake;
  FileWatch& m_watch;
  const int m_preparedFiles;
  Hooks m_hooks;
  LengthCache m_lengths;
  std::atomic<std::uint64_t> m_nextSerial { 0 };
  std::atomic<std::uint64_t> m_underruns { 0 };

  std::mutex m_handlerMutex;
  std::function<void(AudioSource*)> m_endHandler;

  // Between the user-interface thread and the two threads. Nothing is allocated while it is
  // held on the threads: the lists grow in capacity reserved ahead, or by splicing nodes made
  // outside it.
  mutable std::mutex m_mutex;
  std::condition_variable m_backgroundWake;
  std::vector<std::shared_ptr<AudioSource>> m_active;
  std::list<QString> m_toPrepare;
  std::list<Prepared> m_prepared; // oldest first
  std::list<std::weak_ptr<AudioSource>> m_toMeasure;
  int m_preparedRate = 0;
  bool m_backgroundPoked = false;
  // Background thread (or the caller of service()): when the recheck hook runs next.
  std::chrono::steady_clock::time_point m_nextRecheck = std::chrono::steady_clock::now();
  bool m_quit = false;
  int m_threadsRunning = 0;
  std::condition_variable m_threadsDone;
  // Decoder thread: the sources of the round under way.
  std::vector<std::shared_ptr<AudioSource>> m_passSources;
  std::thread m_decoder;
  std::thread m_background;
};
