#include "audio/outputs/jack/JackOutput.h"

#include "audio/AudioLog.h"
#include "jack/JackClient.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <jack/jack.h>
#include <string>
#include <thread>

namespace {

const char* const kPortNames[2] = { "out_1", "out_2" };

// PipeWire's own libjack (pw-jack) gives a client the latency PIPEWIRE_LATENCY asks, or 1,024
// frames, and the graph then runs at the smallest latency its nodes ask: a fire would wait for
// 1,024-frame cycles where the program asks 256 of its native PipeWire stream. The program asks
// the same here, unless the user set a latency of their own; jackd ignores the variable. Set
// while the process starts, before any thread: setenv is unsafe beside another thread's getenv.
const bool kPipeWireLatencyAsked = [] {
  const std::string latency = std::to_string(AudioOutputOptions {}.periodFrames) + "/48000";
  return setenv("PIPEWIRE_LATENCY", latency.c_str(), 0) == 0;
}();

} // namespace

JackOutput::JackOutput(const AudioOutputOptions& options) : m_options(options) {
}

JackOutput::~JackOutput() {
  stop();
}

bool JackOutput::start(AudioRenderer& renderer, QString* why) {
  audiolog::captureLibraryMessages();
  m_client = jack::JackClient::acquire(m_options.clientName, why);
  if (!m_client) return false;
  m_sampleRate = m_client->sampleRate();
  if (!registerPorts(why)) {
    releaseClient();
    return false;
  }
  m_renderer.store(&renderer, std::memory_order_release);
  m_client->setStage(jack::JackClient::Stage::AudioOutput, &JackOutput::render, this);
  // Connected now and whenever the system's playback ports appear (a server whose devices come
  // up after it, PipeWire's session manager at login); never when the user routes them.
  if (m_options.connectOutputs) m_client->keepConnectedToPlayback(m_ports[0], m_ports[1]);
  return true;
}

bool JackOutput::registerPorts(QString* why) {
  for (int c = 0; c < 2; ++c) {
    m_ports[c] = m_client->registerPort(
        kPortNames[c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput | JackPortIsTerminal);
    if (!m_ports[c]) {
      if (why) *why = QStringLiteral("JACK refused the output ports");
      return false;
    }
  }
  return true;
}

void JackOutput::stop() {
  if (!m_client) return;
  m_renderer.store(nullptr, std::memory_order_release);
  if (m_client->alive()) leaveSilence();
  m_client->clearStage(jack::JackClient::Stage::AudioOutput);
  // The ports go with this output: the client must not connect them again.
  if (m_options.connectOutputs) m_client->keepConnectedToPlayback(nullptr, nullptr);
  releaseClient();
}

// A port keeps what was last written into it until it is gone: one whole cycle of silence goes
// out before the render step leaves, or the last period would repeat while the ports go.
void JackOutput::leaveSilence() {
  using namespace std::chrono;
  const unsigned int before = m_silentCycles.load(std::memory_order_acquire);
  const auto deadline = steady_clock::now() + milliseconds(250);
  while (m_silentCycles.load(std::memory_order_acquire) == before && m_client->alive()
      && steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(1));
}

void JackOutput::releaseClient() {
  for (jack_port_t*& port : m_ports) {
    m_client->unregisterPort(port);
    port = nullptr;
  }
  m_client.reset();
}

bool JackOutput::alive() const {
  return m_client && m_client->alive();
}

QString JackOutput::deathReason() const {
  return m_client ? m_client->deathReason() : QString();
}

unsigned int JackOutput::periodFrames() const {
  return m_client ? m_client->periodFrames() : 0;
}

QString JackOutput::clientName() const {
  return m_client ? m_client->name() : QString();
}

// Runs on the audio thread: no locks, no allocation.
void JackOutput::render(jack_nframes_t frames, void* self) {
  auto* output = static_cast<JackOutput*>(self);
  auto* left = static_cast<float*>(jack_port_get_buffer(output->m_ports[0], frames));
  auto* right = static_cast<float*>(jack_port_get_buffer(output->m_ports[1], frames));
  AudioRenderer* renderer = output->m_renderer.load(std::memory_order_acquire);
  if (!renderer) {
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    output->m_silentCycles.fetch_add(1, std::memory_order_acq_rel);
    return;
  }
  for (jack_nframes_t done = 0; done < frames;) {
    const unsigned int n = std::min<unsigned int>(kChunkFrames, frames - done);
    renderer->render(output->m_interleaved, n);
    for (unsigned int i = 0; i < n; ++i) {
      left[done + i] = output->m_interleaved[2 * i];
      right[done + i] = output->m_interleaved[2 * i + 1];
    }
    done += n;
  }
}
