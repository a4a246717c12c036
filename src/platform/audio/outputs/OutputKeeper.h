#pragma once

#include "audio/outputs/AudioOutput.h"
#include "audio/outputs/AudioOutputOptions.h"
#include "audio/outputs/GuardedOutput.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// What the program knows of its output.
struct AudioOutputState {
  bool open = false;
  QString name; // "JACK", "PulseAudio", "ALSA hw:…" while open
  QString reason; // why there is no output while closed
  int sampleRate = 0;
  unsigned int periodFrames = 0;
};

// Keeps one output open for the whole run: opens it, watches it, and when its device or
// server goes away, closes it and opens a new one in the background, about once a second, on a
// thread of its own. Tells the engine around each change.
//
// No thread of the program waits on a sound server longer than a deadline: each output is
// opened and closed on a thread of its own (see GuardedOutput), given kAnswerWait to answer; one
// that does not is given up and the next one tried. Until the first output answers, the state
// says kSearching.
class OutputKeeper {
 public:
  // Why there is no output while the first search goes on.
  static const QString kSearching;
  // How long an output is given to open, or a lost one to close.
  static constexpr std::chrono::milliseconds kAnswerWait { 2000 };
  // How long the program's start waits for the first search before it shows itself anyway.
  static constexpr std::chrono::milliseconds kStartupWait { 1000 };
  // On a lower output than the best (Backend::Automatic only), how often the better ones are
  // tried again, and how long the output must have been silent for the move.
  static constexpr std::chrono::milliseconds kBetterLook { 3000 };
  static constexpr std::chrono::milliseconds kQuietForMove { 1000 };
  // How long the last close waits for the output (the rest of the program's end has its own).
  static constexpr std::chrono::milliseconds kCloseWait { 300 };

  class Listener {
   public:
    // No render runs: the previous output, if any, is stopped, and the next one not started.
    virtual void outputStopped() = 0;
    // An output runs at `sampleRate`; `previousRate` is the last open output's (0: none since
    // start or since the last loss).
    virtual void outputStarted(int sampleRate, int previousRate) = 0;
    // The output was lost; the next one may come at another rate.
    virtual void outputLost() = 0;

   protected:
    ~Listener() = default;
  };

  OutputKeeper(const AudioOutputOptions& options, AudioRenderer& renderer, Listener& listener);
  ~OutputKeeper();
  OutputKeeper(const OutputKeeper&) = delete;
  OutputKeeper& operator=(const OutputKeeper&) = delete;

  // The program's output: looked for now on the keeper thread (it costs tens of milliseconds
  // that a fire must not pay), then watched there. Returns once the first search is done, or
  // after kStartupWait at most, whatever the servers do.
  void startDevice();
  // A given output (a test's pulled output), started now and never replaced.
  void startGiven(std::unique_ptr<AudioOutput> output);

  AudioOutputState state() const;
  // Called on the keeper thread after the output was lost or came back.
  void setChangeHandler(std::function<void()> handler);

  // Stops the keeper thread, waiting for it until `deadline` at most. False when it did not
  // finish in time (stuck inside a sound server's library): it is left running, and the keeper
  // must then be leaked rather than destroyed.
  bool stopWatching(std::chrono::steady_clock::time_point deadline);
  // Stops the output: when this returns no render reaches the renderer any more. An output that
  // does not stop within kCloseWait is left to its thread.
  void closeOutput();

 private:
  bool openOutput(bool announce);
  std::unique_ptr<GuardedOutput> startChoice(const DeviceOutputChoice& choice, QString* why);
  void useOutput(std::unique_ptr<GuardedOutput> output, int rank);
  bool outputQuiet() const;
  bool swapWhenQuiet(std::unique_ptr<GuardedOutput> next, int rank);
  bool moveToBetter();
  bool reopenAtDeviceRate();
  void tellSettledPeriod();
  bool quitting() const { return m_quitting.load(std::memory_order_acquire); }
  void keeperLoop();
  void checkOutput();
  void notifyChanged();

  const AudioOutputOptions m_options;
  AudioRenderer& m_renderer;
  Listener& m_listener;

  mutable std::mutex m_outputMutex; // guards m_output, m_state and the handler
  std::unique_ptr<GuardedOutput> m_output;
  AudioOutputState m_state;
  int m_lastRate = 0; // keeper thread (or start-up)
  // Keeper thread: the place of the open output among deviceOutputChoices() (-1: none, or a
  // given output), and when better ones were last tried.
  int m_rank = -1;
  std::chrono::steady_clock::time_point m_lastBetterLook {};
  unsigned int m_toldPeriod = 0; // keeper thread: the period the log gave last
  std::function<void()> m_changeHandler;

  std::mutex m_keeperMutex;
  std::condition_variable m_keeperWake;
  bool m_keeperQuit = false;
  bool m_firstSearchDone = false;
  bool m_keeperDone = false;
  // Raised with m_keeperQuit: ends a wait on an output at once.
  std::atomic<bool> m_quitting { false };
  std::thread m_keeper;
};
