#include "show/Show.h"

#include "audio/engine/AudioEngine.h"
#include "base/UserDialogs.h"
#include "base/uRes.h"
#include "cards/CardFile.h"
#include "cards/CardTemplate.h"
#include "session/RecoveryFile.h"
#include "settings/AudioBackendSetting.h"
#include "triggers/ComMidiInModule.h"
#include "web/WebKey.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace {

// Without a window nobody can answer: every question is cancelled, every message dropped.
class NoDialogs : public UserDialogs {
 public:
  Answer confirmYesNoCancel(const QString&, const QString&) override { return Answer::Cancel; }
  bool confirmYesCancel(const QString&) override { return false; }
  bool confirmYesNo(const QString&) override { return false; }
  int chooseOrCancel(const QString&, const QString&, const QStringList&) override { return -1; }
  void showMessage(const QString&) override { }
  std::optional<QString> openFileName(const QString&, const QString&, const QString&) override {
    return std::nullopt;
  }
  std::optional<QString> saveFileName(
      const QString&, const QString&, const QString&, const QString&) override {
    return std::nullopt;
  }
};

// A close by a signal: nobody is there to answer, and a box would hold the close until a second
// signal. Questions are cancelled; messages go to standard error.
class UnattendedDialogs : public NoDialogs {
 public:
  explicit UnattendedDialogs(QString reason) : m_reason(std::move(reason)) { }
  void showMessage(const QString& message) override {
    std::fprintf(stderr, "%s\n",
        uRes::kCmdClosedWithFailure.arg(m_reason, message).toLocal8Bit().constData());
  }

 private:
  QString m_reason;
};

} // namespace

Show::Show(const ShowSetup& setup, QObject* parent)
    : QObject(parent), shMidiInState(), shMidiInNote(), shComState(), shComData(),
      lblMidiInNoteText(QColor(), uRes::kMidiInNoteInitial),
      lblPlayerPosText(QColor(), uRes::kPlayerPosInitial),
      m_paths(setup.sessionFolder.isEmpty()
              ? AppPaths::fromExecutable(setup.executablePath)
              : AppPaths::inSessionFolder(setup.sessionFolder, setup.executablePath)),
      m_startCardFile(setup.cardFile), m_clientName(setup.audio.clientName),
      m_failureReport([](const QString&) {}),
      m_ownDialogs(setup.dialogs ? nullptr : std::make_unique<NoDialogs>()),
      m_dialogs(setup.dialogs ? *setup.dialogs : *m_ownDialogs),
      m_fileCommands(m_cardSet, m_dialogs, m_paths.AppDir),
      m_mediaPlayer1(playerOptions(setup.audio)), m_recorder(m_mediaPlayer1, m_journal),
      m_preparedFiles(setup.audio.preparedFiles), m_playback(m_mediaPlayer1),
      m_levelling(m_mediaPlayer1.engine(),
          setup.loudnessCacheFile.isEmpty() ? Levelling::defaultCacheFile()
                                            : setup.loudnessCacheFile),
      m_dispatch(
          m_cardSet,
          [this](const QString& file) { m_playback.Player_Play(m_cardSet.Card_SoundFile(file)); },
          [this] { m_playback.Player_Stop(); }, shMidiInNote, lblMidiInNoteText,
          [this] { return m_appClosing; }) {
  connect(&m_playback, &Playback::displayTextChanged, &lblPlayerPosText, &Indicator::setText);
  connect(&m_playback, &Playback::statusTextChanged, &lblMidiInNoteText, &Indicator::setText);
  if (setup.resolvePathsInBackground) m_cardSet.Cards_ResolveInBackground();
  m_playback.setHasCurrentCard([this] { return m_cardSet.CurrentCard != nullptr; });

  // Card files are opened and their first part decoded ahead of time, so that a card fires
  // without touching the disk: the first cards of a set when it loads (as many as the player
  // keeps), and a card whenever its file changes.
  connect(&m_cardSet.lstCards, &cardwall::CardWall::changed, this, &Show::prepareFirstCards);
  connect(&m_cardSet.lstCards, &cardwall::CardWall::cardChanged, this, &Show::prepareCard);

  // Every card a note fires has its sound's head ready, so that the note starts it on arrival.
  m_dispatch.MidiIn_Fired = [this](const QString& file, std::uint64_t firedSound) {
    // The note heads were given the resolved files: the same name tells which one started.
    m_playback.Player_Fired(m_cardSet.filePaths.fileToOpen(file), firedSound);
    // The note lit its pad on arrival; a stop that came before this thread took the sound over
    // leaves nothing playing and no change of state to tell the pads so.
    if (m_feedback) m_feedback->update();
  };
  connect(&m_cardSet.lstCards, &cardwall::CardWall::changed, this, &Show::refreshNoteSounds);
  connect(&m_cardSet.lstCards, &cardwall::CardWall::cardChanged, this, &Show::refreshNoteSounds);
  // Files found again (moved into place, or resolved from another folder).
  connect(&m_cardSet, &CardSet::filePathsChanged, this, &Show::prepareFirstCards);
  connect(&m_cardSet, &CardSet::filePathsChanged, this, &Show::refreshNoteSounds);

  // While levelling is on, a show's files are measured as soon as it opens, and a card's as
  // soon as it is added or edited.
  // Many changes in a row (a card file loading) are taken once, when the program is next idle.
  m_showFilesTimer.setSingleShot(true);
  m_showFilesTimer.setInterval(0);
  connect(&m_showFilesTimer, &QTimer::timeout, this, &Show::refreshShowFiles);
  connect(&m_cardSet.lstCards, &cardwall::CardWall::changed, &m_showFilesTimer,
      qOverload<>(&QTimer::start));
  connect(&m_cardSet.lstCards, &cardwall::CardWall::cardChanged, &m_showFilesTimer,
      qOverload<>(&QTimer::start));
  connect(&m_cardSet, &CardSet::filePathsChanged, &m_showFilesTimer, qOverload<>(&QTimer::start));
  m_playback.OnFiring = [this](const QString& file) { m_levelling.firing(file); };

  // What plays, for the remotes: every card the dispatch plays, and every end of a play.
  m_dispatch.CardPlayed
      = [this](const cardwall::Card& card, const FireOrigin& origin) { notePlayed(card, origin); };
  // The as-run log: every sound that plays, from its fire to its end. A log that cannot be
  // written says so once in the status line, and the show goes on.
  m_playback.OnCutting = [this] { m_recorder.ending(PlayEnd::CutByNext); };
  m_playback.OnStopping = [this] { m_recorder.ending(PlayEnd::Stopped); };
  connect(&m_journal, &AsRunLog::problem, &lblMidiInNoteText, &Indicator::setText);
  connect(&m_mediaPlayer1, &TMediaPlayer::OnNotify, this, &Show::playStateChanged);
  connect(&m_cardSet.lstCards, &cardwall::CardWall::changed, this, [this] {
    if (m_playingCard && m_cardSet.lstCards.indexOf(m_playingCard) < 0) m_playingCard = nullptr;
  });
}

void Show::refreshShowFiles() {
  const cardwall::CardWall& wall = m_cardSet.lstCards;
  QStringList files;
  for (int position = 0; position < wall.count(); ++position) {
    const QString stored = wall.cardAt(position)->itemText(ctiAudioFileName);
    if (!stored.isEmpty()) files.push_back(m_cardSet.filePaths.fileToOpen(stored));
  }
  m_levelling.setShowFiles(files);
}

void Show::ApplyLoudnessTarget() {
  m_levelling.setTarget(m_prefs.UserPrefs.LoudnessTarget);
}

Show::~Show() {
  unbindMidi();
}

// The player opens its output here, before LoadSettings: the settings file's word on connecting
// the outputs is read first, so that a user who routes them by hand never sees them connected,
// not even for a moment. (Undoing the connections once the settings are read would also undo
// what a patchbay had just made.) A setup that keeps its ports unconnected keeps them so.
AudioOutputOptions Show::playerOptions(AudioOutputOptions options) {
  m_prefs.loadOutputSettings(m_paths.AppIniFileName);
  options.connectOutputs = options.connectOutputs && m_prefs.UserPrefs.JackConnectOutputs;
  // Tests and benchmarks that force an output keep it; the program asks for Automatic.
  if (options.backend == AudioOutputOptions::Backend::Automatic)
    options.backend = audiobackend::backend(m_prefs.UserPrefs.AudioBackend);
  return options;
}

void Show::prepareFirstCards() {
  const int count = std::min(m_cardSet.lstCards.count(), m_preparedFiles);
  for (int i = 0; i < count; ++i)
    prepareCard(i);
}

void Show::prepareCard(int position) {
  if (position < 0 || position >= m_cardSet.lstCards.count()) return;
  const QString stored = m_cardSet.lstCards.cardAt(position)->itemText(ctiAudioFileName);
  if (!stored.isEmpty()) m_mediaPlayer1.Prepare(m_cardSet.filePaths.fileToOpen(stored));
}

void Show::refreshNoteSounds() {
  const cardwall::CardWall& wall = m_cardSet.lstCards;
  std::vector<NoteSound> sounds;
  sounds.reserve(std::size_t(wall.count()));
  // As stored: the table matches them as the dispatch does.
  for (int position = 0; position < wall.count(); ++position) {
    const cardwall::Card* card = wall.cardAt(position);
    sounds.push_back({ card->itemInt(ctiTrigEventMidiChannel), card->itemInt(ctiTrigEventMidiNote),
        m_cardSet.filePaths.fileToOpen(card->itemText(ctiAudioFileName)) });
  }
  m_mediaPlayer1.engine().setNoteSounds(std::move(sounds));
}

void Show::LoadSettings() {
  // A settings file that cannot be written only turns off the save at close; one beside an
  // installed copy is not even probed: a system folder is never written.
  if (m_paths.AppIniWritable) m_prefs.UserPrefs_TestWrite(m_paths.AppIniFileName);
  m_prefs.UserPrefs_LoadFromFile(m_paths.AppIniFileName, m_cardSet.Cards);
  m_cardSet.filePaths.setSearchFolders(
      cardpaths::parseSearchFolders(m_prefs.UserPrefs.SearchFolders));
  ApplyLoudnessTarget();
  m_journal.setEnabled(m_prefs.UserPrefs.JournalEnabled);
  m_journal.setFolder(m_prefs.UserPrefs.JournalFolder.isEmpty() ? AsRunLog::defaultFolder()
                                                                : m_prefs.UserPrefs.JournalFolder);
}

void Show::SetupPlayer() {
  m_playback.SetPlayerTimeFormat();
}

void Show::OpenMidiIn(ComMidiInModule& midi) {
  m_midi = &midi;
  midi.bindWindow(&shMidiInState, &shMidiInNote, [this] { return m_appClosing; });
  midi.bindSettings(&m_prefs.UserPrefs.ComMidiInDevName);
  midi.ComMidiIn_Setup(
      [this](TMidiInput& sender) { guarded([&] { m_dispatch.MidiInMidiInput(sender); }); });
  m_loopedBackShown = connect(
      &midi, &ComMidiInModule::loopedBack, this, [this] { m_dispatch.MidiIn_ShowLoopedBack(); });
  midi.ComMidiIn_SelectSavedDevice();
  bindNoteTrigger();
  midi.ComMidiIn_Open();
}

void Show::bindNoteTrigger() {
  if (!m_midi || !m_midi->ComMidiIn) return;
  midi::NoteTrigger* player = &m_mediaPlayer1.engine();
  // With a MIDI output, the note's pad shows it playing in the cycle the sound starts.
  if (m_midiOut) player = m_midiOut->onArrival(player);
  m_midi->ComMidiIn->setNoteTrigger(
      m_notesFireOnArrival ? player : static_cast<midi::NoteTrigger*>(nullptr));
}

void Show::setNotesFireOnArrival(bool on) {
  m_notesFireOnArrival = on;
  bindNoteTrigger();
}

void Show::unbindMidi() {
  disconnect(m_loopedBackShown);
  if (m_midi) {
    // Returns once the driver's thread is done with the player: it may go after this.
    if (m_midi->ComMidiIn) m_midi->ComMidiIn->setNoteTrigger(nullptr);
    m_midi->unbindWindow();
  }
  m_midi = nullptr;
}

void Show::ResetCurrentCard() {
  m_cardSet.CurrentCard = nullptr;
  m_cardSet.CurrentCardIndex = -1;
  m_cardSet.Cards.Modified = false;
}

void Show::LoadDefaultCards() {
  Cards_LoadFromFile(
      m_cardSet, m_startCardFile.isEmpty() ? m_paths.DefaultCardsFileName : m_startCardFile);
}

void Show::ConfirmSaveBeforeClose() {
  m_fileCommands.Cards_ConfirmSave();
}

void Show::SaveUnsavedForRecovery(const QString& reason) {
  QString line;
  // Called while the program closes by itself: whatever fails is told, nothing is thrown.
  RunGuarded([&](const QString& message) { line = uRes::kCmdRecoveryFailed.arg(reason, message); },
      [&] { line = Cards_SaveForRecovery(m_cardSet, reason, RecoveryDataFolder()); });
  if (!line.isEmpty()) std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

void Show::SaveSettings() {
  m_prefs.UserPrefs_SaveToFile(m_paths.AppIniFileName, m_cardSet.Cards, m_dialogs);
}

void Show::SaveSettingsUnattended(const QString& reason) {
  UnattendedDialogs stderrOnly(reason);
  // Each group that can be written is; the failures are told on standard error, never in a box.
  RunGuarded([&](const QString& message) { stderrOnly.showMessage(message); },
      [&] { m_prefs.UserPrefs_SaveToFile(m_paths.AppIniFileName, m_cardSet.Cards, stderrOnly); });
}

void Show::SaveForSession() {
  Cards_SaveToFile(m_cardSet, m_paths.DefaultCardsFileName);
  SaveSettings();
}

void Show::ActCardPlayExecute() {
  cardwall::Card* card = m_cardSet.CurrentCard;
  m_playback.ActCardPlayExecute(
      card ? m_cardSet.Card_SoundFile(card->itemText(ctiAudioFileName)) : QString(),
      card != nullptr);
  if (card) notePlayed(*card, FireOrigin::of(FireOrigin::Kind::PlayCommand));
}

void Show::notePlayed(const cardwall::Card& card, const FireOrigin& origin) {
  // A card whose file did not open leaves the sound in progress, and its card, as they were.
  const QString stored = card.itemText(ctiAudioFileName);
  const QString file = m_cardSet.filePaths.fileToOpen(stored);
  if (!m_mediaPlayer1.isOpen() || m_mediaPlayer1.FileName() != file) return;
  m_playingCard = &card;
  m_playingFile = file;
  JournalLine line;
  line.position = m_cardSet.lstCards.indexOf(&card) + 1;
  line.name = card.caption();
  line.storedFile = stored;
  line.resolvedFile = file;
  line.origin = origin;
  m_recorder.started(std::move(line));
  emit playStateChanged();
}

OscControl::State Show::playState() const {
  OscControl::State state;
  if (!m_mediaPlayer1.isOpen()) return state;
  qint64 length = 0;
  qint64 position = 0;
  try {
    length = m_mediaPlayer1.Length();
    position = m_mediaPlayer1.Position();
  } catch (const std::exception&) {
    return state; // closed meanwhile: nothing plays
  }
  // A play that reached its end keeps its file open at the end.
  if (position >= length) return state;
  state.playing = true;
  state.remainingSeconds = double(length - position) / 1000.0;
  const int index = m_playingCard ? m_cardSet.lstCards.indexOf(m_playingCard) : -1;
  if (index >= 0 && m_playingFile == m_mediaPlayer1.FileName()) {
    state.position = index + 1;
    state.name = m_playingCard->caption();
  }
  return state;
}

void Show::OpenMidiOut(midi::MidiOutput::Backends backends) {
  if (m_midiOut) return;
  m_midiOut = std::make_unique<midi::MidiOutput>(backends, m_clientName);
  m_feedback = std::make_unique<MidiFeedback>(*m_midiOut, m_cardSet, m_dispatch, [this] {
    const OscControl::State state = playState();
    return state.playing ? state.position - 1 : -1;
  });
  MidiFeedback* feedback = m_feedback.get();
  // One card when it is added, edited, deleted, fired, stopped or ends (only what changed
  // leaves); the whole wall when a card file is read.
  connect(&m_cardSet.lstCards, &cardwall::CardWall::changed, feedback, &MidiFeedback::update);
  connect(&m_cardSet.lstCards, &cardwall::CardWall::cardChanged, feedback, &MidiFeedback::update);
  connect(&m_cardSet, &CardSet::filePathsChanged, feedback, &MidiFeedback::update);
  connect(this, &Show::playStateChanged, feedback, &MidiFeedback::update);
  connect(&m_cardSet, &CardSet::cardsRead, feedback, &MidiFeedback::sendWall);
  m_feedback->setTable(m_prefs.UserPrefs.MidiFeedback);
  m_midiOut->select(m_prefs.UserPrefs.ComMidiOutDevName);
  bindNoteTrigger();
}

void Show::selectMidiOut(const QString& name) {
  m_prefs.UserPrefs.ComMidiOutDevName = name;
  if (m_midiOut) m_midiOut->select(name);
}

void Show::selectMidiFeedback(const QString& table) {
  m_prefs.UserPrefs.MidiFeedback = table;
  if (m_feedback) m_feedback->setTable(table);
}

void Show::OpenOscControl() {
  const int port = m_prefs.UserPrefs.OscPort;
  const QString listen = m_prefs.UserPrefs.OscListen.trimmed();
  if (port == 0) return;
  if (port > 0 && port <= 65535)
    m_oscPort = std::make_unique<OscControlPort>(listen.toUtf8(), quint16(port));
  if (!m_oscPort || !m_oscPort->isOpen()) {
    const QString reason = m_oscPort ? m_oscPort->error() : QStringLiteral("port 1 à 65535");
    std::fprintf(stderr, "%s\n",
        uRes::kOscCannotListen.arg(listen).arg(port).arg(reason).toLocal8Bit().constData());
    m_oscPort.reset();
    return;
  }
  std::fprintf(
      stderr, "%s\n", uRes::kOscListening.arg(m_oscPort->localAddress()).toLocal8Bit().constData());
  OscControl::Actions actions;
  actions.fire = [this](int position) { guarded([&] { m_dispatch.Remote_FireCard(position); }); };
  actions.stop = [this] { guarded([&] { ActCardStopExecute(); }); };
  actions.state = [this] { return playState(); };
  m_osc = std::make_unique<OscControl>(*m_oscPort, m_cardSet.lstCards, std::move(actions));
  connect(this, &Show::playStateChanged, m_osc.get(), &OscControl::stateChanged);
}

void Show::OpenWebRemote() {
  m_web.reset();
  m_webError.clear();
  TUserPrefs& prefs = m_prefs.UserPrefs;
  const int port = prefs.WebPort;
  const QString listen = prefs.WebListen.trimmed();
  if (port == 0) return;
  if (prefs.WebKey.isEmpty()) {
    prefs.WebKey = QString::fromLatin1(web::makeKey());
    guarded([&] { m_prefs.saveWebSettings(m_paths.AppIniFileName); });
  }
  WebRemote::Actions actions;
  actions.fire = [this](int position) {
    guarded([&] { m_dispatch.Remote_FireCard(position, FireOrigin::of(FireOrigin::Kind::Web)); });
  };
  actions.stop = [this] { guarded([&] { ActCardStopExecute(); }); };
  actions.state = [this] { return playState(); };
  actions.outputProblem
      = [this] { return m_mediaPlayer1.hasOutput() ? QString() : m_playback.OutputState.hint(); };
  actions.cardFile = [this] { return m_cardSet.Cards.FileName; };
  auto remote = std::make_unique<WebRemote>(m_cardSet.lstCards, std::move(actions));
  remote->setKey(prefs.WebKey.toUtf8());
  if (port < 0 || port > 65535 || !remote->listen(listen, quint16(port))) {
    const QString reason
        = port < 0 || port > 65535 ? QStringLiteral("port 1 à 65535") : remote->error();
    m_webError = uRes::kWebCannotListen.arg(listen).arg(port).arg(reason);
    std::fprintf(stderr, "%s\n", m_webError.toLocal8Bit().constData());
    return;
  }
  // The address is said without its key: the key never goes to a log.
  std::fprintf(stderr, "%s\n",
      uRes::kWebListening.arg(remote->address().section(QLatin1Char('?'), 0, 0))
          .toLocal8Bit()
          .constData());
  m_web = std::move(remote);
  WebRemote* web = m_web.get();
  connect(this, &Show::playStateChanged, web, &WebRemote::stateChanged);
  connect(&m_cardSet.lstCards, &cardwall::CardWall::changed, web, &WebRemote::cardsChanged);
  connect(&m_cardSet.lstCards, &cardwall::CardWall::cardChanged, web, &WebRemote::cardsChanged);
  connect(&m_cardSet, &CardSet::cardsRead, web, &WebRemote::cardsChanged);
  connect(&m_cardSet, &CardSet::titleChanged, web, &WebRemote::cardsChanged);
  connect(&m_playback.OutputState, &Indicator::changed, web, &WebRemote::outputChanged);
}

void Show::renewWebKey() {
  m_prefs.UserPrefs.WebKey = QString::fromLatin1(web::makeKey());
  guarded([&] { m_prefs.saveWebSettings(m_paths.AppIniFileName); });
  if (m_web) m_web->setKey(m_prefs.UserPrefs.WebKey.toUtf8());
}

void Show::setWebRemote(int port, const QString& listen) {
  m_prefs.UserPrefs.WebPort = port;
  m_prefs.UserPrefs.WebListen = listen.trimmed();
  guarded([&] { m_prefs.saveWebSettings(m_paths.AppIniFileName); });
  OpenWebRemote();
}

void Show::ActCardStopExecute() {
  m_playback.ActCardStopExecute();
}

void Show::setMidiLearner(MidiLearner learner) {
  m_dispatch.MidiIn_OfferToLearn = std::move(learner);
}
