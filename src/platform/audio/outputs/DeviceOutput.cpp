#include "audio/outputs/AudioOutput.h"
#include "audio/outputs/AudioOutputOptions.h"
#include "audio/outputs/alsa/AlsaOutput.h"
#include "audio/outputs/jack/JackOutput.h"
#include "audio/outputs/pipewire/PipeWireOutput.h"
#include "audio/outputs/pulse/PulseOutput.h"

#include <QStringList>

std::unique_ptr<AudioOutput> startDeviceOutput(
    const AudioOutputOptions& options, AudioRenderer& renderer, QString* why) {
  using Backend = AudioOutputOptions::Backend;
  if (options.backend == Backend::None) {
    if (why) *why = QStringLiteral("no output asked for");
    return nullptr;
  }
  const bool any = options.backend == Backend::Automatic;
  QStringList reasons;
  const auto attempt = [&](std::unique_ptr<AudioOutput> output,
                           const QString& label) -> std::unique_ptr<AudioOutput> {
    QString reason;
    if (output->start(renderer, &reason)) return output;
    reasons << label + QStringLiteral(": ") + reason;
    return nullptr;
  };
  if (any || options.backend == Backend::Jack)
    if (auto output = attempt(std::make_unique<JackOutput>(options), QStringLiteral("JACK")))
      return output;
  if (any || options.backend == Backend::PipeWire)
    if (auto output
        = attempt(std::make_unique<PipeWireOutput>(options), QStringLiteral("PipeWire")))
      return output;
  if (any || options.backend == Backend::Pulse)
    if (auto output = attempt(std::make_unique<PulseOutput>(options), QStringLiteral("PulseAudio")))
      return output;
  if (any || options.backend == Backend::Alsa)
    if (auto output = attempt(std::make_unique<AlsaOutput>(options), QStringLiteral("ALSA")))
      return output;
  if (why) *why = reasons.join(QStringLiteral("; "));
  return nullptr;
}
