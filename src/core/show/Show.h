#pragma once
// The show: one object that owns everything the operator works with — the paths and the
// closing flag, the settings, the card set and its file commands, the player and the
// playback, the trigger dispatch with its indicators, the binding of the MIDI port, and the
// policy of which sound files are prepared ahead of firing. The main window only builds
// widgets and binds them to it; the check tool and the benchmarks use the same wiring.
#include "audio/outputs/AudioOutputOptions.h"
#include "audio/player/MediaPlayer.h"
#include "base/AppPaths.h"
#include "base/HandlerGuard.h"
#include "base/Indicator.h"
#include "cards/CardFileCommands.h"
#include "cards/CardSet.h"
#include "journal/AsRunLog.h"
#include "journal/PlayRecorder.h"
#include "midi/MidiOutput.h"
#include "settings/UserPrefsModule.h"
#include "triggers/Levelling.h"
#include "triggers/MidiFeedback.h"
#include "triggers/OscControl.h"
#include "triggers/Playback.h"
#include "triggers/TriggerDispatch.h"
#include "web/WebRemote.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class ComMidiInModule;
class UserDialogs;

// What a show is built with. The program uses the defaults; tests name a folder of their own,
// keep the audio ports unconnected and answer the dialogs from a script; the check tool plays
// nothing (Backend::None).
struct ShowSetup {
  QString executablePath; // decides where the settings and the default card file are
  AudioOutputOptions audio;
  UserDialogs* dialogs = nullptr; // null: every question is answered "Annuler"
  QString cardFile; // read at start-up instead of the default card file (command line)
  QString sessionFolder; // under a session manager: every file lives there
  // The loudness measures' cache; empty: Levelling::defaultCacheFile().
  QString loudnessCacheFile;
  // The window finds and watches the show's files on a thread of its own; the pre-show check
  // resolves them at once and watches nothing.
  bool resolvePathsInBackground = true;
};

class Show : public QObject {
  Q_OBJECT
 public:
  explicit Show(const ShowSetup& setup, QObject* parent = nullptr);
  ~Show() override;

  // Program-wide values, computed once at construction.
  const AppPaths& paths() const { return m_paths; }
  bool AppClosing() const { return m_appClosing; }

  // The application-wide failure report; every handler the show runs by itself (a MIDI
  // notification) goes through it.
  void setFailureReport(FailureReport report) { m_failureReport = std::move(report); }
  const FailureReport& failureReport() const { return m_failureReport; }
  template <class Handler> void guarded(Handler&& handler) {
    RunGuarded(m_failureReport, std::forward<Handler>(handler));
  }

  UserPrefsModule& prefs() { return m_prefs; }
  CardSet& cardSet() { return m_cardSet; }
  CardFileCommands& fileCommands() { return m_fileCommands; }
  TMediaPlayer& MediaPlayer1() { return m_mediaPlayer1; }
  Playback& playback() { return m_playback; }
  Levelling& levelling() { return m_levelling; }
  TriggerDispatch& dispatch() { return m_dispatch; }
  ComMidiInModule* midi() const { return m_midi; }
  UserDialogs& dialogs() { return m_dialogs; }
  // The as-run log: a line for every sound the player plays, set up by LoadSettings.
  AsRunLog& journal() { return m_journal; }

  // The bottom panel's indicators and the two status texts the window mirrors.
  Indicator shMidiInState;
  Indicator shMidiInNote;
  Indicator shComState;
  Indicator shComData;
  Indicator lblMidiInNoteText;
  Indicator lblPlayerPosText;

  // Start-up steps, in this order after the window's geometry is restored.
  void LoadSettings();
  // The loudness target was changed (the Options dialog): the cards play at it from now on.
  void ApplyLoudnessTarget();
  void SetupPlayer();
  void OpenMidiIn(ComMidiInModule& midi);
  void ResetCurrentCard();
  void LoadDefaultCards();
  // Close steps: the unsaved-changes prompt (throws EAbort on "Annuler"), then, once the
  // window is sure to close, the closing flag and the settings.
  void ConfirmSaveBeforeClose();
  // Instead of the prompt when nobody can answer it (reason: "SIGTERM"...): unsaved cards go to
  // a recovery file, whose path is printed on standard error; the card file is left alone.
  void SaveUnsavedForRecovery(const QString& reason);
  void BeginClosing() { m_appClosing = true; }
  void SaveSettings();
  // The same at a close by a signal (reason: "SIGTERM"...): what cannot be written is said on
  // standard error, and nothing is thrown nor shown.
  void SaveSettingsUnattended(const QString& reason);
  // A session manager's save: the default card file (the session's) and the settings, without
  // any dialog. Throws EJinglerack when a file cannot be written.
  void SaveForSession();

  // "Jouer" on the current card and "Arrêter".
  void ActCardPlayExecute();
  void ActCardStopExecute();

  // MIDI learn: an open card editor receives every MIDI message the port delivers (null:
  // none does).
  using MidiLearner = std::function<void(const TMyMidiEvent& event)>;
  void setMidiLearner(MidiLearner learner);

  // The window (or the test) is going away: the MIDI port stops calling into the show.
  void unbindMidi();

  // On (the program): a note-on starts its card's sound on the MIDI driver's thread as it
  // arrives, and the user-interface thread then shows it. Off: the user-interface thread fires
  // every note (the way a benchmark compares with).
  void setNotesFireOnArrival(bool on);

  // The OSC control port the settings name ("[OSC] Port=", none when 0), opened after
  // LoadSettings. A port that cannot be opened is said on standard error; the show goes on.
  void OpenOscControl();
  OscControlPort* oscPort() const { return m_oscPort.get(); }
  OscControl* oscControl() const { return m_osc.get(); }

  // The web remote the settings name ("[Web] Port=", none when 0), opened after LoadSettings;
  // its key is made (and the settings written) when there is none. A port that cannot be opened
  // is said on standard error; the show goes on. Called again after the Options dialog changed
  // the settings: the remote is closed and opened anew as they say.
  void OpenWebRemote();
  WebRemote* webRemote() const { return m_web.get(); }
  // "Nouvelle clé": a new key, kept in the settings; every page is disconnected.
  void renewWebKey();
  // The Options page's choice: the remote on at this port and address (port 0: off), kept in
  // the settings, and the remote opened anew.
  void setWebRemote(int port, const QString& listen);
  // Why the remote the settings ask for is not open (empty when it is, or when it is off).
  QString webRemoteError() const { return m_webError; }

  // The MIDI output and the cards' state on it: the destination and the table the settings
  // name. After LoadSettings.
  void OpenMidiOut(midi::MidiOutput::Backends backends = midi::MidiOutput::Backends::AlsaThenJack);
  midi::MidiOutput* midiOut() const { return m_midiOut.get(); }
  MidiFeedback* feedback() const { return m_feedback.get(); }
  // The Options dialog's choices: switch at once and are kept in the settings.
  void selectMidiOut(const QString& name);
  void selectMidiFeedback(const QString& table);

  // The card that plays, as a remote sees it: its position and name, and the time left.
  OscControl::State playState() const;

 signals:
  // A card was fired, or a play stopped or reached its end.
  void playStateChanged();

 private:
  void notePlayed(const cardwall::Card& card, const FireOrigin& origin);
  AudioOutputOptions playerOptions(AudioOutputOptions options);
  void prepareFirstCards();
  void prepareCard(int position);
  void refreshNoteSounds();
  void refreshShowFiles();
  void bindNoteTrigger();

  AppPaths m_paths;
  QString m_startCardFile;
  QString m_clientName; // the program's JACK client
  bool m_appClosing = false;
  bool m_notesFireOnArrival = true;
  FailureReport m_failureReport;
  std::unique_ptr<UserDialogs> m_ownDialogs;
  UserDialogs& m_dialogs;
  ComMidiInModule* m_midi = nullptr;
  QMetaObject::Connection m_loopedBackShown;
  UserPrefsModule m_prefs;
  CardSet m_cardSet;
  CardFileCommands m_fileCommands;
  TMediaPlayer m_mediaPlayer1;
  AsRunLog m_journal;
  PlayRecorder m_recorder; // after the player and the log: it writes its last line to them
  int m_preparedFiles;
  Playback m_playback;
  Levelling m_levelling;
  QTimer m_showFilesTimer;
  TriggerDispatch m_dispatch;
  const cardwall::Card* m_playingCard = nullptr;
  QString m_playingFile; // the file the player had open when the card was fired
  std::unique_ptr<OscControlPort> m_oscPort;
  std::unique_ptr<OscControl> m_osc;
  std::unique_ptr<WebRemote> m_web;
  QString m_webError;
  std::unique_ptr<midi::MidiOutput> m_midiOut;
  std::unique_ptr<MidiFeedback> m_feedback;
};
