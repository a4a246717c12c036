/*
 * Drives GStreamer toward JACK in two ways. GstPlayerPipeline builds a whole launch pipeline per
 * sound, prerolls it to PAUSED, plays it, and stops it to NULL. GstSwappingPlayer keeps one
 * playbin in READY and, at each fire, swaps its uri and asks for PLAYING. Both keep their element
 * as a void* cast back with GST_ELEMENT, and a null handle makes isValid false and the destructor
 * do nothing. GStreamer needs initialise (gst_init_check) before any other call. Without
 * JR_BENCH_HAVE_GST every member is a stub.
 */
#include "GstPlayerPipeline.h"

#include <QUrl>

#ifdef JR_BENCH_HAVE_GST
#include <gst/gst.h>

bool GstPlayerPipeline::initialise(int* argc, char*** argv) {
  return gst_init_check(argc, argv, nullptr);
}
bool GstPlayerPipeline::available() {
  // The factory lookup returns a reference, which is released once its existence is known.
  GstElementFactory* jack = gst_element_factory_find("jackaudiosink");
  if (!jack) return false;
  gst_object_unref(jack);
  return true;
}

GstPlayerPipeline::GstPlayerPipeline(
    const QString& fileName, const QString& clientName, const QString& capturePattern) {
  const QString description
      = QStringLiteral("uridecodebin uri=\"%1\" ! audioconvert ! audioresample ! "
                       "jackaudiosink client-name=%2 connect=auto port-pattern=\"%3\"")
            .arg(QUrl::fromLocalFile(fileName).toString(), clientName, capturePattern);
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
  // Any error, even one that comes with a pipeline, discards that pipeline and leaves m_pipeline
  // null.
  if (error) {
    m_error = QString::fromUtf8(error->message);
    g_error_free(error);
    if (pipeline) gst_object_unref(pipeline);
    return;
  }
  m_pipeline = pipeline;
}

GstPlayerPipeline::~GstPlayerPipeline() {
  if (!m_pipeline) return;
  stop();
  gst_object_unref(GST_ELEMENT(m_pipeline));
}

bool GstPlayerPipeline::preroll() {
  auto* pipeline = GST_ELEMENT(m_pipeline);
  if (gst_element_set_state(pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) return false;
  GstState state;
  // This waits up to 5 s. Only SUCCESS while in PAUSED counts; a timeout (ASYNC) or NO_PREROLL
  // gives false.
  return gst_element_get_state(pipeline, &state, nullptr, 5 * GST_SECOND)
      == GST_STATE_CHANGE_SUCCESS
      && state == GST_STATE_PAUSED;
}

void GstPlayerPipeline::play() {
  gst_element_set_state(GST_ELEMENT(m_pipeline), GST_STATE_PLAYING);
}

void GstPlayerPipeline::stop() {
  gst_element_set_state(GST_ELEMENT(m_pipeline), GST_STATE_NULL);
  // Waits up to 5 s for NULL, so the JACK client is gone before stop returns.
  gst_element_get_state(GST_ELEMENT(m_pipeline), nullptr, nullptr, 5 * GST_SECOND);
}

GstSwappingPlayer::GstSwappingPlayer(const QString& clientName, const QString& capturePattern) {
  GstElement* playbin = gst_element_factory_make("playbin", nullptr);
  GstElement* sink = gst_element_factory_make("jackaudiosink", nullptr);
  // If either element is missing, both are released and m_playbin stays null.
  if (!playbin || !sink) {
    if (playbin) gst_object_unref(playbin);
    if (sink) gst_object_unref(sink);
    return;
  }
  g_object_set(sink, "client-name", clientName.toUtf8().constData(), "port-pattern",
      capturePattern.toUtf8().constData(), nullptr);
  // "connect" and "flags" take their string nicks through gst_util_set_object_arg.
  gst_util_set_object_arg(G_OBJECT(sink), "connect", "auto");
  g_object_set(playbin, "audio-sink", sink, nullptr);
  // No video or subtitles: only the audio path is built at each fire.
  gst_util_set_object_arg(G_OBJECT(playbin), "flags", "audio");
  // READY opens the sink's JACK client once; fires only rebuild the source side.
  gst_element_set_state(playbin, GST_STATE_READY);
  m_playbin = playbin;
}

GstSwappingPlayer::~GstSwappingPlayer() {
  if (!m_playbin) return;
  gst_element_set_state(GST_ELEMENT(m_playbin), GST_STATE_NULL);
  gst_element_get_state(GST_ELEMENT(m_playbin), nullptr, nullptr, 5 * GST_SECOND);
  gst_object_unref(GST_ELEMENT(m_playbin));
}

void GstSwappingPlayer::fire(const QString& fileName) {
  auto* playbin = GST_ELEMENT(m_playbin);
  // Dropping to READY ends the current stream, so the new uri plays from its start, while the sink
  // stays open.
  gst_element_set_state(playbin, GST_STATE_READY);
  g_object_set(
      playbin, "uri", QUrl::fromLocalFile(fileName).toString().toUtf8().constData(), nullptr);
  // This does not wait; the change to PLAYING completes asynchronously.
  gst_element_set_state(playbin, GST_STATE_PLAYING);
}

void GstSwappingPlayer::stop() {
  gst_element_set_state(GST_ELEMENT(m_playbin), GST_STATE_READY);
  gst_element_get_state(GST_ELEMENT(m_playbin), nullptr, nullptr, 5 * GST_SECOND);
}

#else

// Without GStreamer, initialise, available and preroll return false, the pipeline carries an error
// text, and the other calls do nothing.
bool GstPlayerPipeline::initialise(int*, char***) {
  return false;
}
bool GstPlayerPipeline::available() {
  return false;
}
GstPlayerPipeline::GstPlayerPipeline(const QString&, const QString&, const QString&)
    : m_error(QStringLiteral("built without GStreamer")) {
}
GstPlayerPipeline::~GstPlayerPipeline() = default;
bool GstPlayerPipeline::preroll() {
  return false;
}
void GstPlayerPipeline::play() {
}
void GstPlayerPipeline::stop() {
}
GstSwappingPlayer::GstSwappingPlayer(const QString&, const QString&) {
}
GstSwappingPlayer::~GstSwappingPlayer() = default;
void GstSwappingPlayer::fire(const QString&) {
}
void GstSwappingPlayer::stop() {
}

#endif
