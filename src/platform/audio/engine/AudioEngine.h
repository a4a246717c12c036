#pragma once

#include "audio/engine/FileGains.h"
#include "audio/engine/NoteTable.h"
#include "audio/outputs/AudioOutputOptions.h"
#include "audio/outputs/OutputKeeper.h"
#include "audio/sources/DecoderService.h"
#include "midi/NoteTrigger.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class AudioOutput;
class AudioSource;
class FileWatch;
class NoteHeads;
class Renderer;
class WakeSignal;

// The player's engine, put together from parts with one job each: the output keeper (one output
// open for the whole run, opened again when its device or server comes back), the renderer
// (the audio thread's only code), the decoder service (its threads, the prepared files, the MP3
// lengths) and the note heads (MIDI notes that start their sound on the MIDI thread). The
// user-interface thread talks to it through these few operations.
class AudioEngine final : public midi::NoteTrigger {
 public:
  using OutputState = AudioOutputState;

  // The program's engine: a device output as `options` ask, the decoder's threads, and a
  // keeper thread that replaces a dead output about once a second.
  explicit AudioEngine(const AudioOutputOptions& options);
  // An engine on a given output (a test's pulled output), with no thread of its own: the
  // caller decodes with service() between the periods it pulls.
  AudioEngine(std::unique_ptr<AudioOutput> output, const AudioOutputOptions& options);
  ~AudioEngine();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  bool hasOutput() const;
  OutputState outputState() const;
  int sampleRate() const;
  unsigned int periodFrames() const;
  QString backendName() const;
  // Called on the keeper thread after the output was lost or came back.
  void setOutputHandler(std::function<void()> handler);

  // Opens a regular file and decodes its first part, then lets the decoder thread go on with
  // it. Throws std::runtime_error when there is no output or the file cannot be decoded.
  std::shared_ptr<AudioSource> open(const QString& fileName);
  // Opens the file and decodes its first part in the background, so that a later open() of
  // the same, unchanged file takes no disk access and no decoding on the caller's thread.
  // The oldest prepared files are dropped beyond AudioOutputOptions::preparedFiles.
  void prepare(const QString& fileName);
  // The factor each file plays at from its next open or note on (loudness levelling); files not
  // listed play at unity, their samples untouched.
  void setFileGains(FileGains::Map gains);
  float fileGain(const QString& fileName) const { return m_gains.of(fileName); }
  // Stops decoding a source the player has closed.
  void release(const std::shared_ptr<AudioSource>& source);

  // From the next period on, the output plays `source` (from where it is), or silence. The
  // sound in progress, if any, fades out beside it over kFadeMs: the new sound starts at once
  // at full level, and nothing clicks. Returns the play's serial.
  std::uint64_t play(const std::shared_ptr<AudioSource>& source);
  void silence() { play(nullptr); }
  // True for the program's own device output, whose server may stop taking frames (a frozen
  // server, a stream not linked yet): a play it has not taken within kTakeLimitMs is then
  // withdrawn rather than heard seconds late. A test's pulled output takes frames when pulled.
  bool withdrawsLatePlays() const { return m_threads; }
  // The play of that serial, when the output has not taken it yet and nothing was played or
  // stopped since, never starts: silence takes its place. False when it started (or was
  // replaced) already.
  bool withdrawUntaken(std::uint64_t serial);

  // The sounds MIDI notes start on their own, first match first (as the cards stand on the
  // wall). Heads are decoded in the background; until a note's head is ready, or beyond the
  // memory bound, or from the moment its file changes on disk until its new head is ready,
  // fireNote() leaves that note to the caller.
  void setNoteSounds(std::vector<NoteSound> sounds);
  // Runs on the audio thread: no locks, no allocation.
  std::uint64_t fireNote(int channel, int note, int frame) override;
  // User-interface thread: a sound fireNote() started that nobody will adopt. One not started
  // yet never starts; one playing plays on, and is let go once it ends or is cut.
  void releaseFired(std::uint64_t serial) override;

  // User-interface thread: takes over the sound fireNote() started under that serial (into
  // `source` when Adopted). Waits up to a few periods for the output to start it.
  FiredSound adoptFired(std::uint64_t serial, std::shared_ptr<AudioSource>* source);
  // Heads kept, and the memory they take.
  std::size_t headCount() const;
  std::size_t headBytes() const;
  // Times a playing sound ran out of decoded frames before its end, over the whole run.
  std::uint64_t underrunCount() const;
  // Sources the decoder keeps filled now: those playing, fading, fired or open on a card.
  std::size_t activeSourceCount() const { return m_decoder->activeCount(); }
  // Played sounds the audio thread had to leave unfreed (its ring back to the decoder full).
  std::uint64_t leakedSoundCount() const;
  // Frames the output took since the start: it runs while this grows.
  std::uint64_t framesTaken() const;

  // Called on the decoder thread when a playing source has played its last frame.
  void setEndHandler(std::function<void(AudioSource*)> handler);
  // Called on the decoder thread when a levelled sound would have played above −1 dBFS and
  // its gain was cut, from `gainSet` to `gainNow` (factors): the file's figure is not what
  // plays. Called under a lock that setting the handler takes too: once set to nothing, no
  // call runs or comes.
  using GainCutHandler = std::function<void(const QString& fileName, float gainSet, float gainNow)>;
  void setGainCutHandler(GainCutHandler handler);

  // The decoder's work done now on the caller's thread, for engines without threads: fills
  // every open source's ring, prepares what waits, reports ends.
  void service();

  // Stops the threads and the output, within kShutDownMs. False when a thread did not finish
  // in time (stuck in a read or a sound server that does not answer): it was left running,
  // and the engine must then be leaked rather than destroyed.
  bool shutDown();

  // Frames decoded ahead by open() before it returns.
  static constexpr std::size_t kFirstPartFrames = 2048;
  // Frames decoded ahead by prepare(), in the background.
  static constexpr std::size_t kPreparedPartFrames = 8192;
  // How long a cut or stopped sound, or a gap in the decoding, takes to fade.
  static constexpr int kFadeMs = 3;
  // Frames of each MIDI note's head, and the most memory the heads take together.
  static constexpr std::size_t kHeadFrames = 16384;
  static constexpr std::size_t kHeadMemoryBound = std::size_t(128) << 20;
  // Blanks ready for the MIDI thread.
  static constexpr int kSpareBlanks = 16;
  // Frames each open file's ring holds.
  static constexpr std::size_t kRingFrames = 65536;
  // How long a play waits for the output to take it before it is withdrawn.
  static constexpr int kTakeLimitMs = 200;
  // The longest the end of the engine waits for its threads: the program ends within two
  // seconds of "Quitter" whatever a file or a sound server does.
  static constexpr int kShutDownMs = 1500;

 private:
  class Wiring;
  void wire(const AudioOutputOptions& options);
  DecoderService::Hooks decoderHooks();

  FileGains m_gains;
  std::mutex m_gainCutMutex;
  GainCutHandler m_gainCutHandler;
  std::unique_ptr<WakeSignal> m_decoderWake;
  std::unique_ptr<FileWatch> m_watch;
  std::unique_ptr<Renderer> m_renderer;
  std::unique_ptr<DecoderService> m_decoder;
  std::unique_ptr<NoteHeads> m_heads;
  std::unique_ptr<Wiring> m_wiring;
  std::unique_ptr<OutputKeeper> m_keeper;
  bool m_threads = false;
};
