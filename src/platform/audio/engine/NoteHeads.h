#pragma once

#include "audio/engine/BlankPool.h"
#include "audio/engine/FireAdoption.h"
#include "audio/engine/HeadCache.h"
#include "audio/engine/HeadChangePolicy.h"
#include "audio/engine/NoteTable.h"
#include "audio/engine/NoteTablePublisher.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class AudioSource;
class DecoderService;
class FileGains;
class FileWatch;
class Renderer;

// MIDI notes that start their sound without the user-interface thread. It keeps the head of
// every note's sound decoded (at the output's rate), a table from note to head that the MIDI
// thread reads, and blank sources made ahead; a note arms a blank with its head and hands it to
// the renderer, which starts it in the same cycle, at the note's frame. The user-interface
// thread then adopts the started sound as if it had opened and played it.
class NoteHeads {
 public:
  NoteHeads(Renderer& renderer, DecoderService& decoder, FileWatch& watch, const FileGains& gains);
  NoteHeads(const NoteHeads&) = delete;
  NoteHeads& operator=(const NoteHeads&) = delete;

  // User-interface thread: the sounds the notes start, first card first.
  void setNoteSounds(std::vector<NoteSound> sounds);
  // Runs on the audio thread: no locks, no allocation.
  std::uint64_t fireNote(int channel, int note, int frame);
  // User-interface thread: takes over the sound fireNote() started under that serial.
  FiredSound adoptFired(
      std::uint64_t serial, std::shared_ptr<AudioSource>* source, std::int64_t periodsUs) {
    return m_adoption.adopt(serial, source, periodsUs);
  }

  // User-interface thread: a sound fired under that serial that nobody will adopt.
  void releaseFired(std::uint64_t serial) { m_adoption.release(serial); }

  std::size_t headCount() const { return m_cache.headCount(); }
  std::size_t headBytes() const { return m_cache.headBytes(); }

  // The files' gains changed: the notes fire at the new ones from now on.
  void gainsChanged() { rebuildNoteTable(); }
  // The output's rate (0: no output).
  void setOutputRate(int rate);

  // Decoder thread: armed blanks join the open sources, and new blanks replace them.
  void takeFiredBlanks() { m_blanks.takeFiredBlanks(); }
  // Decoder thread: wakes the user-interface thread waiting in adoptFired().
  void relayStarts() { m_adoption.relayStarts(); }
  // Decoder thread: watched files changed.
  void filesChanged(const std::vector<QString>& fileNames, bool overflow) {
    m_changes.filesChanged(fileNames, overflow);
  }
  // Background thread, every few seconds.
  void recheck() { m_changes.recheck(); }
  // Background thread: decodes one waiting head or checks one kept head. False when none waited.
  bool backgroundJob();

  static constexpr std::size_t kHeadFrames = HeadCache::kHeadFrames;
  static constexpr std::size_t kHeadMemoryBound = HeadCache::kHeadMemoryBound;
  static constexpr int kSpareBlanks = BlankPool::kSpareBlanks;

 private:
  void rebuildNoteTable();

  Renderer& m_renderer;
  DecoderService& m_decoder;
  const FileGains& m_gains;
  std::atomic<int> m_outputRate { 0 }; // of the open output, 0 while there is none

  mutable std::mutex m_mutex;
  std::vector<NoteSound> m_noteSounds; // under m_mutex

  NoteTablePublisher m_table;
  HeadCache m_cache;
  HeadChangePolicy m_changes;
  BlankPool m_blanks;
  FireAdoption m_adoption;
};
