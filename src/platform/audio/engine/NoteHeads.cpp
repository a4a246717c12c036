/*
 * Ties the head cache, the note table, the blank pool and fire adoption together. Card changes and
 * decoded or dropped heads rebuild the published note table, because the cache's change callback
 * is rebuildNoteTable. fireNote reads that table on the audio thread, arms a blank with the note's
 * head and gain, and hands it to the renderer. Background work decodes waiting heads before it
 * checks kept ones.
 */
#include "audio/engine/NoteHeads.h"

#include "audio/engine/FileGains.h"
#include "audio/engine/Renderer.h"
#include "audio/engine/SoundHead.h"
#include "audio/sources/AudioSource.h"
#include "audio/sources/DecoderService.h"

#include <set>

NoteHeads::NoteHeads(
    Renderer& renderer, DecoderService& decoder, FileWatch& watch, const FileGains& gains)
    : m_renderer(renderer), m_decoder(decoder), m_gains(gains),
      m_cache(decoder, watch, [this] { rebuildNoteTable(); }), m_changes(m_cache, watch),
      m_blanks(decoder), m_adoption(renderer, decoder, m_blanks) {
}

// Runs on the audio thread: no locks, no allocation.
std::uint64_t NoteHeads::fireNote(int channel, int note, int frame) {
  // A serial of 0 means nothing was fired. The table's slot is (channel - 1) * 128 + note, so
  // channel 16, note 127 is slot 2047, the last of 2048.
  if (channel < 1 || channel > 16 || note < 0 || note > 127) return 0;
  std::uint64_t serial = 0;
  const NoteTable* table = m_table.beginRead();
  const int rate = m_outputRate.load(std::memory_order_acquire);
  if (table && rate > 0) {
    const SoundHead* head = table->at(channel, note);
    RenderCommand* command = nullptr;
    if (head && head->outputRate == rate && m_renderer.canFire() && (command = m_blanks.take())) {
      command->frame = frame < 0 ? 0 : unsigned(frame);
      command->source->setGain(table->gainAt(channel, note));
      command->source->arm(table->shared(channel, note));
      serial = command->source->serial.load(std::memory_order_relaxed);
      m_renderer.fire(command);
    }
  }
  // Reached on every path after beginRead, even when nothing fired: otherwise the count stays odd
  // and publish waits forever.
  m_table.endRead();
  return serial;
}

void NoteHeads::setNoteSounds(std::vector<NoteSound> sounds) {
  std::vector<QString> files;
  {
    std::lock_guard lock(m_mutex);
    m_noteSounds = NoteTable::firstSounds(sounds);
    std::set<QString> seen;
    for (const NoteSound& sound : m_noteSounds)
      if (!sound.fileName.isEmpty() && seen.insert(sound.fileName).second)
        files.push_back(sound.fileName);
  }
  m_changes.cardsChanged(files);
  // Now: a note whose card changed answers as the card says from the next note on, by the
  // user-interface thread until its new head is ready.
  rebuildNoteTable();
  m_decoder.wakeBackground();
}

void NoteHeads::rebuildNoteTable() {
  m_table.rebuild([this] {
    const FileGains::Map gains = m_gains.all();
    const HeadCache::Heads heads = m_cache.heads();
    // Heads and gains are copied before m_mutex is taken, so the cache's lock is never held inside
    // this one.
    std::lock_guard lock(m_mutex);
    return NoteTable::build(m_noteSounds, heads, m_outputRate.load(), gains);
  });
}

bool NoteHeads::backgroundJob() {
  return m_cache.decodeWaiting(m_outputRate.load()) || m_cache.checkKept();
}

void NoteHeads::setOutputRate(int rate) {
  // Stored before the policy may drop every head, so the rebuild that the drop triggers reads the
  // new rate.
  m_outputRate = rate;
  m_changes.outputRateChanged(rate);
}
