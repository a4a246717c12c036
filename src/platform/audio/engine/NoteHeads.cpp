#include "audio/engine/NoteHeads.h"

#include "audio/engine/AudioEngineTimes.h"
#include "audio/engine/FileGains.h"
#include "audio/engine/Renderer.h"
#include "audio/engine/SoundHead.h"
#include "audio/sources/AudioSource.h"
#include "audio/sources/DecoderService.h"
#include "audio/sources/FileStamp.h"
#include "audio/sources/FileWatch.h"

#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// How many heads are decoded before the table is rebuilt with them, while many wait.
constexpr int kHeadsPerRebuild = 32;

bool sameFile(const QString& a, const QString& b) {
  return a == b || QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

} // namespace

NoteHeads::NoteHeads(
    Renderer& renderer, DecoderService& decoder, FileWatch& watch, const FileGains& gains)
    : m_renderer(renderer), m_decoder(decoder), m_watch(watch), m_gains(gains) {
  m_blanks.reserve(std::size_t(kSpareBlanks) * 2);
  refillBlanks();
}

// No render and no MIDI delivery runs any more.
NoteHeads::~NoteHeads() {
  delete m_noteTable.exchange(nullptr);
  RenderCommand* command = nullptr;
  while (m_spareBlanks.pop(command))
    delete command;
}

// Runs on the audio thread: no locks, no allocation.
std::uint64_t NoteHeads::fireNote(int channel, int note, int frame) {
  if (channel < 1 || channel > 16 || note < 0 || note > 127) return 0;
  // Odd while the table is in use (see publishNoteTable).
  m_fireCalls.fetch_add(1, std::memory_order_seq_cst);
  std::uint64_t serial = 0;
  const NoteTable* table = m_noteTable.load(std::memory_order_seq_cst);
  const int rate = m_outputRate.load(std::memory_order_acquire);
  if (table && rate > 0) {
    const SoundHead* head = table->at(channel, note);
    RenderCommand* command = nullptr;
    if (head && head->outputRate == rate && m_renderer.canFire() && m_spareBlanks.pop(command)) {
      command->frame = frame < 0 ? 0 : unsigned(frame);
      command->source->setGain(table->gainAt(channel, note));
      command->source->arm(table->shared(channel, note));
      serial = command->source->serial.load(std::memory_order_relaxed);
      m_renderer.fire(command);
    }
  }
  m_fireCalls.fetch_add(1, std::memory_order_seq_cst);
  return serial;
}

void NoteHeads::setNoteSounds(std::vector<NoteSound> sounds) {
  {
    std::lock_guard lock(m_mutex);
    m_noteSounds = NoteTable::firstSounds(sounds);
    std::set<QString> wanted;
    m_toHead.clear();
    m_toCheck.clear();
    for (const NoteSound& sound : m_noteSounds) {
      if (sound.fileName.isEmpty() || !wanted.insert(sound.fileName).second) continue;
      const auto found = m_heads.find(sound.fileName);
      // A file that did not decode is tried again: it may be there now. One kept is checked
      // again: it may have changed while nothing watched it.
      if (found == m_heads.end() || !found->second)
        m_toHead.push_back(sound.fileName);
      else
        m_toCheck.push_back(sound.fileName);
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
  watchOnlyNoteFiles();
  // Now: a note whose card changed answers as the card says from the next note on, by the
  // user-interface thread until its new head is ready.
  rebuildNoteTable();
  m_decoder.wakeBackground();
}

void NoteHeads::watchOnlyNoteFiles() {
  std::set<QString> files;
  {
    std::lock_guard lock(m_mutex);
    for (const NoteSound& sound : m_noteSounds)
      if (!sound.fileName.isEmpty()) files.insert(sound.fileName);
  }
  m_watch.keepOnly(files);
}

void NoteHeads::rebuildNoteTable() {
  // Held from the snapshot to the publication, so that a table never replaces a newer one.
  std::lock_guard tableLock(m_tableMutex);
  std::unique_ptr<NoteTable> table;
  const FileGains::Map gains = m_gains.all();
  {
    std::lock_guard lock(m_mutex);
    table = NoteTable::build(m_noteSounds, m_heads, m_outputRate.load(), gains);
  }
  publishNoteTable(std::move(table));
}

// Under m_tableMutex.
void NoteHeads::publishNoteTable(std::unique_ptr<NoteTable> table) {
  NoteTable* old = m_noteTable.exchange(table.release(), std::memory_order_seq_cst);
  // A call that started before the exchange may still read the old table; one that starts
  // after it reads the new one. Such a call lasts microseconds.
  const std::uint64_t calls = m_fireCalls.load(std::memory_order_seq_cst);
  if (calls & 1)
    while (m_fireCalls.load(std::memory_order_seq_cst) == calls)
      std::this_thread::yield();
  delete old;
}

bool NoteHeads::backgroundJob() {
  return decodeWaitingHead() || checkKeptHead();
}

// Background thread: decodes the head of one waiting file. False when none waited.
bool NoteHeads::decodeWaitingHead() {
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
    m_decoding = fileName;
    m_decodingChanged = false;
  }
  const int rate = m_outputRate.load();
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
  bool rebuild = false;
  {
    std::lock_guard lock(m_mutex);
    m_decoding.clear();
    const bool stillWanted = std::any_of(m_noteSounds.begin(), m_noteSounds.end(),
        [&](const NoteSound& sound) { return sound.fileName == fileName; });
    if (m_decodingChanged) {
      // Written or replaced while it was read: what was read may be half of each.
      m_toHead.push_back(fileName);
    } else if (stillWanted) {
      auto& kept = m_heads[fileName];
      if (kept) m_headBytes -= kept->bytes();
      kept = head;
      if (head) m_headBytes += head->bytes();
    }
    rebuild = m_toHead.empty() || ++m_headsSinceRebuild >= kHeadsPerRebuild;
    if (rebuild) m_headsSinceRebuild = 0;
  }
  if (rebuild) rebuildNoteTable();
  return true;
}

// Background thread: a kept head whose file no longer has the size and time it was decoded
// from is dropped and decoded again. False when none waited.
bool NoteHeads::checkKeptHead() {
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
  if (FileStamp::of(fileName) != FileStamp { head->fileSize, head->fileModified })
    dropHeads({ fileName });
  return true;
}

// Decoder thread, or background thread: the heads of these files are dropped from the table
// at once and decoded again.
void NoteHeads::dropHeads(const std::vector<QString>& fileNames) {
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
        if (it->second) m_headBytes -= it->second->bytes();
        if (std::find(m_toHead.begin(), m_toHead.end(), it->first) == m_toHead.end())
          m_toHead.push_back(it->first);
        it = m_heads.erase(it);
        dropped = true;
      }
    }
  }
  if (dropped) rebuildNoteTable();
  m_decoder.wakeBackground();
}

void NoteHeads::filesChanged(const std::vector<QString>& fileNames, bool overflow) {
  if (!overflow) {
    dropHeads(fileNames);
    return;
  }
  // Events were lost: every kept head is checked against its file.
  {
    std::lock_guard lock(m_mutex);
    m_toCheck.clear();
    for (const auto& [file, head] : m_heads)
      if (head) m_toCheck.push_back(file);
  }
  dropHeads(fileNames);
}

void NoteHeads::setOutputRate(int rate) {
  m_outputRate = rate;
  // Also after the server was away: the heads are decoded at the rate of the output they play
  // on.
  if (rate > 0 && m_headsRate.exchange(rate) != rate) dropAllHeads();
}

// A new output rate: every head is decoded again at it.
void NoteHeads::dropAllHeads() {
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
  m_decoder.wakeBackground();
}

// Decoder thread (and construction).
void NoteHeads::refillBlanks() {
  for (;;) {
    {
      std::lock_guard lock(m_mutex);
      if (int(m_blanks.size()) >= kSpareBlanks) return;
    }
    // Made outside the lock: the user-interface thread takes it to adopt.
    auto blank = std::make_shared<AudioSource>(enginetimes::kRingFrames);
    blank->serial = m_decoder.newSerial();
    auto* command = new RenderCommand { blank };
    std::lock_guard lock(m_mutex);
    if (!m_spareBlanks.push(command)) {
      delete command;
      return;
    }
    m_blanks.push_back(std::move(blank));
  }
}

// Decoder thread: a blank the MIDI thread armed joins the open sources, so that its file is
// opened and decoded behind its head, and a new blank takes its place.
void NoteHeads::takeFiredBlanks() {
  std::vector<std::shared_ptr<AudioSource>> armed;
  armed.reserve(std::size_t(kSpareBlanks) * 2);
  {
    std::lock_guard lock(m_mutex);
    for (auto it = m_blanks.begin(); it != m_blanks.end();) {
      if (!(*it)->armed()) {
        ++it;
        continue;
      }
      // Joins the open sources under this lock, so that adoptFired() finds it in one place or
      // the other.
      m_decoder.addActive(*it);
      armed.push_back(std::move(*it));
      it = m_blanks.erase(it);
    }
  }
  for (const auto& source : armed)
    m_decoder.measureLater(source);
  // Also when none was found here: the user-interface thread may have adopted an armed blank
  // first, and the spares would otherwise dwindle until no note fires on arrival.
  refillBlanks();
}

void NoteHeads::relayStarts() {
  { std::lock_guard lock(m_startMutex); }
  m_started.notify_all();
}

FiredSound NoteHeads::adoptFired(
    std::uint64_t serial, std::shared_ptr<AudioSource>* source, std::int64_t periodsUs) {
  std::shared_ptr<AudioSource> fired;
  {
    std::lock_guard lock(m_mutex);
    const auto found = std::find_if(
        m_blanks.begin(), m_blanks.end(), [&](const std::shared_ptr<AudioSource>& blank) {
          return blank->serial == serial && blank->armed();
        });
    if (found != m_blanks.end()) {
      fired = std::move(*found);
      m_blanks.erase(found);
      m_decoder.addActive(fired);
    } else {
      fired = m_decoder.findActive(serial);
    }
  }
  if (!fired) return FiredSound::NotStarted;
  // The note reaches this thread as soon as it arrives, possibly before the output has started
  // it: the decoder thread, which the renderer wakes when it starts a fire, wakes this one.
  using namespace std::chrono;
  const auto deadline
      = steady_clock::now() + std::max<microseconds>(microseconds(periodsUs), milliseconds(20));
  {
    std::unique_lock lock(m_startMutex);
    m_started.wait_until(lock, deadline, [&] { return fired->startedAfter() >= 0; });
  }
  const std::int64_t after = fired->startedAfter();
  // Started after every play and stop asked so far: it is what plays now.
  if (after >= 0 && std::uint64_t(after) == m_renderer.lastCommandSerial()) {
    *source = fired;
    return FiredSound::Adopted;
  }
  m_decoder.release(fired);
  return after < 0 ? FiredSound::NotStarted : FiredSound::Superseded;
}

std::size_t NoteHeads::headCount() const {
  std::lock_guard lock(m_mutex);
  std::size_t count = 0;
  for (const auto& [file, head] : m_heads)
    count += head ? 1 : 0;
  return count;
}

std::size_t NoteHeads::headBytes() const {
  std::lock_guard lock(m_mutex);
  return m_headBytes;
}
