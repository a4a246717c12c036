#include "audio/outputs/pulse/PulseOutput.h"

#include <algorithm>
#include <pulse/pulseaudio.h>

namespace {

// How long start() waits for the server to answer and for the stream to be set up.
constexpr pa_usec_t kStartLimitUsec = 2 * PA_USEC_PER_SEC;

QString contextError(pa_context* context) {
  return QString::fromUtf8(pa_strerror(pa_context_errno(context)));
}

// What start() asks the server before it opens the stream: the default sink and the server's
// default rate, then the rate of the sink the stream will play to.
struct ServerAnswer {
  pa_threaded_mainloop* loop = nullptr;
  bool done = false;
  QByteArray defaultSink;
  uint32_t defaultRate = 0;
  bool sinkFound = false;
  uint32_t sinkRate = 0;
};

void serverInfo(pa_context*, const pa_server_info* server, void* data) {
  auto* answer = static_cast<ServerAnswer*>(data);
  if (server) {
    answer->defaultSink = server->default_sink_name;
    answer->defaultRate = server->sample_spec.rate;
  }
  answer->done = true;
  pa_threaded_mainloop_signal(answer->loop, 0);
}

// Called once with the sink and once more at the end of the list (eol 1), or with eol −1 when
// there is no such sink.
void sinkInfo(pa_context*, const pa_sink_info* sink, int eol, void* data) {
  auto* answer = static_cast<ServerAnswer*>(data);
  if (eol == 0 && sink) {
    answer->sinkFound = true;
    answer->sinkRate = sink->sample_spec.rate;
    return;
  }
  answer->done = true;
  pa_threaded_mainloop_signal(answer->loop, 0);
}

} // namespace

PulseOutput::PulseOutput(const AudioOutputOptions& options, QString sinkName)
    : m_options(options), m_sinkName(std::move(sinkName)) {
}

std::unique_ptr<AudioOutput> PulseOutput::reopened() const {
  std::lock_guard lock(m_sinkMutex);
  return std::make_unique<PulseOutput>(m_options, m_sinkName);
}

// On the loop thread: asks the rate of the sink the stream plays to now. A sink of another
// rate than the stream's converts every frame: the output is then to be opened again.
void PulseOutput::checkSinkRate() {
  pa_operation* op = pa_context_get_sink_info_by_index(
      m_context, pa_stream_get_device_index(m_stream),
      [](pa_context*, const pa_sink_info* sink, int eol, void* self) {
        if (eol != 0 || !sink) return;
        auto* out = static_cast<PulseOutput*>(self);
        {
          std::lock_guard lock(out->m_sinkMutex);
          out->m_sinkName = QString::fromUtf8(sink->name);
        }
        out->m_sinkRateDiffers.store(
            int(sink->sample_spec.rate) != out->m_sampleRate, std::memory_order_release);
      },
      this);
  if (op) pa_operation_unref(op);
}

void PulseOutput::moved(pa_stream*, void* self) {
  static_cast<PulseOutput*>(self)->checkSinkRate();
}

PulseOutput::~PulseOutput() {
  stop();
}

void PulseOutput::contextState(pa_context* context, void* self) {
  auto* out = static_cast<PulseOutput*>(self);
  switch (pa_context_get_state(context)) {
  case PA_CONTEXT_FAILED:
  case PA_CONTEXT_TERMINATED:
    out->m_failure.die(contextError(context));
    break;
  default:
    break;
  }
  pa_threaded_mainloop_signal(out->m_loop, 0);
}

// On the loop thread, or with the loop locked. The server grants its own request size (minreq),
// which is the period the stream really runs at: the one asked for is only a wish.
void PulseOutput::takePeriod() {
  const pa_buffer_attr* attr = pa_stream_get_buffer_attr(m_stream);
  const pa_sample_spec* sampleFormat = pa_stream_get_sample_spec(m_stream);
  if (!attr || !sampleFormat || pa_frame_size(sampleFormat) == 0) return;
  m_periodFrames.store(
      unsigned(attr->minreq / pa_frame_size(sampleFormat)), std::memory_order_relaxed);
}

void PulseOutput::bufferAttrChanged(pa_stream*, void* self) {
  static_cast<PulseOutput*>(self)->takePeriod();
}

void PulseOutput::streamState(pa_stream* stream, void* self) {
  auto* out = static_cast<PulseOutput*>(self);
  switch (pa_stream_get_state(stream)) {
  case PA_STREAM_READY:
    out->m_ready = true;
    out->takePeriod();
    // The default sink may have changed between the question and the stream's creation.
    out->checkSinkRate();
    break;
  case PA_STREAM_FAILED:
  case PA_STREAM_TERMINATED:
    out->m_failure.die(
        QStringLiteral("the stream failed (%1)").arg(contextError(pa_stream_get_context(stream))));
    break;
  default:
    break;
  }
  pa_threaded_mainloop_signal(out->m_loop, 0);
}

// Runs on the audio thread: no locks, no allocation. (libpulse's main loop thread; the buffer
// is the server's shared memory, lent by pa_stream_begin_write.)
void PulseOutput::write(pa_stream* stream, size_t bytes, void* self) {
  auto* out = static_cast<PulseOutput*>(self);
  while (bytes > 0) {
    void* data = nullptr;
    size_t size = bytes;
    if (pa_stream_begin_write(stream, &data, &size) < 0 || !data || size == 0) return;
    const size_t frames = size / (2 * sizeof(float));
    if (frames == 0) {
      pa_stream_cancel_write(stream);
      return;
    }
    size = frames * 2 * sizeof(float);
    out->m_renderer->render(static_cast<float*>(data), unsigned(frames));
    if (pa_stream_write(stream, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
    bytes -= std::min(bytes, size);
  }
}

bool PulseOutput::start(AudioRenderer& renderer, QString* why) {
  const auto fail = [&](const QString& reason) {
    if (why) *why = reason;
    stop();
    return false;
  };
  m_renderer = &renderer;
  m_loop = pa_threaded_mainloop_new();
  if (!m_loop) return fail(QStringLiteral("cannot create a main loop"));
  pa_threaded_mainloop_set_name(m_loop, "jr-pulse");
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
  const QByteArray clientName = m_options.clientName.toUtf8();
  m_context = pa_context_new(api, clientName.constData());
  if (!m_context) return fail(QStringLiteral("cannot create a context"));
  pa_context_set_state_callback(m_context, &PulseOutput::contextState, this);
  if (pa_threaded_mainloop_start(m_loop) < 0) return fail(QStringLiteral("cannot start its loop"));

  pa_threaded_mainloop_lock(m_loop);
  const auto failLocked = [&](const QString& reason) {
    pa_threaded_mainloop_unlock(m_loop);
    return fail(reason);
  };
  // A missed start-up deadline wakes the waits below.
  bool late = false;
  timeval when {};
  pa_gettimeofday(&when);
  pa_timeval_add(&when, kStartLimitUsec);
  struct Late {
    bool* flag;
    pa_threaded_mainloop* loop;
  } lateData { &late, m_loop };
  pa_time_event* timer = api->time_new(
      api, &when,
      [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
        auto* l = static_cast<Late*>(data);
        *l->flag = true;
        pa_threaded_mainloop_signal(l->loop, 0);
      },
      &lateData);
  const auto waitFor = [&](auto done) {
    while (!done() && !m_failure.dead() && !late)
      pa_threaded_mainloop_wait(m_loop);
    return done();
  };
  const auto finish = [&](const QString& reason) {
    api->time_free(timer);
    return failLocked(m_failure.dead() ? m_failure.reason() : reason);
  };

  if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return finish(QStringLiteral("no server (%1)").arg(contextError(m_context)));
  if (!waitFor([&] { return pa_context_get_state(m_context) == PA_CONTEXT_READY; }))
    return finish(QStringLiteral("the server does not answer"));

  // The sink the stream will play to, and its rate: the stream runs at it.
  ServerAnswer answer;
  answer.loop = m_loop;
  const auto ask = [&](pa_operation* op) {
    answer.done = false;
    if (!op) return false;
    waitFor([&] { return answer.done; });
    if (!answer.done) pa_operation_cancel(op);
    pa_operation_unref(op);
    return answer.done;
  };
  if (!ask(pa_context_get_server_info(m_context, &serverInfo, &answer)))
    return finish(QStringLiteral("the server does not answer"));
  // A sink the stream was moved to, unless it is the default one, which the stream then
  // follows; one that is gone leaves the default.
  QByteArray sink = m_sinkName.toUtf8();
  if (sink == answer.defaultSink) sink.clear();
  if (!sink.isEmpty()
      && !(ask(pa_context_get_sink_info_by_name(m_context, sink.constData(), &sinkInfo, &answer))
          && answer.sinkFound))
    sink.clear();
  if (sink.isEmpty() && !answer.defaultSink.isEmpty())
    ask(pa_context_get_sink_info_by_name(
        m_context, answer.defaultSink.constData(), &sinkInfo, &answer));
  const uint32_t rate = answer.sinkFound ? answer.sinkRate : answer.defaultRate;
  m_sampleRate = rate > 0 ? int(rate) : 48000;

  pa_sample_spec sampleFormat {};
  sampleFormat.format = PA_SAMPLE_FLOAT32LE;
  sampleFormat.rate = uint32_t(m_sampleRate);
  sampleFormat.channels = 2;
  m_stream = pa_stream_new(m_context, clientName.constData(), &sampleFormat, nullptr);
  if (!m_stream)
    return finish(QStringLiteral("the server refused the stream: %1").arg(contextError(m_context)));
  pa_stream_set_state_callback(m_stream, &PulseOutput::streamState, this);
  pa_stream_set_write_callback(m_stream, &PulseOutput::write, this);
  pa_stream_set_buffer_attr_callback(m_stream, &PulseOutput::bufferAttrChanged, this);
  pa_stream_set_moved_callback(m_stream, &PulseOutput::moved, this);
  const uint32_t period = uint32_t(m_options.periodFrames) * uint32_t(pa_frame_size(&sampleFormat));
  pa_buffer_attr attr {};
  attr.maxlength = uint32_t(-1);
  attr.tlength = 2 * period;
  attr.prebuf = uint32_t(-1);
  attr.minreq = period;
  attr.fragsize = uint32_t(-1);
  const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_UNMUTED);
  if (pa_stream_connect_playback(
          m_stream, sink.isEmpty() ? nullptr : sink.constData(), &attr, flags, nullptr, nullptr)
      < 0)
    return finish(QStringLiteral("the server refused the stream: %1").arg(contextError(m_context)));
  if (!waitFor([&] { return m_ready; })) return finish(QStringLiteral("the stream was not set up"));
  api->time_free(timer);
  pa_threaded_mainloop_unlock(m_loop);
  return true;
}

void PulseOutput::stop() {
  if (m_loop) {
    pa_threaded_mainloop_lock(m_loop);
    if (m_stream) {
      pa_stream_set_state_callback(m_stream, nullptr, nullptr);
      pa_stream_set_write_callback(m_stream, nullptr, nullptr);
      pa_stream_set_buffer_attr_callback(m_stream, nullptr, nullptr);
      pa_stream_set_moved_callback(m_stream, nullptr, nullptr);
      pa_stream_disconnect(m_stream);
      pa_stream_unref(m_stream);
      m_stream = nullptr;
    }
    if (m_context) {
      pa_context_set_state_callback(m_context, nullptr, nullptr);
      pa_context_disconnect(m_context);
      pa_context_unref(m_context);
      m_context = nullptr;
    }
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
  }
  m_ready = false;
}

bool PulseOutput::alive() const {
  return m_stream && !m_failure.dead();
}

QString PulseOutput::deathReason() const {
  return QStringLiteral("PulseAudio: ") + m_failure.reason();
}
