#pragma once

#include "audio/engine/NoteTable.h"
#include "audio/engine/RenderCommand.h"
#include "realtime/SpscRing.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class AudioSource;
class DecoderService;
class FileGains;
class FileWatch;
class Renderer;
struct SoundHead;

// MIDI notes that start their sound without the user-interface thread. It keeps the head of
// every note's sound decoded (at the output's rate), a table from note to head that the MIDI
// thread reads, and blank sources made ahead; a note arms a blank with its head and hands it to
// the renderer, which starts it in the same cycle, at the note's frame. The user-interface
// thread then adopts the started sound as if it had opened and played it.
//
// A head is valid only for its file as it is: the files with heads are watched, and a head is
// dropped the moment its file is written, replaced or deleted (the note then goes the usual
// way until the new head is decoded).
class NoteHeads {
 public:
  NoteHeads(Renderer& renderer, DecoderService& decoder, FileWatch& watch, const FileGains& gains);
  ~NoteHeads();
  NoteHeads(const NoteHeads&) = delete;
  NoteHeads& operator=(const NoteHeads&) = delete;

  // User-interface thread: the sounds the notes start, first card first.
  void setNoteSounds(std::vector<NoteSound> sounds);
  // Runs on the audio thread: no locks, no allocation.
  std::uint64_t fireNote(int channel, int note, int frame);
  // User-interface thread: takes over the sound fireNote() started under that serial. Waits up
  // to a few periods (`periodsUs`) for the output to start it, woken by the decoder thread.
  FiredSound adoptFired(
      std::uint64_t serial, std::shared_ptr<AudioSource>* source, std::int64_t periodsUs);

  std::size_t headCount() const;
  std::size_t headBytes() const;

  // The files' gains changed: the notes fire at the new ones from now on.
  void gainsChanged() { rebuildNoteTable(); }

  // The output's rate (0: no output). Heads are decoded at it, and again when it changes.
  void setOutputRate(int rate);

  // Decoder thread: armed blanks join the open sources, and new blanks replace them.
  void takeFiredBlanks();
  // Decoder thread: wakes the user-interface thread waiting in adoptFired().
  void relayStarts();
  // Decoder thread: watched files changed.
  void filesChanged(const std::vector<QString>& fileNames, bool overflow);
  // Background thread: decodes one waiting head or checks one kept head. False when none waited.
  bool backgroundJob();

  // Frames of each MIDI note's head: about 340 ms at 48 kHz. The decoder thread's first frames
  // behind a head came up to 116 ms after the note with the file out of the page cache on a
  // busy machine (bench_engine_io); this leaves a slower disk or share three times that. The
  // heads take at most 128 MiB together (a thousand files at 48 kHz).
  static constexpr std::size_t kHeadFrames = 16384;
  static constexpr std::size_t kHeadMemoryBound = std::size_t(128) << 20;
  // Blanks ready for the MIDI thread; more notes than this within a few milliseconds go the
  // user-interface thread's way.
  static constexpr int kSpareBlanks = 16;

 private:
  void refillBlanks();
  bool decodeWaitingHead();
  bool checkKeptHead();
  void dropHeads(const std::vector<QString>& fileNames);
  void dropAllHeads();
  void rebuildNoteTable();
  void publishNoteTable(std::unique_ptr<NoteTable> table);
  void watchOnlyNoteFiles();

  Renderer& m_renderer;
  DecoderService& m_decoder;
  FileWatch& m_watch;
  const FileGains& m_gains;

  // The table is read by the MIDI thread inside fireNote() only: an odd m_fireCalls says a
  // call is under way, and a replaced table is freed once none is.
  std::atomic<NoteTable*> m_noteTable { nullptr };
  std::atomic<std::uint64_t> m_fireCalls { 0 };
  std::atomic<int> m_outputRate { 0 }; // of the open output, 0 while there is none
  std::atomic<int> m_headsRate { 0 }; // the rate the heads are decoded at
  std::mutex m_tableMutex; // between the threads that replace the table
  SpscRing<RenderCommand*> m_spareBlanks { 64 }; // decoder thread → MIDI thread

  // Under m_mutex: the blanks handed out and not yet seen armed, the note sounds, their heads.
  mutable std::mutex m_mutex;
  std::vector<std::shared_ptr<AudioSource>> m_blanks;
  std::vector<NoteSound> m_noteSounds;
  std::map<QString, std::shared_ptr<const SoundHead>> m_heads; // null: the file does not decode
  std::size_t m_headBytes = 0;
  std::vector<QString> m_toHead;
  std::vector<QString> m_toCheck; // kept heads whose file may have changed unseen
  QString m_decoding; // the head the background thread decodes now
  bool m_decodingChanged = false; // its file changed meanwhile
  int m_headsSinceRebuild = 0;

  std::mutex m_startMutex;
  std::condition_variable m_started;
};
