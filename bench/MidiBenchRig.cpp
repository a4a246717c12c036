/*
 * Builds the program's Show on JACK, then connects a capture client to its outputs and opens its
 * MIDI input on the bench's own JACK keyboard. The constructor stops at the first failure, leaving
 * the reason in m_error. fireAndRecord then times a note-on from sending to the first captured
 * sample. The wait helpers pump the Qt event loop so the show's queued work runs meanwhile.
 */
#include "MidiBenchRig.h"

#include "audio/engine/AudioEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <sndfile.h>

MidiBenchRig::MidiBenchRig(const QString& folder, const std::string& role)
    : m_capture(QStringLiteral("jr-bench-%1-capture").arg(QString::fromStdString(role)), 10.0),
      m_keys("bench-" + role) {
  if (!m_capture.isValid()) {
    // On this path and the next, m_show is null or unusable, so the caller must check error()
    // first.
    m_error = "needs a running JACK server (scripts/with-jack)";
    return;
  }
  ShowSetup setup;
  setup.executablePath = folder + QStringLiteral("/jinglerack");
  setup.audio.backend = AudioOutputOptions::Backend::Jack;
  setup.audio.connectOutputs = false;
  m_show = std::make_unique<Show>(setup);
  if (!m_show->MediaPlayer1().hasOutput() || !m_capture.connectFrom(setup.audio.clientName)) {
    m_error = "the player has no JACK output";
    return;
  }
  // The program's start-up steps, with the bench's keyboard as the chosen MIDI device.
  m_show->LoadSettings();
  // The device name is set between loading the settings and opening the MIDI input, so the opened
  // port is the bench's keyboard.
  m_show->prefs().UserPrefs.ComMidiInDevName = m_keys.deviceName();
  m_show->SetupPlayer();
  m_show->OpenMidiIn(m_midi);
  if (!m_midi.ComMidiInOpened) m_error = "the MIDI port did not open on the bench's keyboard";
}

int MidiBenchRig::periodUs() const {
  // For example, 256 frames at 48000 Hz gives 5333 µs. The unsigned long long product cannot
  // overflow.
  return int(m_capture.periodFrames() * 1000000ull / unsigned(m_capture.sampleRate()));
}

QString MidiBenchRig::writeTone(const QString& path, int rate) {
  SF_INFO info {};
  info.samplerate = rate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
  // rate × 2 stereo frames make two seconds at a level of 0.5.
  std::vector<float> frames(std::size_t(rate) * 2 * 2, 0.5f);
  sf_writef_float(file, frames.data(), rate * 2);
  sf_close(file);
  return path;
}

void MidiBenchRig::pump(int ms) {
  QElapsedTimer timer;
  timer.start();
  do {
    QCoreApplication::processEvents();
    QThread::usleep(200);
  } while (timer.elapsed() < ms);
}

void MidiBenchRig::waitForHead() {
  // Up to 500 × 10 ms (about 5 s) waiting for a head, then 100 ms more whether or not one came.
  for (int i = 0; i < 500 && m_show->MediaPlayer1().engine().headCount() == 0; ++i)
    pump(10);
  pump(100);
}

void MidiBenchRig::waitForSilence() {
  // Four consecutive silent cycles are needed, and any sound resets the count. The loop gives up
  // after 2000 tries.
  for (int silent = 0, tries = 0; silent < 4 && tries < 2000; ++tries) {
    pump(2);
    silent = m_capture.lastCycleSilent() ? silent + 1 : 0;
  }
}

void MidiBenchRig::randomPause() {
  QThread::usleep(std::uniform_int_distribution<int>(0, 2 * periodUs())(m_random));
}

void MidiBenchRig::fireAndRecord(FireStats& stats) {
  // Arming happens before the send time is taken, so the earliest sound cannot be missed.
  m_capture.armFirstSound();
  const std::uint64_t sent = JackCapture::nowUsecs();
  m_keys.send({ 0x90, 0x3C, 100 });
  std::uint64_t heard = 0;
  QElapsedTimer timer;
  timer.start();
  while (!m_capture.firstSound(&heard) && timer.elapsed() < 3000) {
    QCoreApplication::processEvents();
    QThread::usleep(100);
  }
  // heard stays 0 after the 3 s timeout. The signed cast makes a sound stamped before the send
  // negative rather than a huge value.
  if (heard)
    stats.values.push_back(double(std::int64_t(heard - sent)) / 1000.0);
  else
    ++stats.failures;
  pump(5); // the user-interface thread shows the fire before the stop
  m_show->ActCardStopExecute();
}
