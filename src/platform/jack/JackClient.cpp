#include "jack/JackClient.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <jack/jack.h>
#include <thread>

namespace jack {

namespace {

// Every client of this process on any server that is still open: libjack's rule about dead
// clients holds across servers.
std::vector<JackClient*>& openClients() {
  static std::vector<JackClient*> clients;
  return clients;
}

void silent(const char*) {
}

// Without a server libjack prints two lines for every attempt, and a dead client complains
// while it is closed: a missing server is a normal state here, shown by the program's
// indicators, and attempts repeat while it lasts.
class QuietJack {
 public:
  QuietJack() : m_previous(jack_error_callback) { jack_set_error_function(&silent); }
  ~QuietJack() { jack_set_error_function(m_previous); }
  QuietJack(const QuietJack&) = delete;
  QuietJack& operator=(const QuietJack&) = delete;

 private:
  void (*const m_previous)(const char*);
};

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

std::shared_ptr<JackClient> JackClient::acquire(const QString& name, QString* why) {
  const QByteArray asked = name.toUtf8();
  const QByteArray server = qEnvironmentVariableIsEmpty("JACK_DEFAULT_SERVER")
      ? QByteArray("default")
      : qgetenv("JACK_DEFAULT_SERVER");
  std::lock_guard guard(lock());
  // A copy: closing a client takes it off the list.
  for (JackClient* client : std::vector<JackClient*>(openClients()))
    if (client->m_gone.load(std::memory_order_acquire)) client->closeLocked();
  for (JackClient* client : std::vector<JackClient*>(openClients())) {
    if (client->m_askedName != asked || client->m_server != server) continue;
    if (std::shared_ptr<JackClient> shared = client->weak_from_this().lock()) return shared;
    // Its last user let go and its destructor waits for the lock: the name is needed now.
    client->closeLocked();
  }
  std::shared_ptr<JackClient> client(new JackClient(asked, server));
  if (!client->openLocked(why)) return nullptr;
  return client;
}

bool JackClient::openLocked(QString* why) {
  jack_status_t status {};
  {
    const QuietJack quiet;
    m_handle = jack_client_open(m_askedName.constData(),
        JackOptions(JackNoStartServer | JackServerName), &status, m_server.constData());
  }
  if (!m_handle) {
    if (why) *why = statusText(status);
    return false;
  }
  openClients().push_back(this);
  m_sampleRate = int(jack_get_sample_rate(m_handle));
  m_periodFrames = jack_get_buffer_size(m_handle);
  jack_set_process_callback(m_handle, &JackClient::process, this);
  jack_set_buffer_size_callback(m_handle, &JackClient::bufferSizeChanged, this);
  jack_on_info_shutdown(m_handle, &JackClient::serverShutdown, this);
  jack_set_port_registration_callback(m_handle, &JackClient::portRegistered, this);
  jack_set_port_connect_callback(m_handle, &JackClient::portsConnected, this);
  if (jack_activate(m_handle) != 0) {
    if (why) *why = QStringLiteral("JACK did not activate the client");
    closeLocked();
    return false;
  }
  return true;
}

JackClient::~JackClient() {
  std::lock_guard guard(lock());
  closeLocked();
}

void JackClient::closeLocked() {
  if (!m_handle) return;
  std::vector<JackClient*>& clients = openClients();
  clients.erase(std::remove(clients.begin(), clients.end(), this), clients.end());
  if (m_gone.exchange(true, std::memory_order_acq_rel)) {
    // After the server went away closing is the one call still allowed.
    const QuietJack quiet;
    jack_client_close(m_handle);
  } else {
    // Deactivating first waits for the cycle in progress: no stage runs once this returns.
    jack_deactivate(m_handle);
    jack_client_close(m_handle);
  }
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
  if (port && usableLocked()) jack_port_unregister(m_handle, port);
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

JackClient::CycleCost JackClient::cycleCost() const {
  return { m_cycles.load(std::memory_order_relaxed), m_cycleNs.load(std::memory_order_relaxed),
    m_worstCycleNs.load(std::memory_order_relaxed) };
}

void JackClient::resetCycleCost() {
  m_resetCost.store(true, std::memory_order_release);
}

// Runs on the audio thread: no locks, no allocation.
int JackClient::process(jack_nframes_t frames, void* self) {
  auto* client = static_cast<JackClient*>(self);
  // The steady clock is read through the vDSO, without entering the kernel.
  const auto start = std::chrono::steady_clock::now();
  client->m_processing.store(true, std::memory_order_seq_cst);
  // The MIDI input first, then the audio output: a note read here reaches this cycle's render.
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

// The callbacks below run on JACK's notification thread (the shutdown one possibly on the
// thread that noticed it), never inside a process cycle.
void JackClient::serverShutdown(jack_status_t, const char* reason, void* self) {
  auto* client = static_cast<JackClient*>(self);
  std::snprintf(
      client->m_shutdownReason, sizeof client->m_shutdownReason, "%s", reason ? reason : "");
  client->m_gone.store(true, std::memory_order_release);
  client->notify();
}

void JackClient::portRegistered(jack_port_id_t, int, void* self) {
  static_cast<JackClient*>(self)->notify();
}

void JackClient::portsConnected(jack_port_id_t, jack_port_id_t, int, void* self) {
  static_cast<JackClient*>(self)->notify();
}

} // namespace jack
