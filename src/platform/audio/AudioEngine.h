#pragma once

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
class RtAudio;

// The real-time part of the player: one output stream, opened once and kept open, a decoder
// thread that keeps the open sources' rings full, and the callback that copies the playing
// source to the output. The user-interface thread talks to the callback through one atomic
// command slot; the callback hands the commands it has done with back through a ring, and the
// decoder thread frees them, so nothing is ever allocated or freed on the audio thread.
class AudioEngine {
 public:
  explicit AudioEngine(const AudioOutputOptions& options);
  ~AudioEngine();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  // Opens the output stream if it is not open yet. Returns false, with the reason, when no
  // back end gives an output.
  bool ensureOutput(QString* why = nullptr);
  bool hasOutput() const { return m_rtAudio != nullptr; }
  int sampleRate() const { return m_sampleRate; }
  unsigned int periodFrames() const { return m_periodFrames; }
  QString backendName() const { return m_backendName; }

  // Opens a file and decodes its first part, then lets the decoder thread go on with it.
  // Throws std::runtime_error when there is no output or the file cannot be decoded.
  std::shared_ptr<AudioSource> open(const QString& fileName);
  // Opens the file and decodes its first part in the background, so that a later open() of
  // the same, unchanged file takes no disk access and no decoding on the caller's thread.
  // The oldest prepared files are dropped beyond AudioOutputOptions::preparedFiles.
  void prepare(const QString& fileName);
  // Stops decoding a source the player has closed.
  void release(const std::shared_ptr<AudioSource>& source);

  // From the next period on, the output plays `source` (from where it is), or silence.
  void play(const std::shared_ptr<AudioSource>& source);
  void silence() { play(nullptr); }

  // Called on the decoder thread when a playing source has played its last frame.
  void setEndHandler(std::function<void(AudioSource*)> handler);

  // Frames decoded ahead by open() before it returns.
  static constexpr std::size_t kFirstPartFrames = 2048;
  // Frames decoded ahead by prepare(), in the background.
  static constexpr std::size_t kPreparedPartFrames = 8192;

 private:
  struct Command {
    std::shared_ptr<AudioSource> source;
  };

  static int streamCallback(void* output, void* input, unsigned int frames, double streamTime,
      unsigned int status, void* self);
  void render(float* out, unsigned int frames);
  bool openBackend(int api, QString* why);
  void decoderLoop();
  void prepareWaiting();
  std::shared_ptr<AudioSource> takePrepared(const QString& fileName);
  void freeRetiredCommands();

  AudioOutputOptions m_options;
  std::unique_ptr<RtAudio> m_rtAudio;
  int m_sampleRate = 0;
  unsigned int m_periodFrames = 0;
  unsigned int m_outputChannels = 2;
  QString m_backendName;

  std::atomic<Command*> m_pending { nullptr };
  Command* m_current = nullptr; // owned by the audio callback while the stream runs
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
  bool m_quit = false;
  std::uint64_t m_nextSerial = 0;
  std::thread m_decoder;
};
