/*
 * Lists the device outputs the options allow, in a fixed order (JACK, PipeWire, PulseAudio, ALSA),
 * each with a factory that makes it unstarted. startDeviceOutput makes and starts each in turn on
 * the caller's thread, keeping the first that starts, or gives null with every failure's reason.
 */
#include "audio/outputs/AudioOutput.h"
#include "audio/outputs/AudioOutputOptions.h"
#include "audio/outputs/alsa/AlsaOutput.h"
#include "audio/outputs/jack/JackOutput.h"
#include "audio/outputs/pipewire/PipeWireOutput.h"
#include "audio/outputs/pulse/PulseOutput.h"

#include <QStringList>

std::vector<DeviceOutputChoice> deviceOutputChoices(const AudioOutputOptions& options) {
  using Backend = AudioOutputOptions::Backend;
  // Automatic admits every backend; any other value admits only its own, so None yields an empty
  // list.
  const bool any = options.backend == Backend::Automatic;
  std::vector<DeviceOutputChoice> choices;
  const auto allow = [&](Backend backend, const char* label, auto make) {
    if (any || options.backend == backend) choices.push_back({ QString::fromLatin1(label), make });
  };
  // Each factory holds its own copy of the options, so it can outlive the caller's.
  allow(Backend::Jack, "JACK", [options] { return std::make_unique<JackOutput>(options); });
  allow(Backend::PipeWire, "PipeWire",
      [options] { return std::make_unique<PipeWireOutput>(options); });
  allow(Backend::Pulse, "PulseAudio", [options] { return std::make_unique<PulseOutput>(options); });
  allow(Backend::Alsa, "ALSA", [options] { return std::make_unique<AlsaOutput>(options); });
  return choices;
}

std::unique_ptr<AudioOutput> startDeviceOutput(
    const AudioOutputOptions& options, AudioRenderer& renderer, QString* why) {
  QStringList reasons;
  for (const DeviceOutputChoice& choice : deviceOutputChoices(options)) {
    std::unique_ptr<AudioOutput> output = choice.make();
    QString reason;
    // A failed output is destroyed at the end of its iteration, before the next is made.
    if (output->start(renderer, &reason)) return output;
    reasons << choice.label + QStringLiteral(": ") + reason;
  }
  // No reasons means no choice was allowed at all.
  if (why)
    *why = reasons.isEmpty() ? QStringLiteral("no output asked for")
                             : reasons.join(QStringLiteral("; "));
  return nullptr;
}
