#pragma once

#include "AudioOutput.h"
#include "AudioOutputOptions.h"
#include "SpscRing.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class AudioSource;

// The real-time part of the player: one output, opened once and kept open (and opened again in
// the background when its device or server goes away), a decoder thread that keeps the open
// sources' rings full, and the render step that copies the playing source to the output.
// The user-interface thread talks to the render step through one atomic command slot; the
// render step hands the commands it has done with back through a ring, and the decoder thread
// frees them, so nothing is ever allocated or freed on the audio thread.
class AudioEngine : private AudioRenderer {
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

 private:
  struct Command {
    std::shared_ptr<AudioSource> source;
  };

  void render(float* out, unsigned int frames) override;
  void mixFadingSource(float* out, unsigned int frames);
  void retire(Command* command);
  void resetRenderState();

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
  // Owned by the render step while an output runs.
  Command* m_current = nullptr;
  Command* m_fading = nullptr;
  unsigned int m_fadeDone = 0;
  std::atomic<unsigned int> m_fadeFrames { 144 };
  static constexpr unsigned int kFadeChunkFrames = 256;
  float m_fadeBuffer[kFadeChunkFrames * 2] = {};
  SpscRing<Command*> m_retired { 256 };

  std::mutex m_mutex; // between the user-interface thread and the decoder thread only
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
  std::uint64_t m_nextSerial = 0;
  int m_threadsRunning = 0;
  std::condition_variable m_threadsDone;
  std::thread m_decoder;
  std::thread m_background;
};
