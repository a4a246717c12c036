#include "audio/outputs/pipewire/PipeWireOutput.h"

#include "audio/AudioLog.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/utils/result.h>

namespace {

// How long start() waits for PipeWire to answer and for the stream to be set up.
constexpr auto kStartLimit = std::chrono::seconds(2);
// The session manager refuses a stream it finds no sink for (WirePlumber: "no node
// available"); right after PipeWire's return its sinks may simply not be there yet. Such a
// refusal is retried every kRefusalRetry for kRefusalGrace before the output is given up.
constexpr char kRefusal[] = "no node available";
constexpr auto kRefusalRetry = std::chrono::milliseconds(150);
constexpr auto kRefusalGrace = std::chrono::seconds(1);

void initPipeWire() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// Making a context and connecting it read the user's name with getpwuid(), whose result lives
// in one buffer for the whole process. A start abandoned at its deadline may still be running
// beside the next one: they take turns. Neither call waits for the server.
std::mutex& userLookupTurn() {
  static std::mutex turn;
  return turn;
}

} // namespace

// The library's hooks and what its events report while start() waits. All of it is touched on
// the loop thread or with the loop locked.
struct PipeWireOutput::Listeners {
  PipeWireOutput* owner = nullptr;
  spa_hook core {};
  spa_hook stream {};
  int syncSeq = -1;
  bool synced = false;
  int graphRate = 0;
  pw_stream_state state = PW_STREAM_STATE_UNCONNECTED;
  bool connected = false; // the stream reached PAUSED or STREAMING once
  // A refused stream being connected again (see kRefusal), and since when it is refused.
  spa_source* retryTimer = nullptr;
  bool reconnecting = false;
  std::optional<std::chrono::steady_clock::time_point> refusedSince;
};

PipeWireOutput::PipeWireOutput(const AudioOutputOptions& options) : m_options(options) {
}

PipeWireOutput::~PipeWireOutput() {
  stop();
}

bool PipeWireOutput::start(AudioRenderer& renderer, QString* why) {
  initPipeWire();
  const auto fail = [&](const QString& reason) {
    if (why) *why = reason;
    stop();
    return false;
  };
  m_renderer = &renderer;
  m_listeners = new Listeners;
  m_listeners->owner = this;
  m_loop = pw_thread_loop_new("jr-pipewire", nullptr);
  if (!m_loop) return fail(QStringLiteral("cannot create a loop"));
  {
    std::lock_guard turn(userLookupTurn());
    m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
  }
  if (!m_context) return fail(QStringLiteral("cannot create a context: %1").arg(strerror(errno)));
  if (pw_thread_loop_start(m_loop) < 0) return fail(QStringLiteral("cannot start its loop"));

  pw_thread_loop_lock(m_loop);
  const auto failLocked = [&](const QString& reason) {
    pw_thread_loop_unlock(m_loop);
    return fail(reason);
  };
  {
    std::lock_guard turn(userLookupTurn());
    m_core = pw_context_connect(m_context, nullptr, 0);
  }
  if (!m_core) return failLocked(QStringLiteral("no server (%1)").arg(strerror(errno)));

  static const pw_core_events coreEvents = [] {
    pw_core_events events {};
    events.version = PW_VERSION_CORE_EVENTS;
    events.info = [](void* data, const pw_core_info* info) {
      auto* l = static_cast<Listeners*>(data);
      if (!info || !info->props) return;
      if (const char* rate = spa_dict_lookup(info->props, "default.clock.rate")) {
        const int value = std::atoi(rate);
        if (value > 0) l->graphRate = value;
      }
    };
    events.done = [](void* data, uint32_t id, int seq) {
      auto* l = static_cast<Listeners*>(data);
      if (id == PW_ID_CORE && seq == l->syncSeq) {
        l->synced = true;
        pw_thread_loop_signal(l->owner->m_loop, false);
      }
    };
    events.error = [](void* data, uint32_t id, int, int res, const char* message) {
      auto* l = static_cast<Listeners*>(data);
      if (id != PW_ID_CORE) return;
      l->owner->m_failure.die(QStringLiteral("%1 (%2)").arg(
          QString::fromUtf8(message ? message : ""), QString::fromUtf8(spa_strerror(res))));
      pw_thread_loop_signal(l->owner->m_loop, false);
    };
    return events;
  }();
  pw_core_add_listener(m_core, &m_listeners->core, &coreEvents, m_listeners);

  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  // Waits on the loop until `done` holds, PipeWire fails, or the start-up time is over.
  const auto waitFor = [&](auto done) {
    while (!done() && !m_failure.dead()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      timespec abstime;
      pw_thread_loop_get_time(m_loop, &abstime, left.count() * SPA_NSEC_PER_MSEC);
      pw_thread_loop_timed_wait_full(m_loop, &abstime);
    }
    return done();
  };

  // The core's info, which carries the graph's rate, arrives before the answer to this sync.
  m_listeners->syncSeq = pw_core_sync(m_core, PW_ID_CORE, 0);
  if (!waitFor([&] { return m_listeners->synced; }))
    return failLocked(
        m_failure.dead() ? m_failure.reason() : QStringLiteral("the server does not answer"));
  m_sampleRate = m_listeners->graphRate > 0 ? m_listeners->graphRate : 48000;

  const QByteArray clientName = m_options.clientName.toUtf8();
  const QByteArray latency = QByteArray::number(m_options.periodFrames) + "/48000";
  pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY,
      "Playback", PW_KEY_MEDIA_ROLE, "Music", PW_KEY_APP_NAME, clientName.constData(),
      PW_KEY_NODE_NAME, clientName.constData(), PW_KEY_NODE_DESCRIPTION, clientName.constData(),
      PW_KEY_NODE_LATENCY, latency.constData(), nullptr);
  m_stream = pw_stream_new(m_core, clientName.constData(), props);
  if (!m_stream)
    return failLocked(QStringLiteral("cannot create a stream: %1").arg(strerror(errno)));

  static const pw_stream_events streamEvents = [] {
    pw_stream_events events {};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = [](void* data, pw_stream_state, pw_stream_state state,
                               const char* error) {
      auto* l = static_cast<Listeners*>(data);
      l->state = state;
      if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)
        l->connected = true;
      if (state == PW_STREAM_STATE_STREAMING) l->refusedSince.reset();
      if (state == PW_STREAM_STATE_ERROR && !l->owner->retryRefusal(error))
        l->owner->m_failure.die(
            QStringLiteral("the stream failed (%1)").arg(QString::fromUtf8(error ? error : "")));
      else if (state == PW_STREAM_STATE_UNCONNECTED && l->connected && !l->reconnecting)
        l->owner->m_failure.die(QStringLiteral("the stream was disconnected"));
      pw_thread_loop_signal(l->owner->m_loop, false);
    };
    events.process = &PipeWireOutput::process;
    return events;
  }();
  pw_stream_add_listener(m_stream, &m_listeners->stream, &streamEvents, m_listeners);

  const int res = connectStream();
  if (res < 0)
    return failLocked(QStringLiteral("cannot connect the stream: %1").arg(spa_strerror(res)));
  // Set up once the server made the node (PAUSED): the session manager links it to the sink
  // after that, or later when a sink appears.
  if (!waitFor([&] { return m_listeners->connected; }))
    return failLocked(
        m_failure.dead() ? m_failure.reason() : QStringLiteral("the stream was not set up"));
  pw_thread_loop_unlock(m_loop);
  return true;
}

// With the loop locked: offers our one format, float stereo at the graph's rate.
int PipeWireOutput::connectStream() {
  uint8_t buffer[1024];
  spa_pod_builder builder {};
  spa_pod_builder_init(&builder, buffer, sizeof(buffer));
  spa_audio_info_raw info {};
  info.format = SPA_AUDIO_FORMAT_F32;
  info.rate = uint32_t(m_sampleRate);
  info.channels = 2;
  info.position[0] = SPA_AUDIO_CHANNEL_FL;
  info.position[1] = SPA_AUDIO_CHANNEL_FR;
  const spa_pod* params[1] = { spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info) };
  // Our process callback runs on PipeWire's real-time data thread.
  const auto flags = pw_stream_flags(
      PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
  return pw_stream_connect(m_stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1);
}

// On the loop thread, the stream in error: true when it is a refusal to retry (kRefusal, within
// kRefusalGrace of the first), and the stream is then connected again after kRefusalRetry.
// Meanwhile the output stays alive and quiet: a play it does not take in time is withdrawn
// and said by the engine, not cut silently.
bool PipeWireOutput::retryRefusal(const char* error) {
  using Clock = std::chrono::steady_clock;
  Listeners& l = *m_listeners;
  if (!error || !std::strstr(error, kRefusal)) return false;
  if (!l.refusedSince) l.refusedSince = Clock::now();
  if (Clock::now() - *l.refusedSince >= kRefusalGrace) return false;
  pw_loop* loop = pw_thread_loop_get_loop(m_loop);
  if (!l.retryTimer) {
    l.retryTimer = pw_loop_add_timer(
        loop,
        [](void* data, uint64_t) {
          auto* owner = static_cast<Listeners*>(data)->owner;
          Listeners& listeners = *owner->m_listeners;
          listeners.reconnecting = true;
          pw_stream_disconnect(owner->m_stream);
          const int res = owner->connectStream();
          listeners.reconnecting = false;
          if (res < 0)
            owner->m_failure.die(
                QStringLiteral("cannot connect the stream: %1").arg(spa_strerror(res)));
        },
        m_listeners);
    if (!l.retryTimer) return false;
  }
  timespec when {};
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(kRefusalRetry).count();
  when.tv_nsec = long(ns);
  pw_loop_update_timer(loop, l.retryTimer, &when, nullptr, false);
  audiolog::line(QStringLiteral("PipeWire refused the stream (%1): trying again").arg(error));
  return true;
}

void PipeWireOutput::stop() {
  if (m_loop) {
    pw_thread_loop_lock(m_loop);
    if (m_listeners && m_listeners->retryTimer) {
      pw_loop_destroy_source(pw_thread_loop_get_loop(m_loop), m_listeners->retryTimer);
      m_listeners->retryTimer = nullptr;
    }
    if (m_stream) {
      spa_hook_remove(&m_listeners->stream);
      pw_stream_destroy(m_stream);
      m_stream = nullptr;
    }
    if (m_core) {
      spa_hook_remove(&m_listeners->core);
      pw_core_disconnect(m_core);
      m_core = nullptr;
    }
    pw_thread_loop_unlock(m_loop);
    pw_thread_loop_stop(m_loop);
  }
  if (m_context) {
    pw_context_destroy(m_context);
    m_context = nullptr;
  }
  if (m_loop) {
    pw_thread_loop_destroy(m_loop);
    m_loop = nullptr;
  }
  delete m_listeners;
  m_listeners = nullptr;
}

bool PipeWireOutput::alive() const {
  return m_stream && !m_failure.dead();
}

QString PipeWireOutput::deathReason() const {
  return QStringLiteral("PipeWire: ") + m_failure.reason();
}

// Runs on the audio thread: no locks, no allocation.
void PipeWireOutput::process(void* data) {
  auto* self = static_cast<Listeners*>(data)->owner;
  pw_buffer* buffer = pw_stream_dequeue_buffer(self->m_stream);
  if (!buffer) return;
  spa_data& d = buffer->buffer->datas[0];
  if (d.data) {
    constexpr uint32_t stride = 2 * sizeof(float);
    uint32_t frames = d.maxsize / stride;
    if (buffer->requested) {
      frames = std::min(frames, uint32_t(buffer->requested));
      self->m_periodFrames.store(unsigned(buffer->requested), std::memory_order_relaxed);
    }
    self->m_renderer->render(static_cast<float*>(d.data), frames);
    d.chunk->offset = 0;
    d.chunk->stride = stride;
    d.chunk->size = frames * stride;
  }
  pw_stream_queue_buffer(self->m_stream, buffer);
}
