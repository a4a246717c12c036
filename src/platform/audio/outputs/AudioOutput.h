#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

struct AudioOutputOptions;

// What an output calls, once per period, to get the frames it sends out.
class AudioRenderer {
 public:
  // Runs on the audio thread: no locks, no allocation.
  // Writes `frames` interleaved stereo frames into `out`.
  virtual void render(float* out, unsigned int frames) = 0;

 protected:
  ~AudioRenderer() = default;
};

// One place the engine's sound goes: a device stream (JACK, PipeWire, PulseAudio, ALSA), nothing at
// all (no device), or a test pulling the frames itself. A started output calls its renderer on its
// own thread until stop(); a device that goes away turns the output dead, and the engine then
// replaces it.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;

  // Opens the stream and starts calling `renderer`. Returns false, with a reason, when there
  // is no such output.
  virtual bool start(AudioRenderer& renderer, QString* why) = 0;
  // Stops calling the renderer; when it returns no render is running any more.
  virtual void stop() = 0;
  // False once the device or its server went away under a started output.
  virtual bool alive() const = 0;
  // Why the output died, once it has.
  virtual QString deathReason() const { return {}; }

  virtual int sampleRate() const = 0;
  virtual unsigned int periodFrames() const = 0;
  // "JACK", "PipeWire", "PulseAudio", "ALSA hw:…" as the program names its output.
  virtual QString name() const = 0;

  // True while the device under a started output runs at another rate than the stream (the
  // server moved the stream to another sink): the server converts every frame until the output
  // is opened again, between sounds, through reopened().
  virtual bool wantsReopen() const { return false; }
  // A new output of the same kind to the same device, not started; null when there is none.
  virtual std::unique_ptr<AudioOutput> reopened() const { return nullptr; }
};

// A device output the program may open: its label in reasons ("JACK", "ALSA"…) and how to make
// one (not started).
struct DeviceOutputChoice {
  QString label;
  std::function<std::unique_ptr<AudioOutput>()> make;
};
// The outputs `options` allow, best first: JACK, PipeWire, PulseAudio, ALSA; or only the forced
// one; none for Backend::None.
std::vector<DeviceOutputChoice> deviceOutputChoices(const AudioOutputOptions& options);

// The first of deviceOutputChoices() that starts on `renderer`, started here on the caller's
// thread. Null when none starts; `why` then says why each one failed.
std::unique_ptr<AudioOutput> startDeviceOutput(
    const AudioOutputOptions& options, AudioRenderer& renderer, QString* why);
