// The engine's MIDI side: the heads of the notes' sounds, the table the MIDI thread reads, the
// blanks it arms, and the user-interface thread's adoption of what it started.
#include "AudioEngine.h"
#include "AudioSource.h"
#include "SoundHead.h"

#include <chrono>
#include <set>
#include <thread>

namespace {

// How many heads are decoded before the table is rebuilt with them, while many wait.
constexpr int kHeadsPerRebuild = 32;

} // namespace

// Runs on the audio thread: no locks, no allocation.
std::uint64_t AudioEngine::fireNote(int channel, int note, int frame) {
  if (channel < 1 || channel > 16 || note < 0 || note > 127) return 0;
  // Odd while the table is in use (see publishNoteTable).
  m_fireCalls.fetch_add(1, std::memory_order_seq_cst);
  std::uint64_t serial = 0;
  const NoteTable* table = m_noteTable.load(std::memory_order_seq_cst);
  const int rate = m_outputRate.load(std::memory_order_acquire);
  if (table && rate > 0) {
    const SoundHead* head = table->at(channel, note);
    Command* command = nullptr;
    if (head && head->outputRate == rate && m_fires.writeSpace() > 0
        && m_spareBlanks.pop(command)) {
      command->frame = frame < 0 ? 0 : unsigned(frame);
      command->source->arm(table->shared(channel, note));
      serial = command->source->serial.load(std::memory_order_relaxed);
      m_fires.push(command);
    }
  }
  m_fireCalls.fetch_add(1, std::memory_order_seq_cst);
  return serial;
}

void AudioEngine::setNoteSounds(std::vector<NoteSound> sounds) {
  {
    std::lock_guard lock(m_mutex);
    m_noteSounds = NoteTable::firstSounds(sounds);
    std::set<QString> wanted;
    m_toHead.clear();
    for (const NoteSound& sound : m_noteSounds) {
      if (sound.fileName.isEmpty() || !wanted.insert(sound.fileName).second) continue;
      const auto found = m_heads.find(sound.fileName);
      // A file that did not decode is tried again: it may be there now.
      if (found == m_heads.end() || !found->second) m_toHead.push_back(sound.fileName);
    }
    for (auto it = m_heads.begin(); it != m_heads.end();) {
      if (wanted.count(it->first)) {
        ++it;
        continue;
      }
      if (it->second) m_headBytes -= it->second->bytes();
      it = m_heads.erase(it);
    }
  }
  // Now: a note whose card changed answers as the card says from the next note on, by the
  // user-interface thread until its new head is ready.
  rebuildNoteTable();
  m_measureWake.notify_one();
}

void AudioEngine::rebuildNoteTable() {
  // Held from the snapshot to the publication, so that a table never replaces a newer one.
  std::lock_guard tableLock(m_tableMutex);
  std::unique_ptr<NoteTable> table;
  {
    std::lock_guard lock(m_mutex);
    table = NoteTable::build(m_noteSounds, m_heads, m_outputRate.load());
  }
  publishNoteTable(std::move(table));
}

// Under m_tableMutex.
void AudioEngine::publishNoteTable(std::unique_ptr<NoteTable> table) {
  NoteTable* old = m_noteTable.exchange(table.release(), std::memory_order_seq_cst);
  // A call that started before the exchange may still read the old table; one that starts
  // after it reads the new one. Such a call lasts microseconds.
  const std::uint64_t calls = m_fireCalls.load(std::memory_order_seq_cst);
  if (calls & 1)
    while (m_fireCalls.load(std::memory_order_seq_cst) == calls)
      std::this_thread::yield();
  delete old;
}

// Background thread: decodes the head of one waiting file. False when none waited.
bool AudioEngine::prepareHeadWaiting() {
  QString fileName;
  {
    std::lock_guard lock(m_mutex);
    if (m_toHead.empty()) return false;
    fileName = m_toHead.front();
    m_toHead.erase(m_toHead.begin());
    // Beyond the bound, the notes left go the user-interface thread's way.
    if (m_headBytes >= kHeadMemoryBound) {
      m_toHead.clear();
      return true;
    }
  }
  const int rate = m_outputRate.load();
  if (rate <= 0) return true; // headed again when an output opens
  std::shared_ptr<const SoundHead> head;
  try {
    head = SoundHead::decode(fileName, rate, kHeadFrames, kRingFrames);
  } catch (const std::exception&) {
    // The card fires the usual way, and fails the usual way.
  }
  bool rebuild = false;
  {
    std::lock_guard lock(m_mutex);
    auto& kept = m_heads[fileName];
    if (kept) m_headBytes -= kept->bytes();
    kept = head;
    if (head) m_headBytes += head->bytes();
    rebuild = m_toHead.empty() || ++m_headsSinceRebuild >= kHeadsPerRebuild;
    if (rebuild) m_headsSinceRebuild = 0;
  }
  if (rebuild) rebuildNoteTable();
  return true;
}

// A new output rate: every head is decoded again at it.
void AudioEngine::dropAllHeads() {
  {
    std::lock_guard lock(m_mutex);
    m_heads.clear();
    m_headBytes = 0;
    m_toHead.clear();
    std::set<QString> queued;
    for (const NoteSound& sound : m_noteSounds)
      if (!sound.fileName.isEmpty() && queued.insert(sound.fileName).second)
        m_toHead.push_back(sound.fileName);
  }
  rebuildNoteTable();
  m_measureWake.notify_one();
}

// Decoder thread: a file rewritten since its head was decoded gets a new head.
void AudioEngine::headAgain(const std::shared_ptr<AudioSource>& source) {
  {
    std::lock_guard lock(m_mutex);
    const auto found = m_heads.find(source->fileName());
    if (found == m_heads.end()) return;
    if (found->second) m_headBytes -= found->second->bytes();
    m_heads.erase(found);
    m_toHead.push_back(source->fileName());
  }
  m_measureWake.notify_one();
}

void AudioEngine::refillBlanks() {
  std::lock_guard lock(m_mutex);
  while (int(m_blanks.size()) < kSpareBlanks) {
    auto blank = std::make_shared<AudioSource>(kRingFrames);
    blank->serial = ++m_nextSerial;
    auto* command = new Command { blank };
    if (!m_spareBlanks.push(command)) {
      delete command;
      return;
    }
    m_blanks.push_back(std::move(blank));
  }
}

// Decoder thread: a blank the MIDI thread armed joins the open sources, so that its file is
// opened and decoded behind its head, and a new blank takes its place.
void AudioEngine::takeFiredBlanks() {
  {
    std::lock_guard lock(m_mutex);
    for (auto it = m_blanks.begin(); it != m_blanks.end();) {
      if (!(*it)->armed()) {
        ++it;
        continue;
      }
      m_active.push_back(std::move(*it));
      it = m_blanks.erase(it);
    }
  }
  // Also when none was found here: the user-interface thread may have adopted an armed blank
  // first, and the spares would otherwise dwindle until no note fires on arrival.
  refillBlanks();
}

FiredSound AudioEngine::adoptFired(std::uint64_t serial, std::shared_ptr<AudioSource>* source) {
  std::shared_ptr<AudioSource> fired;
  {
    std::lock_guard lock(m_mutex);
    for (const auto& active : m_active)
      if (active->serial == serial) fired = active;
    for (auto it = m_blanks.begin(); !fired && it != m_blanks.end(); ++it) {
      if ((*it)->serial != serial || !(*it)->armed()) continue;
      fired = std::move(*it);
      m_blanks.erase(it);
      m_active.push_back(fired);
      break;
    }
  }
  if (!fired) return FiredSound::NotStarted;
  m_wake.notify_one();
  // The note reaches this thread as soon as it arrives, possibly before the output has started
  // it: give the output a few periods.
  using namespace std::chrono;
  const OutputState output = outputState();
  const auto periods = output.sampleRate > 0
      ? microseconds(3000000ll * output.periodFrames / unsigned(output.sampleRate))
      : microseconds(0);
  const auto deadline = steady_clock::now() + std::max<microseconds>(periods, milliseconds(20));
  while (fired->startedAfter() < 0 && steady_clock::now() < deadline)
    std::this_thread::sleep_for(microseconds(100));
  const std::int64_t after = fired->startedAfter();
  // Started after every play and stop asked so far: it is what plays now.
  if (after >= 0 && std::uint64_t(after) == m_commandSerial) {
    *source = fired;
    return FiredSound::Adopted;
  }
  release(fired);
  return after < 0 ? FiredSound::NotStarted : FiredSound::Superseded;
}

std::size_t AudioEngine::headCount() const {
  std::lock_guard lock(m_mutex);
  std::size_t count = 0;
  for (const auto& [file, head] : m_heads)
    count += head ? 1 : 0;
  return count;
}

std::size_t AudioEngine::headBytes() const {
  std::lock_guard lock(m_mutex);
  return m_headBytes;
}

// No render and no MIDI delivery runs any more.
void AudioEngine::freeNoteFiring() {
  delete m_noteTable.exchange(nullptr);
  Command* command = nullptr;
  while (m_spareBlanks.pop(command))
    delete command;
  while (m_fires.pop(command))
    delete command;
}
