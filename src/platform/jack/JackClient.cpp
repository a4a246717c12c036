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
// server again, and gives a server to answer a call: a call takes milliseconds, and a server
// that takes this long is taken as lost.
constexpr std::chrono::milliseconds kAnswerWait { 2000 };
// How long one call may hold the worker before a user that asks not to wait (the user
// interface) gives up on it: an open or a close takes well under this on a server that answers.
constexpr std::chrono::milliseconds kQuickWait { 500 };

std::int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Every client of this process on any server that is still open: libjack's rule about dead
// clients holds across servers.
// Never destroyed: the worker may still be in a call when the program ends.
std::vector<JackClient*>& openClients() {
  static auto* const clients = new std::vector<JackClient*>;
  return *clients;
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

const QString JackClient::kNotAnswering = QStringLiteral("le serveur JACK ne répond pas");

std::shared_ptr<JackClient> JackClient::acquire(
    const QString& name, QString* why, WaitForClose wait) {
  const QByteArray asked = name.toUtf8();
  const QByteArray server = qEnvironmentVariableIsEmpty("JACK_DEFAULT_SERVER")
      ? QByteArray("default")
      : qgetenv("JACK_DEFAULT_SERVER");
  const auto fail = [why](const QString& reason) -> std::shared_ptr<JackClient> {
    if (why) *why = reason;
    return nullptr;
  };
  for (bool waited = false;; waited = true) {
    std::shared_ptr<JackClient> opening;
    bool fresh = false;
    {
      std::lock_guard guard(lock());
      // A copy: closing a client takes it off the list.
      for (JackClient* client : std::vector<JackClient*>(openClients()))
        if (client->m_handle && !client->alive()) client->closeLocked();
      if (JackWorker::instance().closesPending() == 0) {
        for (JackClient* client : std::vector<JackClient*>(openClients())) {
          if (client->m_askedName != asked || client->m_server != server) continue;
          if (client->m_opening) {
            opening = client->m_parked;
            break;
          }
          if (std::shared_ptr<JackClient> shared = client->m_self.lock()) {
            client->m_parked.reset();
            return shared;
          }
          // Its last user let go and its release waits for the lock: the name is needed now.
          client->closeLocked();
        }
        if (!opening) {
          opening.reset(new JackClient(asked, server), &JackClient::release);
          opening->m_self = opening;
          opening->m_opening = true;
          opening->m_parked = opening;
          openClients().push_back(opening.get());
          fresh = true;
        }
      }
    }
    // A caller that does not wait gives up as soon as one call holds the worker a while.
    const auto stuck = wait == WaitForClose::No ? kQuickWait : kAnswerWait;
    // Done when the calls handed over before it are: an open started by another caller.
    const auto queued = [] {};
    if (opening) {
      const auto open = [opening] { opening->openOnWorker(); };
      JackWorker::instance().call(fresh ? std::function<void()>(open) : queued, kAnswerWait, stuck);
      std::lock_guard guard(lock());
      if (opening->m_opening) return fail(kNotAnswering);
      if (!opening->m_handle) return fail(opening->m_openFailure);
      opening->m_parked.reset();
      return opening;
    }
    // Closes under way: outside the lock, since the worker may need it meanwhile.
    if (waited || !JackWorker::instance().call(queued, kAnswerWait, stuck))
      return fail(kNotAnswering);
  }
}

// On the worker. The callbacks are set before the client is active, on a handle no other thread
// knows yet.
void JackClient::openOnWorker() {
  jack_status_t status {};
  jack_client_t* handle = jack_client_open(m_askedName.constData(),
      JackOptions(JackNoStartServer | JackServerName), &status, m_server.constData());
  QString failure;
  if (!handle) {
    failure = statusText(status);
  } else {
    m_sampleRate = int(jack_get_sample_rate(handle));
    m_periodFrames = jack_get_buffer_size(handle);
    m_lastCycleNs = steadyNs();
    jack_set_process_callback(handle, &JackClient::process, this);
    jack_set_buffer_size_callback(handle, &JackClient::bufferSizeChanged, this);
    // JACK 2 calls the second, PipeWire's libjack only the first: both mark the client dead.
    jack_on_shutdown(handle, &JackClient::serverShutdown, this);
    jack_on_info_shutdown(handle, &JackClient::serverShutdownWithReason, this);
    jack_set_port_registration_callback(handle, &JackClient::portRegistered, this);
    jack_set_port_connect_callback(handle, &JackClient::portsConnected, this);
    if (jack_activate(handle) != 0) {
      failure = QStringLiteral("JACK did not activate the client");
      jack_client_close(handle);
      handle = nullptr;
    }
  }
  // Let go after the lock: the last reference frees the client, which takes the lock.
  std::shared_ptr<JackClient> parked;
  std::lock_guard guard(lock());
  m_opening = false;
  if (handle) {
    m_handle = handle;
    return;
  }
  m_openFailure = failure;
  std::vector<JackClient*>& clients = openClients();
  clients.erase(std::remove(clients.begin(), clients.end(), this), clients.end());
  parked = std::move(m_parked);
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
  // A server that stopped allows no call but the close, and deactivating would wait for a cycle
  // that never comes. Deactivating a live client waits for the cycle in progress.
  const bool serverGone = m_gone.exchange(true, std::memory_order_acq_rel);
  JackWorker::instance().closeClient([handle = std::exchange(m_handle, nullptr), serverGone] {
    if (!serverGone) jack_deactivate(handle);
    jack_client_close(handle);
  });
}

void JackClient::closeIfGone() {
  std::lock_guard guard(lock());
  if (m_handle && !alive()) closeLocked();
}

bool JackClient::alive() const {
  return !m_gone.load(std::memory_order_acquire) && !stalled();
}

// A server that stops answering (stopped by a signal, swapped out, hung in a driver) calls no
// cycle and tells nothing: the silence of its cycles is what shows it.
bool JackClient::stalled() const {
  return steadyNs() - m_lastCycleNs.load(std::memory_order_relaxed)
      > std::chrono::duration_cast<std::chrono::nanoseconds>(kAnswerWait).count();
}

QString JackClient::deathReason() const {
  if (!m_gone.load(std::memory_order_acquire)) return stalled() ? kNotAnswering : QString();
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
  jack_client_t* handle = nullptr;
  {
    std::lock_guard guard(lock());
    if (!usableLocked()) return nullptr;
    handle = m_handle;
  }
  // The worker closes handles after the calls handed over before, so this one is still open
  // when the call runs. A port registered after the caller gave up goes with the client.
  auto port = std::make_shared<std::atomic<jack_port_t*>>(nullptr);
  const std::string name = portName;
  if (!JackWorker::instance().call(
          [=] { port->store(jack_port_register(handle, name.c_str(), type, flags, 0)); },
          kAnswerWait, kQuickWait))
    return nullptr;
  return port->load();
}

void JackClient::unregisterPort(jack_port_t* port) {
  std::lock_guard guard(lock());
  if (!port) return;
  if (port == m_playbackFollowers[0] || port == m_playbackFollowers[1]) {
    m_playbackFollowers[0] = m_playbackFollowers[1] = nullptr;
    m_followingPlayback = false;
  }
  if (usableLocked())
    JackWorker::instance().post([handle = m_handle, port] { jack_port_unregister(handle, port); });
}

std::string JackClient::portName(jack_port_t* port) const {
  std::lock_guard guard(lock());
  return port && usableLocked() ? std::string(jack_port_name(port)) : std::string();
}

namespace {
// 0 when done, EEXIST when it already was, another value on failure or without an answer.
int connection(jack_client_t* handle, const std::string& source, const std::string& destination,
    int (*change)(jack_client_t*, const char*, const char*)) {
  if (!handle) return -1;
  auto result = std::make_shared<std::atomic<int>>(-1);
  JackWorker::instance().call(
      [=] { result->store(change(handle, source.c_str(), destination.c_str())); }, kAnswerWait,
      kQuickWait);
  return result->load();
}
} // namespace

int JackClient::connectPorts(const std::string& source, const std::string& destination) {
  std::unique_lock guard(lock());
  jack_client_t* handle = usableLocked() ? m_handle : nullptr;
  guard.unlock();
  return connection(handle, source, destination, &jack_connect);
}

int JackClient::disconnectPorts(const std::string& source, const std::string& destination) {
  std::unique_lock guard(lock());
  jack_client_t* handle = usableLocked() ? m_handle : nullptr;
  guard.unlock();
  return connection(handle, source, destination, &jack_disconnect);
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
  if (m_followingPlayback) JackWorker::instance().post([this] { connectToPlayback(); });
}

// On the worker, which closes no handle while it is here: the handle read under the lock stays
// open for the calls below.
void JackClient::connectToPlayback() {
  jack_client_t* handle = nullptr;
  std::string ports[2];
  std::vector<std::string> playback;
  {
    std::lock_guard guard(lock());
    if (!usableLocked() || !m_playbackFollowers[0] || !m_playbackFollowers[1]) return;
    handle = m_handle;
    for (int c = 0; c < 2; ++c)
      ports[c] = jack_port_name(m_playbackFollowers[c]);
    playback = takeNames(jack_get_ports(
        m_handle, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput));
  }
  for (std::size_t c = 0; c < 2 && c < playback.size(); ++c)
    jack_connect(handle, ports[c].c_str(), playback[c].c_str());
}

// On the worker.
void JackClient::followPlayback(jack_port_id_t appeared) {
  bool playback = false;
  {
    std::lock_guard guard(lock());
    if (!usableLocked() || !m_playbackFollowers[0]) return;
    jack_port_t* port = jack_port_by_id(m_handle, appeared);
    if (!port) return;
    const int flags = jack_port_flags(port);
    playback = (flags & JackPortIsPhysical) && (flags & JackPortIsInput)
        && std::strcmp(jack_port_type(port), JACK_DEFAULT_AUDIO_TYPE) == 0;
  }
  // Only a playback port that appears: outputs that the user disconnected stay so otherwise.
  if (playback) connectToPlayback();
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
  client->m_lastCycleNs.store(
      std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count(),
      std::memory_order_relaxed);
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
    // Clients are never freed (see the header), so the pointer is still good on the worker.
    JackWorker::instance().post([client, port] { client->followPlayback(port); });
  client->notify();
}

void JackClient::portsConnected(jack_port_id_t, jack_port_id_t, int, void* self) {
  static_cast<JackClient*>(self)->notify();
}

} // namespace jack
