/*
 * Assembles the engine from its parts and forwards each public call to the one part that does it.
 * wire() builds the parts in dependency order and hands the decoder its hooks. The threaded
 * constructor then starts the device output and the decoder threads, while the given-output
 * constructor starts nothing, so the caller must drive decoding through service(). Destruction
 * stops the threads first and only then closes the output. Output figures are read from the keeper
 * on each call rather than kept here.
 */
#include "audio/engine/AudioEngine.h"

#include "audio/engine/AudioEngineTimes.h"
#include "audio/engine/NoteHeads.h"
#include "audio/engine/Renderer.h"
#include "audio/outputs/OutputKeeper.h"
#include "audio/sources/AudioSource.h"
#include "audio/sources/DecoderService.h"
#include "audio/sources/FileWatch.h"
#include "realtime/WakeSignal.h"

#include <stdexcept>

// Each public constant must equal the one its part really uses, so a change on either side fails
// the build instead of the documented value drifting from the working one.
static_assert(AudioEngine::kFadeMs == enginetimes::kFadeMs);
static_assert(AudioEngine::kRingFrames == enginetimes::kRingFrames);
static_assert(AudioEngine::kHeadFrames == NoteHeads::kHeadFrames);
static_assert(AudioEngine::kHeadMemoryBound == NoteHeads::kHeadMemoryBound);
static_assert(AudioEngine::kSpareBlanks == NoteHeads::kSpareBlanks);
static_assert(AudioEngine::kFirstPartFrames == DecoderService::kFirstPartFrames);
static_assert(AudioEngine::kPreparedPartFrames == DecoderService::kPreparedPartFrames);

// What the parts tell each other when the output changes.
class AudioEngine::Wiring final : public OutputKeeper::Listener {
 public:
  // The keeper's listener: it passes output start, stop and loss on to the renderer, decoder and
  // heads.
  explicit Wiring(AudioEngine& engine) : m_engine(engine) { }

  void outputStopped() override { m_engine.m_renderer->reset(); }
  void outputStarted(int sampleRate, int previousRate) override {
    m_engine.m_renderer->setSampleRate(sampleRate);
    // Files prepared for another rate would play at the wrong speed.
    if (previousRate != 0 && previousRate != sampleRate) m_engine.m_decoder->dropPrepared();
    // A rate of 0 from outputLost() tells the heads there is no output to decode for.
    m_engine.m_heads->setOutputRate(sampleRate);
  }
  void outputLost() override { m_engine.m_heads->setOutputRate(0); }

 private:
  AudioEngine& m_engine;
};

// The decoder calls these around each of its passes. beforePass moves armed blanks into the open
// sources before the pass fills rings, so a just-fired note is decoded in that same pass.
DecoderService::Hooks AudioEngine::decoderHooks() {
  DecoderService::Hooks hooks;
  hooks.beforePass = [this] { m_heads->takeFiredBlanks(); };
  hooks.afterPass = [this] {
    m_renderer->freeRetired([this](const std::shared_ptr<AudioSource>& source) {
      // Both flags are set and then the other read, on two threads: one of them lets it go.
      source->leftOutput = true;
      if (source->unowned) m_decoder->release(source);
    });
    m_heads->relayStarts();
  };
  hooks.backgroundJob = [this] { return m_heads->backgroundJob(); };
  hooks.filesChanged = [this](const std::vector<QString>& files, bool overflow) {
    m_heads->filesChanged(files, overflow);
  };
  // A stale head is handled as a one-file change, never as an overflow.
  hooks.headStale = [this](const QString& file) { m_heads->filesChanged({ file }, false); };
  hooks.recheck = [this] { m_heads->recheck(); };
  hooks.gainCut = [this](const QString& file, float gainSet, float gainNow) {
    // setGainCutHandler() takes this same lock, so once the handler is cleared, no call is running
    // and none starts.
    std::lock_guard lock(m_gainCutMutex);
    if (m_gainCutHandler) m_gainCutHandler(file, gainSet, gainNow);
  };
  return hooks;
}

// Order matters, since each part takes references to parts made before it. The keeper comes last
// because it is given the renderer and the Wiring, which reaches into the decoder and heads. The
// hooks are set once m_heads exists, because their lambdas use it.
void AudioEngine::wire(const AudioOutputOptions& options) {
  m_decoderWake = std::make_unique<WakeSignal>();
  m_watch = std::make_unique<FileWatch>();
  m_renderer = std::make_unique<Renderer>(*m_decoderWake);
  m_wiring = std::make_unique<Wiring>(*this);
  m_decoder = std::make_unique<DecoderService>(*m_decoderWake, *m_watch, options.preparedFiles);
  m_heads = std::make_unique<NoteHeads>(*m_renderer, *m_decoder, *m_watch, m_gains);
  m_keeper = std::make_unique<OutputKeeper>(options, *m_renderer, *m_wiring);
  m_decoder->setHooks(decoderHooks());
}

// m_threads set here is what withdrawsLatePlays() reports.
AudioEngine::AudioEngine(const AudioOutputOptions& options) : m_threads(true) {
  wire(options);
  m_keeper->startDevice();
  m_decoder->startThreads();
}

AudioEngine::AudioEngine(std::unique_ptr<AudioOutput> output, const AudioOutputOptions& options) {
  wire(options);
  m_keeper->startGiven(std::move(output));
}

AudioEngine::~AudioEngine() {
  shutDown();
  // No render runs after this: what the parts hold can be freed as they go.
  m_keeper->closeOutput();
}

bool AudioEngine::shutDown() {
  // Both stops share one deadline, so the whole wait stays within kShutDownMs. Both are always
  // called, even when the first one times out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShutDownMs);
  const bool keeperDone = m_keeper->stopWatching(deadline);
  const bool decoderDone = m_decoder->stopThreads(deadline);
  return keeperDone && decoderDone;
}

AudioEngine::OutputState AudioEngine::outputState() const {
  return m_keeper->state();
}
bool AudioEngine::hasOutput() const {
  return outputState().open;
}
int AudioEngine::sampleRate() const {
  return outputState().sampleRate;
}
unsigned int AudioEngine::periodFrames() const {
  return outputState().periodFrames;
}
QString AudioEngine::backendName() const {
  return outputState().name;
}
void AudioEngine::setOutputHandler(std::function<void()> handler) {
  m_keeper->setChangeHandler(std::move(handler));
}

std::shared_ptr<AudioSource> AudioEngine::open(const QString& fileName) {
  // The state is read once, so the check and the rate passed to the decoder agree even if the
  // output changes meanwhile.
  const OutputState output = outputState();
  if (!output.open)
    throw std::runtime_error(
        QStringLiteral("no audio output (%1)").arg(output.reason).toStdString());
  auto source = m_decoder->open(fileName, output.sampleRate);
  // The gain comes from m_gains as it stands at this open, so a later setFileGains() does not
  // change a source already opened.
  source->setGain(m_gains.of(fileName));
  return source;
}

void AudioEngine::setFileGains(FileGains::Map gains) {
  m_gains.replace(std::move(gains));
  // The heads are told after the replacement, so they read the new gains.
  m_heads->gainsChanged();
}

void AudioEngine::prepare(const QString& fileName) {
  m_decoder->prepare(fileName, sampleRate());
}

void AudioEngine::release(const std::shared_ptr<AudioSource>& source) {
  m_decoder->release(source);
}

std::uint64_t AudioEngine::play(const std::shared_ptr<AudioSource>& source) {
  const std::uint64_t serial = m_renderer->play(source);
  // Retired commands are freed, and a newly opened file filled, on the decoder thread.
  m_decoderWake->signal();
  return serial;
}

bool AudioEngine::withdrawUntaken(std::uint64_t serial) {
  return m_renderer->withdrawUntaken(serial);
}

void AudioEngine::setNoteSounds(std::vector<NoteSound> sounds) {
  m_heads->setNoteSounds(std::move(sounds));
}

// Runs on the audio thread: no locks, no allocation.
std::uint64_t AudioEngine::fireNote(int channel, int note, int frame) {
  return m_heads->fireNote(channel, note, frame);
}

void AudioEngine::releaseFired(std::uint64_t serial) {
  m_heads->releaseFired(serial);
}

FiredSound AudioEngine::adoptFired(std::uint64_t serial, std::shared_ptr<AudioSource>* source) {
  const OutputState output = outputState();
  // Three periods in microseconds: at 48000 Hz with 1024-frame periods, 3000000 × 1024 / 48000 =
  // 64000 µs. The 64-bit product cannot overflow, and with no rate the wait is 0.
  const std::int64_t periodsUs
      = output.sampleRate > 0 ? 3000000ll * output.periodFrames / unsigned(output.sampleRate) : 0;
  return m_heads->adoptFired(serial, source, periodsUs);
}

std::size_t AudioEngine::headCount() const {
  return m_heads->headCount();
}
std::size_t AudioEngine::headBytes() const {
  return m_heads->headBytes();
}
std::uint64_t AudioEngine::leakedSoundCount() const {
  return m_renderer->leakedCount();
}

std::uint64_t AudioEngine::framesTaken() const {
  return m_renderer->framesRendered();
}

std::uint64_t AudioEngine::underrunCount() const {
  return m_decoder->underrunCount();
}

void AudioEngine::setEndHandler(std::function<void(AudioSource*)> handler) {
  m_decoder->setEndHandler(std::move(handler));
}

void AudioEngine::setGainCutHandler(GainCutHandler handler) {
  std::lock_guard lock(m_gainCutMutex);
  m_gainCutHandler = std::move(handler);
}

// Only needed for engines built without threads, which do this work here between the periods they
// pull.
void AudioEngine::service() {
  m_decoder->service();
}
