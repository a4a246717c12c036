/*
 * Connects the player to a JACK server as a single client with two terminal output ports. start
 * opens the client without launching a server, records the rate and period, publishes the
 * renderer, installs the process, buffer-size and shutdown callbacks, registers the ports,
 * activates the client and can wire the ports to physical playback. The process callback pulls
 * interleaved stereo from the renderer and splits it into the two port buffers, or writes silence
 * while no renderer is set. The shutdown callback records a reason and marks the server gone,
 * which alive and deathReason read.
 */
#include "JackOutput.h"

#include "AudioLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

const char* const kPortNames[2] = { "outport 0", "outport 1" };

// The bits are tested in a fixed order, so when several are set the first match gives the message;
// any other status is shown as a hexadecimal number.
QString statusText(jack_status_t status) {
  if (status & JackServerFailed) return QStringLiteral("no JACK server running");
  if (status & JackVersionError) return QStringLiteral("JACK server of another version");
  if (status & JackNameNotUnique) return QStringLiteral("JACK client name taken");
  if (status & JackShmFailure) return QStringLiteral("JACK shared memory unavailable");
  return QStringLiteral("JACK refused the client (status 0x%1)").arg(int(status), 0, 16);
}

} // namespace

JackOutput::JackOutput(const AudioOutputOptions& options) : m_options(options) {
}

JackOutput::~JackOutput() {
  stop();
}

bool JackOutput::start(AudioRenderer& renderer, QString* why) {
  audiolog::captureLibraryMessages();
  jack_status_t status {};
  // JackNoStartServer makes a missing server fail here instead of being launched; status receives
  // the reason bits.
  m_client
      = jack_client_open(m_options.clientName.toUtf8().constData(), JackNoStartServer, &status);
  if (!m_client) {
    if (why) *why = statusText(status);
    return false;
  }
  m_sampleRate = int(jack_get_sample_rate(m_client));
  m_periodFrames = jack_get_buffer_size(m_client);
  // Stored with release before activation, so the acquire load in process sees a fully set
  // renderer from the first cycle.
  m_renderer.store(&renderer, std::memory_order_release);
  jack_set_process_callback(m_client, &JackOutput::process, this);
  jack_set_buffer_size_callback(m_client, &JackOutput::bufferSizeChanged, this);
  jack_on_info_shutdown(m_client, &JackOutput::serverShutdown, this);
  // Ports must exist before activation; why keeps the port message if registerPorts set one, and
  // the generic text fills it only when it is still empty.
  if (!registerPorts(why) || jack_activate(m_client) != 0) {
    if (why && why->isEmpty()) *why = QStringLiteral("JACK did not activate the client");
    closeClient();
    return false;
  }
  // Failed connections are ignored: the ports stay registered and can be wired by hand.
  if (m_options.connectOutputs) connectToPlayback();
  return true;
}

bool JackOutput::registerPorts(QString* why) {
  for (int c = 0; c < 2; ++c) {
    m_ports[c] = jack_port_register(
        m_client, kPortNames[c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput | JackPortIsTerminal, 0);
    // The first refusal ends the loop; a port already registered is dropped when closeClient
    // closes the client.
    if (!m_ports[c]) {
      if (why) *why = QStringLiteral("JACK refused the output ports");
      return false;
    }
  }
  return true;
}

void JackOutput::connectToPlayback() {
  const char** playback = jack_get_ports(
      m_client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
  if (!playback) return;
  // Stops early when fewer than two playback inputs exist, so a single-input device gets only the
  // left port.
  for (int c = 0; c < 2 && playback[c]; ++c)
    jack_connect(m_client, jack_port_name(m_ports[c]), playback[c]);
  jack_free(playback);
}

void JackOutput::stop() {
  // The renderer is cleared first, so a cycle still running before deactivation renders silence
  // instead of calling it.
  m_renderer.store(nullptr, std::memory_order_release);
  closeClient();
}

void JackOutput::closeClient() {
  if (!m_client) return;
  // After the server went away closing is the one call still allowed; otherwise deactivating
  // first waits for the cycle in progress, so no render runs once this returns.
  if (!m_serverGone.load(std::memory_order_acquire)) jack_deactivate(m_client);
  jack_client_close(m_client);
  m_client = nullptr;
  // With the client and ports reset, a second stop, as from the destructor, returns at once.
  m_ports[0] = m_ports[1] = nullptr;
}

bool JackOutput::alive() const {
  return m_client && !m_serverGone.load(std::memory_order_acquire);
}

QString JackOutput::deathReason() const {
  if (!m_serverGone.load(std::memory_order_acquire)) return {};
  const QString reason = QString::fromLocal8Bit(m_shutdownReason).trimmed();
  return reason.isEmpty() ? QStringLiteral("JACK server stopped")
                          : QStringLiteral("JACK server stopped (%1)").arg(reason);
}

QString JackOutput::clientName() const {
  return m_client ? QString::fromUtf8(jack_get_client_name(m_client)) : QString();
}

// Runs on the audio thread: no locks, no allocation.
int JackOutput::process(jack_nframes_t frames, void* self) {
  auto* output = static_cast<JackOutput*>(self);
  auto* left = static_cast<float*>(jack_port_get_buffer(output->m_ports[0], frames));
  auto* right = static_cast<float*>(jack_port_get_buffer(output->m_ports[1], frames));
  AudioRenderer* renderer = output->m_renderer.load(std::memory_order_acquire);
  if (!renderer) {
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    return 0;
  }
  // Renders in chunks that fit m_interleaved: a period of 1500 frames gives calls of 512, 512 and
  // 476 frames.
  for (jack_nframes_t done = 0; done < frames;) {
    const unsigned int n = std::min<unsigned int>(kChunkFrames, frames - done);
    renderer->render(output->m_interleaved, n);
    for (unsigned int i = 0; i < n; ++i) {
      left[done + i] = output->m_interleaved[2 * i];
      right[done + i] = output->m_interleaved[2 * i + 1];
    }
    done += n;
  }
  return 0;
}

int JackOutput::bufferSizeChanged(jack_nframes_t frames, void* self) {
  // Stored atomically because periodFrames reads it from other threads while JACK changes the
  // period.
  static_cast<JackOutput*>(self)->m_periodFrames.store(frames);
  return 0;
}

void JackOutput::serverShutdown(jack_status_t, const char* reason, void* self) {
  auto* output = static_cast<JackOutput*>(self);
  // snprintf truncates to the buffer and always terminates it; a null reason becomes empty, which
  // deathReason reports as plain "JACK server stopped".
  std::snprintf(
      output->m_shutdownReason, sizeof output->m_shutdownReason, "%s", reason ? reason : "");
  // Set with release after the reason is written, so an acquire reader that sees true also sees
  // the text.
  output->m_serverGone.store(true, std::memory_order_release);
}
