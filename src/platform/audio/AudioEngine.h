#pragma once

#include "AudioOutput.h"
#include "AudioOutputOptions.h"
#include "NoteTable.h"
#include "SpscRing.h"
#include "midi/NoteTrigger.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class AudioSource;
struct SoundHead;

// The real-time part of the player: one output, opened once and kept open (and opened again in
// the background when its device or server goes away), a decoder thread that keeps the open
// sources' rings full, and the render step that copies the playing source to the output.
// The user-interface thread talks to the render step through one atomic command slot; the
// render step hands the commands it has done with back through a ring, and the decoder thread
// frees them, so nothing is ever allocated or freed on the audio thread.
//
// MIDI notes can start their sound without the user-interface thread: the engine keeps the
// head of every note's sound decoded, a table from note to head, and blank sources made ahead;
// the MIDI driver's thread arms a blank with the head and hands it to the render step, which
// starts it in the same cycle, at the note's frame. The user-interface thread then adopts the
// started sound (adoptFired) as if it had opened and played it.
class AudioEngine : private AudioRenderer, public midi::NoteTrigger {
 public:
  struct OutputState {
    bool open = false;
    QString name; // "JACK", "PulseAudio", "ALSA hw:…" while open
    QString reason; // why there is no output while closed
    int sampleRate = 0;
    unsigned int periodFrames = 0;
  };

  // The program's engine: a device output as `options` ask, a decoder thread, and a keeper
  // thread that replaces a dead output about once a second.
  explicit AudioEngine(const AudioOutputOptions& options);
  // An engine on a given output (a test's pulled output), with no thread of its own: the
  // caller decodes with service() between the periods it pulls.
  AudioEngine(std::unique_ptr<AudioOutput> output, const AudioOutputOptions& options);
  ~AudioEngine();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  bool hasOutput() const { return outputState().open; }
  OutputState outputState() const;
  int sampleRate() const { return outputState().sampleRate; }
  unsigned int periodFrames() const { return outputState().periodFrames; }
  QString backendName() const { return outputState().name; }
  // Called on the keeper thread after the output was lost or came back.
  void setOutputHandler(std::function<void()> handler);

  // Opens a regular file and decodes its first part, then lets the decoder thread go on with
  // it. Throws std::runtime_error when there is no output or the file cannot be decoded.
  std::shared_ptr<AudioSource> open(const QString& fileName);
  // Opens the file and decodes its first part in the background, so that a later open() of
  // the same, unchanged file takes no disk access and no decoding on the caller's thread.
  // The oldest prepared files are dropped beyond AudioOutputOptions::preparedFiles.
  void prepare(const QString& fileName);
  // Stops decoding a source the player has closed.
  void release(const std::shared_ptr<AudioSource>& source);

  // From the next period on, the output plays `source` (from where it is), or silence. The
  // sound in progress, if any, fades out beside it over kFadeMs: the new sound starts at once
  // at full level, and nothing clicks.
  void play(const std::shared_ptr<AudioSource>& source);
  void silence() { play(nullptr); }

  // The sounds MIDI notes start on their own, first match first (as the cards stand on the
  // wall). Heads are decoded in the background; until a note's head is ready, or beyond the
  // memory bound, fireNote() leaves that note to the caller.
  void setNoteSounds(std::vector<NoteSound> sounds);
  // Runs on the audio thread: no locks, no allocation.
  std::uint64_t fireNote(int channel, int note, int frame) override;

  // User-interface thread: takes over the sound fireNote() started under that serial (into
  // `source` when Adopted). Waits up to a few periods for the output to start it.
  FiredSound adoptFired(std::uint64_t serial, std::shared_ptr<AudioSource>* source);
  // Heads kept, and the memory they take.
  std::size_t headCount() const;
  std::size_t headBytes() const;

  // Called on the decoder thread when a playing source has played its last frame.
  void setEndHandler(std::function<void(AudioSource*)> handler);

  // The decoder's work done now on the caller's thread, for engines without threads: fills
  // every open source's ring, prepares what waits, reports ends.
  void service();

  // Stops the threads and the output. False when a thread did not finish in time (stuck in a
  // read that does not return): it was left running, and the engine must then be leaked
  // rather than destroyed.
  bool shutDown();

  // Frames decoded ahead by open() before it returns.
  static constexpr std::size_t kFirstPartFrames = 2048;
  // Frames decoded ahead by prepare(), in the background.
  static constexpr std::size_t kPreparedPartFrames = 8192;
  // How long a cut or stopped sound takes to fade to silence.
  static constexpr int kFadeMs = 3;
  // Frames of each MIDI note's head (about 170 ms at 48 kHz), and the most memory the heads
  // take together (64 MiB: over a thousand files at 48 kHz).
  static constexpr std::size_t kHeadFrames = 8192;
  static constexpr std::size_t kHeadMemoryBound = std::size_t(64) << 20;
  // Blanks ready for the MIDI thread; more notes than this within a few milliseconds go the
  // user-interface thread's way.
  static constexpr int kSpareBlanks = 16;
  // Frames each open file's ring holds: about 1.4 s at 48 kHz, enough to ride over a slow disk
  // without holding much per file.
  static constexpr std::size_t kRingFrames = 65536;

 private:
  struct Command {
    std::shared_ptr<AudioSource> source;
    std::uint64_t serial = 0; // the user-interface thread's commands, counted
    unsigned int frame = 0; // a MIDI fire: where in the cycle it starts
  };

  void render(float* out, unsigned int frames) override;
  void renderSpan(float* out, unsigned int frames);
  void start(Command* command);
  void mixFadingSource(float* out, unsigned int frames);
  void retire(Command* command);
  void resetRenderState();

  void refillBlanks();
  void takeFiredBlanks();
  bool prepareHeadWaiting();
  void rebuildNoteTable();
  void publishNoteTable(std::unique_ptr<NoteTable> table);
  void dropAllHeads();
  void headAgain(const std::shared_ptr<AudioSource>& source);
  void freeNoteFiring();

  bool openOutput(bool announce);
  void keeperLoop();
  void checkOutput();
  void notifyOutputChanged();

  void decoderLoop();
  void backgroundLoop();
  void threadFinished();
  void measureLater(const std::shared_ptr<AudioSource>& source);
  bool measureWaiting();
  bool decodePass(bool* urgent, bool fillAll);
  bool prepareWaiting();
  std::shared_ptr<AudioSource> takePrepared(const QString& fileName);
  void freeRetiredCommands();

  AudioOutputOptions m_options;

  mutable std::mutex m_outputMutex; // guards m_output and m_state
  std::unique_ptr<AudioOutput> m_output;
  OutputState m_state;
  std::function<void()> m_outputHandler;
  std::mutex m_keeperMutex;
  std::condition_variable m_keeperWake;
  bool m_keeperQuit = false;
  std::thread m_keeper;

  std::atomic<Command*> m_pending { nullptr };
  std::uint64_t m_commandSerial = 0; // user-interface thread
  // Owned by the render step while an output runs.
  std::uint64_t m_lastCommandStarted = 0;
  Command* m_current = nullptr;
  Command* m_fading = nullptr;
  unsigned int m_fadeDone = 0;
  std::atomic<unsigned int> m_fadeFrames { 144 };
  static constexpr unsigned int kFadeChunkFrames = 256;
  float m_fadeBuffer[kFadeChunkFrames * 2] = {};
  SpscRing<Command*> m_retired { 256 };

  mutable std::mutex m_mutex; // between the user-interface thread and the decoder thread only
  std::condition_variable m_wake;
  std::vector<std::shared_ptr<AudioSource>> m_active;
  std::function<void(AudioSource*)> m_endHandler;
  struct Prepared {
    QString fileName;
    qint64 size = 0;
    qint64 modified = 0;
    std::shared_ptr<AudioSource> source;
  };
  std::vector<QString> m_toPrepare;
  std::vector<Prepared> m_prepared; // oldest first
  // Sources whose exact length is still to be measured, on the background thread that also
  // prepares files: measuring a long MP3 reads the whole file, and a prepared file may be on a
  // share that does not answer; neither may hold up a fire or the decoding of what plays.
  std::vector<std::weak_ptr<AudioSource>> m_toMeasure;
  std::condition_variable m_measureWake;
  bool m_quit = false;
  std::atomic<std::uint64_t> m_nextSerial { 0 };

  // MIDI notes' own firing. The table is read by the MIDI thread inside fireNote() only: an odd
  // m_fireCalls says a call is under way, and a replaced table is freed once none is.
  std::atomic<NoteTable*> m_noteTable { nullptr };
  std::atomic<std::uint64_t> m_fireCalls { 0 };
  std::atomic<int> m_outputRate { 0 }; // of the open output, 0 while there is none
  std::atomic<int> m_headsRate { 0 }; // the rate the heads are decoded at
  std::mutex m_tableMutex; // between the threads that replace the table
  SpscRing<Command*> m_spareBlanks { 64 }; // decoder thread → MIDI thread
  SpscRing<Command*> m_fires { 64 }; // MIDI thread → render step
  // Under m_mutex: the blanks handed out and not yet seen armed, the note sounds, their heads.
  std::vector<std::shared_ptr<AudioSource>> m_blanks;
  std::vector<NoteSound> m_noteSounds;
  std::map<QString, std::shared_ptr<const SoundHead>> m_heads; // null: the file does not decode
  std::size_t m_headBytes = 0;
  std::vector<QString> m_toHead;
  int m_headsSinceRebuild = 0;
  int m_threadsRunning = 0;
  std::condition_variable m_threadsDone;
  std::thread m_decoder;
  std::thread m_background;
};
