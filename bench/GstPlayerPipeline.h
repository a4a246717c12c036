#pragma once

#include <QString>
#include <memory>

// The way other players start a sound: a GStreamer pipeline
// uridecodebin ! audioconvert ! audioresample ! jackaudiosink, whose JACK ports connect to the
// bench's capture client.
class GstPlayerPipeline {
 public:
  static bool initialise(int* argc, char*** argv);
  static bool available();

  GstPlayerPipeline(
      const QString& fileName, const QString& clientName, const QString& capturePattern);
  ~GstPlayerPipeline();
  GstPlayerPipeline(const GstPlayerPipeline&) = delete;
  GstPlayerPipeline& operator=(const GstPlayerPipeline&) = delete;

  bool isValid() const { return m_pipeline != nullptr; }
  QString error() const { return m_error; }
  // Builds up to PAUSED and waits until the sink has its first buffer.
  bool preroll();
  // Asks for PLAYING and returns at once.
  void play();
  // Back to NULL: the JACK client goes away.
  void stop();

 private:
  void* m_pipeline = nullptr;
  QString m_error;
};

// The way a player that builds its decoding at fire time but keeps its output does it: one
// playbin whose jackaudiosink (one JACK client) stays open for the whole run; each fire goes
// back to READY, which keeps the sink's client, sets the new file and plays.
class GstSwappingPlayer {
 public:
  GstSwappingPlayer(const QString& clientName, const QString& capturePattern);
  ~GstSwappingPlayer();
  GstSwappingPlayer(const GstSwappingPlayer&) = delete;
  GstSwappingPlayer& operator=(const GstSwappingPlayer&) = delete;

  bool isValid() const { return m_playbin != nullptr; }
  // Replaces whatever plays by `fileName`, from its start; returns once PLAYING is asked.
  void fire(const QString& fileName);
  // Back to READY: silence, the sink's JACK client stays.
  void stop();

 private:
  void* m_playbin = nullptr;
};
