#include "jack/JackClient.h"

#include "jack/JackWorker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <jack/jack.h>
#include <thread>

namespace jack {

namespace {

// How long a user that may wait gives the worker to close a dead client before it joins a
// server again: a close takes milliseconds; one that hangs is not waited for.
constexpr std::chrono::milliseconds kCloseWait { 2000 };

// Every client of this process on any server that is still open: libjack's rule about dead
// clients holds across servers.
std::vector<JackClient*>& openClients() {
  static std::vector<JackClient*> clients;
  return clients;
}

// Clients that were opened once: libjack may still call into them (see the header).
std::vector<JackClient*>& retiredClients() {
  static auto* const clients = new std::vector<JackClient*>;
  return *clients;
}

// libjack prints two lines for every attempt without a server, and a dead client complains
// while it is closed: a missing server is a normal state here, shown by the program's
// indicators, and attempts repeat while it lasts. The hook is set once, before main() runs, so
// that no two threads ever set it at once.
void silent(const char*) {
}
[[maybe_unused]] const bool g_quiet = [] {
  jack_set_error_function(&silent);
  return true;
}();

QString statusText(jack_status_t status) {
  if (status & JackServerFailed) return QStringLiteral("no JACK server running");
  if (status & JackVersionError) return QStringLiteral("JACK server of another version");
  if (status & JackShmFailure) return QStringLiteral("JACK shared memory unavailable");
  return QStringLiteral("JACK refused the client (status 0x%1)").arg(int(status), 0, 16);
}

} // namespace

std::recursive_mutex& JackClient::lock() {
  static std::recursive_mutex mutex;
  return mutex;
}

JackClient::JackClient(const QByteArray& name, const QByteArray& server)
    : m_askedName(name), m_server(server) {
}

int JackClient::closesPending() {
  return JackWorker::instance().closesPending();
}

std::shared_ptr<JackClient> JackClient::acquire(
    const QString& name, QString* why, WaitForClose wait) {
  const QByteArray asked = name.toUtf8();
  const QByteArray server = qEnvironmentVariableIsEmpty("JACK_DEFAULT_SERVER")
      ? QByteArray("default")
      : qgetenv("JACK_DEFAULT_SERVER");
  for (bool waited = false;; waited = true) {
    {
      std::lock_guard guard(lock());
      // A copy: closing a client takes it off the list.
      for (JackClient* client : std::vector<JackClient*>(openClients()))
        if (client->m_gone.load(std::memory_order_acquire)) client->closeLocked();
      if (JackWorker::instance().closesPending() == 0) {
        for (JackClient* client : std::vector<JackClient*>(openClients())) {
          if (client->m_askedName != asked || client->m_server != server) continue;
          if (std::shared_ptr<JackClient> shared = client->m_self.lock()) return shared;
          // Its last user let go and its release waits for the lock: the name is needed now.
          client->closeLocked();
        }
        std::shared_ptr<JackClient> client(new JackClient(asked, server), &JackClient::release);
        client->m_self = client;
        if (!client->openLocked(why)) return nullptr;
        return client;
      }
    }
    // Outside the lock: the worker may need it for other clients meanwhile.
    if (wait == WaitForClose::No || waited || !JackWorker::instance().waitForCloses(kCloseWait)) {
      if (why) *why = QStringLiteral("the previous JACK client is still closing");
      return nullptr;
    }
  }
}

bool JackClient::openLocked(QString* why) {
  jack_status_t status {};
  m_handle = jack_client_open(m_askedName.constData(),
      JackOptions(JackNoStartServer | JackServerName), &status, m_server.constData());
  if (!m_handle) {
    if (why) *why = statusText(status);
    return false;
  }
  openClients().push_back(this);
  m_sampleRate = int(jack_get_sample_rate(m_handle));
  m_periodFrames = jack_get_buffer_size(m_handle);
  jack_set_process_callback(m_handle, &JackClient::process, this);
  jack_set_buffer_size_callback(m_handle, &JackClient::bufferSizeChanged, this);
  // JACK 2 calls the second, PipeWire's libjack only the first: both mark the client dead.
  jack_on_shutdown(m_handle, &JackClient::serverShutdown, this);
  jack_on_info_shutdown(m_handle, &JackClient::serverShutdownWithReason, this);
  jack_set_port_registration_callback(m_handle, &JackClient::portRegistered, this);
  jack_set_port_connect_callback(m_handle, &JackClient::portsConnected, this);
  if (jack_activate(m_handle) != 0) {
    if (why) *why = QStringLiteral("JACK did not activate the client");
    closeLocked();
    return false;
  }
  return true;
}

// The shared pointer's deleter. A client that never opened is freed; one that did is closed
// (by the worker when its server died) and kept, since libjack may still be inside one of its
// callbacks on a thread of the dead client.
void JackClient::release(JackClient* client) {
  std::lock_guard guard(lock());
  const bool opened = client->m_sampleRate != 0;
  client->closeLocked();
  if (opened)
    retiredClients().push_back(client);
  else
    delete client;
}

void JackClient::closeLocked() {
  if (!m_handle) return;
  std::vector<JackClient*>& clients = openClients();
  clients.erase(std::remove(clients.begin(), clients.end(), this), clients.end());
  m_playbackFollowers[0] = m_playbackFollowers[1] = nullptr;
  m_followingPlayback = false;
  // Taken here so that a shutdown callback that comes late writes no reason any more.
  m_reasonTaken.exchange(true, std::memory_order_acq_rel);
  if (m_gone.exchange(true, std::memory_order_acq_rel)) {
    JackWorker::instance().closeClient(std::exchange(m_handle, nullptr));
    return;
  }
  // Deactivating first waits for the cycle in progress: no stage runs once this returns.
  jack_deactivate(m_handle);
  jack_client_close(m_handle);
  m_handle = nullptr;
}

void JackClient::closeIfGone() {
  std::lock_guard guard(lock());
  if (m_handle && m_gone.load(std::memory_order_acquire)) closeLocked();
}

bool JackClient::alive() const {
  return !m_gone.load(std::memory_order_acquire);
}

QString JackClient::deathReason() const {
  if (!m_gone.load(std::memory_order_acquire)) return {};
  const QString reason = QString::fromLocal8Bit(m_shutdownReason).trimmed();
  return reason.isEmpty() ? QStringLiteral("JACK server stopped")
                          : QStringLiteral("JACK server stopped (%1)").arg(reason);
}

QString JackClient::name() const {
  std::lock_guard guard(lock());
  return m_handle ? QString::fromUtf8(jack_get_client_name(m_handle)) : QString();
}

// Runs on the audio thread: no locks, no allocation.
jack_nframes_t JackClient::cycleStartFrame() const {
  return jack_last_frame_time(m_handle);
}

JackClient::CycleCost JackClient::cycleCost() const {
  return { m_cycles.load(std::memory_order_relaxed), m_cycleNs.load(std::memory_order_relaxed),
    m_worstCycleNs.load(std::memory_order_relaxed) };
}

void JackClient::resetCycleCost() {
  m_resetCost.store(true, std::memory_order_release);
}

void JackClient::setStage(Stage stage, StageFunction run, void* context) {
  StageSlot& slot = m_stages[int(stage)];
  clearStage(stage);
  slot.run = run;
  slot.context = context;
  slot.on.store(true, std::memory_order_seq_cst);
}

void JackClient::clearStage(Stage stage) {
  m_stages[int(stage)].on.store(false, std::memory_order_seq_cst);
  // The callback raises m_processing before it looks at a stage: once the stage is off here,
  // the callback either finished with it or will not run it.
  while (m_processing.load(std::memory_order_seq_cst))
    std::this_thread::yield();
}

jack_port_t* JackClient::registerPort(const char* portName, const char* type, unsigned long flags) {
  std::lock_guard guard(lock());
  return usableLocked() ? jack_port_register(m_handle, portName, type, flags, 0) : nullptr;
}

void JackClient::unregisterPort(jack_port_t* port) {
  std::lock_guard guard(lock());
  if (!port) return;
  if (port == m_playbackFollowers[0] || port == m_playbackFollowers[1]) {
    m_playbackFollowers[0] = m_playbackFollowers[1] = nullptr;
    m_followingPlayback = false;
  }
  if (usableLocked()) jack_port_unregister(m_handle, port);
}

std::string JackClient::portName(jack_port_t* port) const {
  std::lock_guard guard(lock());
  return port && usableLocked() ? std::string(jack_port_name(port)) : std::string();
}

int JackClient::connectPorts(const std::string& source, const std::string& destination) {
  std::lock_guard guard(lock());
  return usableLocked() ? jack_connect(m_handle, source.c_str(), destination.c_str()) : -1;
}

int JackClient::disconnectPorts(const std::string& source, const std::string& destination) {
  std::lock_guard guard(lock());
  return usableLocked() ? jack_disconnect(m_handle, source.c_str(), destination.c_str()) : -1;
}

namespace {
std::vector<std::string> takeNames(const char** names) {
  std::vector<std::string> result;
  if (!names) return result;
  for (const char** name = names; *name; ++name)
    result.emplace_back(*name);
  jack_free(names);
  return result;
}
} // namespace

std::vector<std::string> JackClient::ports(const char* type, unsigned long flags) const {
  std::lock_guard guard(lock());
  return usableLocked() ? takeNames(jack_get_ports(m_handle, nullptr, type, flags))
                        : std::vector<std::string>();
}

std::vector<std::string> JackClient::connections(jack_port_t* port) const {
  std::lock_guard guard(lock());
  // Rather than jack_port_connected_to, which complains on stderr about a port that is gone:
  // callers ask exactly that while a device is unplugged.
  return port && usableLocked() ? takeNames(jack_port_get_connections(port))
                                : std::vector<std::string>();
}

void JackClient::keepConnectedToPlayback(jack_port_t* left, jack_port_t* right) {
  std::lock_guard guard(lock());
  m_playbackFollowers[0] = left;
  m_playbackFollowers[1] = right;
  m_followingPlayback = left && right;
  connectToPlaybackLocked();
}

void JackClient::connectToPlaybackLocked() {
  if (!usableLocked() || !m_playbackFollowers[0] || !m_playbackFollowers[1]) return;
  const std::vector<std::string> playback = takeNames(jack_get_ports(
      m_handle, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput));
  for (std::size_t c = 0; c < 2 && c < playback.size(); ++c)
    jack_connect(m_handle, jack_port_name(m_playbackFollowers[c]), playback[c].c_str());
}

// On the worker thread.
void JackClient::followPlayback(jack_port_id_t appeared) {
  std::lock_guard guard(lock());
  if (!usableLocked() || !m_playbackFollowers[0]) return;
  jack_port_t* port = jack_port_by_id(m_handle, appeared);
  if (!port) return;
  const int flags = jack_port_flags(port);
  const bool playback = (flags & JackPortIsPhysical) && (flags & JackPortIsInput)
      && std::strcmp(jack_port_type(port), JACK_DEFAULT_AUDIO_TYPE) == 0;
  // Only a playback port that appears: outputs that the user disconnected stay so otherwise.
  if (playback) connectToPlaybackLocked();
}

int JackClient::addListener(std::function<void()> listener) {
  std::lock_guard guard(m_listenersMutex);
  m_listeners.emplace_back(m_nextListener, std::move(listener));
  return m_nextListener++;
}

void JackClient::removeListener(int id) {
  std::lock_guard guard(m_listenersMutex);
  std::erase_if(m_listeners, [id](const auto& entry) { return entry.first == id; });
}

void JackClient::notify() {
  std::lock_guard guard(m_listenersMutex);
  for (const auto& [id, listener] : m_listeners)
    listener();
}

// Runs on the audio thread: no locks, no allocation.
int JackClient::process(jack_nframes_t frames, void* self) {
  auto* client = static_cast<JackClient*>(self);
  // The steady clock is read through the vDSO, without entering the kernel.
  const auto start = std::chrono::steady_clock::now();
  client->m_processing.store(true, std::memory_order_seq_cst);
  // The MIDI input first, then the audio output: a note read here reaches this cycle's render;
  // the MIDI output last.
  for (const StageSlot& slot : client->m_stages)
    if (slot.on.load(std::memory_order_seq_cst)) slot.run(frames, slot.context);
  client->m_processing.store(false, std::memory_order_release);
  client->countCycle(std::chrono::steady_clock::now() - start);
  return 0;
}

// Runs on the audio thread: no locks, no allocation.
void JackClient::countCycle(std::chrono::steady_clock::duration spent) {
  const auto ns
      = std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count());
  if (m_resetCost.exchange(false, std::memory_order_acq_rel)) {
    m_cycles.store(0, std::memory_order_relaxed);
    m_cycleNs.store(0, std::memory_order_relaxed);
    m_worstCycleNs.store(0, std::memory_order_relaxed);
  }
  m_cycles.store(m_cycles.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  m_cycleNs.store(m_cycleNs.load(std::memory_order_relaxed) + ns, std::memory_order_relaxed);
  if (ns > m_worstCycleNs.load(std::memory_order_relaxed))
    m_worstCycleNs.store(ns, std::memory_order_relaxed);
}

int JackClient::bufferSizeChanged(jack_nframes_t frames, void* self) {
  static_cast<JackClient*>(self)->m_periodFrames.store(frames, std::memory_order_relaxed);
  return 0;
}

// The callbacks below run on libjack's threads (the shutdown ones possibly on the thread that
// noticed it), never inside a process cycle. They touch the object only, never the handle.
void JackClient::markGone(const char* reason) {
  if (!m_reasonTaken.exchange(true, std::memory_order_acq_rel))
    std::snprintf(m_shutdownReason, sizeof m_shutdownReason, "%s", reason ? reason : "");
  m_gone.store(true, std::memory_order_release);
  notify();
}

void JackClient::serverShutdown(void* self) {
  static_cast<JackClient*>(self)->markGone(nullptr);
}

void JackClient::serverShutdownWithReason(jack_status_t, const char* reason, void* self) {
  static_cast<JackClient*>(self)->markGone(reason);
}

void JackClient::portRegistered(jack_port_id_t port, int registered, void* self) {
  auto* client = static_cast<JackClient*>(self);
  if (registered && client->m_followingPlayback.load(std::memory_order_acquire))
    JackWorker::instance().portAppeared(client, port);
  client->notify();
}

void JackClient::portsConnected(jack_port_id_t, jack_port_id_t, int, void* self) {
  static_cast<JackClient*>(self)->notify();
}

} // namespace jack
