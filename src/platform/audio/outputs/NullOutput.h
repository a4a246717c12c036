#pragma once

#include "audio/outputs/AudioOutput.h"

// The output of an engine that has no device: nothing is ever rendered, and the engine reads
// the reason there is no sound from here.
class NullOutput final : public AudioOutput {
 public:
  explicit NullOutput(QString reason) : m_reason(std::move(reason)) { }

  bool start(AudioRenderer&, QString* why) override {
    if (why) *why = m_reason;
    return false;
  }
  void stop() override { }
  bool alive() const override { return false; }
  QString deathReason() const override { return m_reason; }
  int sampleRate() const override { return 0; }
  unsigned int periodFrames() const override { return 0; }
  QString name() const override { return {}; }

 private:
  QString m_reason;
};
