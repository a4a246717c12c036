#pragma once

#include "realtime/SpscRing.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class AudioDecoder;
struct SoundHead;
struct SRC_STATE_tag;

// One opened audio file on its way to the output: a decoder reads it, libsamplerate converts
// it to the output's rate, and the stereo frames wait in a ring for the audio callback.
// The decoding side (fill) is used by one thread at a time: the thread that opens the file, then
// the engine's decoder thread. The playing side (render) is used by the audio callback only.
//
// A source can also start as a blank, made ahead and opening nothing, that the audio thread arms
// with a file's decoded head when a MIDI note fires it: it plays the head at once, while the
// decoder thread opens the file and decodes on from where the head ends, frame-exact.
class AudioSource {
 public:
  // Opens the file; throws std::runtime_error with a readable message when it cannot be decoded.
  AudioSource(const QString& fileName, int outputRate, std::size_t ringFrames);
  // A blank, opening nothing until it is armed and filled.
  explicit AudioSource(std::size_t ringFrames);
  ~AudioSource();
  AudioSource(const AudioSource&) = delete;
  // Sources alive in the process (blanks included): what a leak of sources shows in.
  static long liveCount() { return s_live.load(std::memory_order_relaxed); }
  AudioSource& operator=(const AudioSource&) = delete;

  // Runs on the audio thread: no locks, no allocation.
  // Makes a blank the sound of `head`, from its first frame. Once only.
  void arm(const std::shared_ptr<const SoundHead>& head);
  // A blank that the audio thread armed (and put on the output).
  bool armed() const { return m_armed.load(std::memory_order_acquire); }
  bool isBlank() const { return m_blank; }
  // Whether an armed blank plays is decided once, by whichever comes first: the output starting
  // it (claimStart) or the user-interface thread giving up on it (withdraw). The loser is told.
  // Runs on the audio thread: no locks, no allocation.
  // The output starts this armed blank after the command of that serial; false when it was
  // withdrawn first (it must then not play a single frame).
  bool claimStart(std::uint64_t afterCommand) {
    std::int64_t pending = kFirePending;
    return m_startedAfter.compare_exchange_strong(
        pending, std::int64_t(afterCommand), std::memory_order_acq_rel);
  }
  // User-interface thread: gives up on a fire the output has not started; false when the output
  // started it first.
  bool withdraw() {
    std::int64_t pending = kFirePending;
    return m_startedAfter.compare_exchange_strong(
        pending, kFireWithdrawn, std::memory_order_acq_rel);
  }
  // The serial given to claimStart, or below 0 while the output has not started it (or never
  // will).
  std::int64_t startedAfter() const { return m_startedAfter.load(std::memory_order_acquire); }
  // Set when the file was rewritten after its head was decoded.
  bool headWasStale() const { return m_headStale.load(std::memory_order_acquire); }

  // Decodes and converts one chunk when the ring has room for it. Returns false when there was
  // nothing to do (ring full, decoding finished or cancelled). An armed blank opens its file on
  // the first call.
  bool fillChunk();
  // Decodes until the ring holds at least `frames` frames or the file ends.
  void fillAtLeast(std::size_t frames);
  // The exact length measured before for the same file, unchanged.
  void setExactLength(std::int64_t frames) {
    m_exactFrames.store(frames, std::memory_order_release);
  }
  bool lengthKnownExactly() const { return m_exactFrames.load(std::memory_order_acquire) >= 0; }

  // The factor every frame of this sound is played at (the file's loudness levelling), head
  // and rest alike. Set before the sound is handed to the output (or, for a blank, by the MIDI
  // thread before it arms it); 1 leaves the samples untouched.
  //
  // A levelled sound never plays above the ceiling (−1 dBFS), whatever figure its gain came
  // from: the render lowers the gain at once for the rest of the sound so that no sample goes
  // over. Lowered by more than rounding and resampling can explain, the figure did not belong
  // to what plays (a file replaced, a cache written by hand): gainCut() tells the engine.
  void setGain(float gain) {
    m_gain.store(gain, std::memory_order_relaxed);
    m_gainSet.store(gain, std::memory_order_relaxed);
  }
  float gain() const { return m_gain.load(std::memory_order_relaxed); }
  // The gain as it was set, before any cut.
  float gainSet() const { return m_gainSet.load(std::memory_order_relaxed); }
  bool gainCut() const { return m_gainCut.load(std::memory_order_acquire); }
  // The highest sample a levelled sound plays: −1 dBFS.
  static const float kLevelledCeiling;
  // A cut of more than this factor (0.5 dB) is reported: a figure measured from the very file
  // never needs one.
  static constexpr float kReportedCutFactor = 1.0593f;

  // Runs on the audio thread: no locks, no allocation.
  // Copies up to `frames` stereo frames into `out`; returns how many were copied.
  std::size_t render(float* out, std::size_t frames);
  // Runs on the audio thread: no locks, no allocation.
  // Whether the decoder thread has work here: a ring below half full, a blank's file to open
  // behind its head, or an end to report (once).
  bool wantsDecoder();
  // Times the ring ran dry before the file's end (the sound faded out, and back in once data
  // came). Counted on the audio thread.
  unsigned int underruns() const { return m_underruns.load(std::memory_order_relaxed); }
  // Runs on the audio thread: no locks, no allocation.
  // The same for the frames of a fade-out: they leave the ring but not the position shown.
  std::size_t renderFading(float* out, std::size_t frames);

  void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
  bool decodingFinished() const { return m_finished.load(std::memory_order_acquire); }
  // True once the callback has played the last decoded frame.
  bool drained() const { return m_drained.load(std::memory_order_acquire); }

  // The file's exact length once known (header of a WAV, measured for an MP3, or decoding
  // reached the end); until then what the header announces.
  qint64 lengthMs() const;
  qint64 positionMs() const;
  std::size_t bufferedFrames() const;
  // What lengthMs() is made of, in the file's frames.
  std::int64_t knownLengthFrames() const;

  int fileRate() const { return m_fileRate; }
  int fileChannels() const { return m_fileChannels; }
  int outputRate() const { return m_outputRate; }
  QString fileName() const;

  // The stereo the output plays from `frames` frames of `channels` interleaved channels: a
  // mono file on both sides, more channels folded (even ones left, odd ones right, averaged).
  static void foldToStereo(const float* in, std::size_t frames, int channels, float* out);

  // Tells sources apart after one is freed and another takes its address.
  std::atomic<std::uint64_t> serial { 0 };
  // Set by the engine once it has reported the end of this source.
  std::atomic<bool> endReported { false };
  // Set when no player holds this sound: the decoder lets it go once it ends or leaves the
  // output.
  std::atomic<bool> unowned { false };
  // Set by the decoder thread once the output has let go of a render command holding this
  // sound (it was cut, faded out or replaced). What decides for an unowned sound, which nothing
  // plays again.
  std::atomic<bool> leftOutput { false };
  // Set by the engine once it has reported a cut of this sound's gain.
  std::atomic<bool> gainCutReported { false };
  // Set by the engine once it has had a stale head decoded again.
  std::atomic<bool> staleReported { false };
  // Decoder side: the underruns already counted and logged by the engine.
  unsigned int underrunsSeen = 0;

 private:
  static inline std::atomic<long> s_live { 0 };
  static constexpr std::int64_t kFirePending = -1;
  static constexpr std::int64_t kFireWithdrawn = -2;
  void openDecoder(const QString& fileName);
  bool openAfterHead();
  void endAtHead();
  void put(const float* frames, std::size_t count);
  std::size_t renderHead(float* out, std::size_t frames);
  std::size_t framesAhead(const SpscRing<float>* ring) const;
  void fadeGapEdges(float* out, std::size_t copied, bool gapAhead);
  void applyGain(float* out, std::size_t frames);
  void finishDecoding();
  std::size_t toStereo(const float* in, std::size_t frames, float* out) const;
  std::size_t maxChunkOutputFrames() const;

  QString m_fileName;
  const bool m_blank = false;
  const std::size_t m_ringFrames;
  // A blank's head, set by arm() on the audio thread before m_armed is raised.
  std::shared_ptr<const SoundHead> m_head;
  std::size_t m_headPlayed = 0; // audio thread only
  // Audio thread only: a gap in the decoding being ridden out, and the fade back in after it.
  bool m_inGap = false;
  unsigned int m_fadeInDone = ~0u; // no fade-in under way
  bool m_endSignalled = false;
  unsigned int m_fadeFrames = 1;
  std::atomic<unsigned int> m_underruns { 0 };
  std::size_t m_skipFrames = 0; // decoding side: frames of the head not to decode twice
  std::atomic<float> m_gain { 1.0f };
  std::atomic<float> m_gainSet { 1.0f };
  std::atomic<bool> m_gainCut { false };
  std::atomic<bool> m_armed { false };
  std::atomic<std::int64_t> m_startedAfter { kFirePending };
  std::atomic<bool> m_headStale { false };
  std::unique_ptr<AudioDecoder> m_decoder;
  SRC_STATE_tag* m_converter = nullptr;
  // Written by arm() on the audio thread and again (to the same values) when the decoding side
  // opens the file, read by the user-interface thread: atomic, so neither is a data race.
  std::atomic<int> m_fileRate { 0 };
  std::atomic<int> m_fileChannels { 0 };
  std::atomic<int> m_outputRate { 0 };
  double m_ratio = 1.0;
  std::size_t m_chunkFileFrames = 0;
  std::atomic<std::int64_t> m_headerFrames { 0 };

  std::vector<float> m_fileBuffer;
  std::vector<float> m_stereoBuffer;
  std::vector<float> m_convertedBuffer;
  bool m_inputEnded = false;

  // Made with the source, or for a blank by the decoding side when it opens the file.
  std::unique_ptr<SpscRing<float>> m_ringStorage;
  std::atomic<SpscRing<float>*> m_ring { nullptr };
  std::atomic<std::int64_t> m_exactFrames { -1 };
  std::atomic<std::int64_t> m_decodedFileFrames { 0 };
  std::atomic<std::int64_t> m_playedFrames { 0 };
  std::atomic<bool> m_finished { false };
  std::atomic<bool> m_drained { false };
  std::atomic<bool> m_cancelled { false };
};
