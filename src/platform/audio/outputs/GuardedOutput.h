#pragma once

#include "audio/outputs/AudioOutput.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>

// An output started and stopped on threads of its own, each given a deadline: a sound server
// that stops answering (stopped by a signal, an ALSA device routed to a frozen server) holds that
// thread, never the caller. An output that does not answer in time is given up: its thread stops
// and frees it whenever the library lets go, and its render never reaches the engine (see
// RenderGate). A process that ends meanwhile simply leaves the thread behind.
class GuardedOutput {
 public:
  using Clock = std::chrono::steady_clock;
  // Checked while waiting: true when the caller stops waiting at once (the program ends).
  using Cancel = std::function<bool()>;

  // Starts `output` rendering into `renderer` behind a closed gate. Null, with the reason, when
  // it fails, does not answer by `deadline` or is cancelled.
  static std::unique_ptr<GuardedOutput> start(std::unique_ptr<AudioOutput> output,
      AudioRenderer& renderer, Clock::time_point deadline, const Cancel& cancel, QString* why);
  // Stops it if still running, waiting a short while at most.
  ~GuardedOutput();
  GuardedOutput(const GuardedOutput&) = delete;
  GuardedOutput& operator=(const GuardedOutput&) = delete;

  // From now on the output's render reaches the engine's renderer.
  void open();
  // No render reaches the engine once this returns; the output is then stopped and freed on its
  // thread, waited for until `deadline` (or a cancel) at most. True when it stopped in time.
  bool close(Clock::time_point deadline, const Cancel& cancel = {});

  // Nothing but silence went out for `span` (see RenderGate).
  bool quietFor(std::chrono::nanoseconds span) const;
  bool alive() const;
  QString deathReason() const;
  int sampleRate() const;
  unsigned int periodFrames() const;
  QString name() const;
  // See AudioOutput::wantsReopen() and reopened().
  bool wantsReopen() const;
  std::unique_ptr<AudioOutput> reopened() const;

 private:
  struct Shared;
  explicit GuardedOutput(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> m_shared;
  bool m_closed = false;
};
