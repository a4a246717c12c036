#pragma once
// The main window: tool bar with the time display, the card wall, the bottom panel with the
// MIDI and RS232 indicators, menus and the wall's pop-up menu. It builds the widgets, runs the
// start-up and close sequences and forwards each handler to the object that owns the logic.
#include "audio/AudioOutputOptions.h"
#include "audio/MediaPlayer.h"
#include "base/AppActions.h"
#include "base/AppPaths.h"
#include "base/HandlerGuard.h"
#include "base/Indicator.h"
#include "base/UserDialogs.h"
#include "cardeditor/CardEditCommands.h"
#include "cards/CardFileCommands.h"
#include "cards/CardSet.h"
#include "settings/UserPrefsModule.h"
#include "triggers/Playback.h"
#include "triggers/TriggerDispatch.h"

#include <QMainWindow>
#include <memory>

class QLabel;
class QMenu;
class QToolBar;
class QFrame;
class QStatusBar;
class IndicatorShape;
class ComMidiInModule;
namespace cardwall {
class CardWallView;
class Card;
} // namespace cardwall

// What the main window is built with. The program uses the defaults; tests name a folder of
// their own, keep the audio ports unconnected and answer the dialogs from a script.
struct MainWindowSetup {
  QString executablePath; // decides where the settings and the default card file are
  AudioOutputOptions audio;
  UserDialogs* dialogs = nullptr; // null: real message boxes and file dialogs
};

class TfmMain : public QMainWindow {
  Q_OBJECT
 public:
  // The MIDI module is created before the window and shut down after it.
  TfmMain(const MainWindowSetup& setup, ComMidiInModule& midi, QWidget* parent = nullptr);
  ~TfmMain() override;

  // Program-wide values, computed once by FormCreate.
  const QString& AppDir() const { return m_paths.AppDir; }
  const QString& AppIniFileName() const { return m_paths.AppIniFileName; }
  const QString& DefaultCardsFileName() const { return m_paths.DefaultCardsFileName; }
  bool AppClosing() const { return m_appClosing; }

  void UpdateTitle();

  // The application-wide failure report. Tests replace it to read what would be shown.
  void setFailureReport(FailureReport report) { m_failureReport = std::move(report); }
  void AppException(const QString& message) { m_failureReport(message); }
  template <class Handler> void guarded(Handler&& handler) {
    RunGuarded(m_failureReport, std::forward<Handler>(handler));
  }

  AppActions& actions() { return m_actions; }
  CardSet& cardSet() { return m_cardSet; }
  Playback& playback() { return m_playback; }
  TMediaPlayer& MediaPlayer1() { return m_mediaPlayer1; }
  TriggerDispatch& dispatch() { return m_dispatch; }
  UserPrefsModule& prefs() { return m_prefs; }
  ComMidiInModule& midi() { return m_midi; }
  CardEditCommands& cardCommands() { return m_cardCommands; }
  cardwall::CardWallView* lstCards() const { return m_lstCards; }
  QLabel* lblPlayerPos() const { return m_lblPlayerPos; }
  QLabel* lblMidiInNote() const { return m_lblMidiInNote; }
  QMenu* puCards() const { return m_puCards; }
  QToolBar* ToolBar1() const { return m_toolBar; }
  Indicator& shMidiInState() { return m_shMidiInState; }
  Indicator& shMidiInNote() { return m_shMidiInNote; }
  Indicator& midiInNoteText() { return m_lblMidiInNoteText; }
  Indicator& playerPosText() { return m_lblPlayerPosText; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildToolBar();
  void buildCentre();
  void buildBottomPanel();
  void buildStatusBar();
  void buildMenus();
  void bindCommands();
  void bindCardWall();
  void PrepareCardSound(int position);

  // Start-up and close sequences.
  void FormCreate();
  void FormShow();
  void FormResize();
  bool FormCloseQuery();
  void FormClose();

  // Steps of the sequences that the settings, card file, playback and MIDI parts fill.
  void RestoreGeometry();
  void LoadSettings();
  void SetupPlayer();
  void OpenMidiIn();
  void LoadDefaultCards();
  void ConfirmSaveBeforeClose();
  void SaveGeometry();
  void SaveSettings();

  // Command handlers.
  void ActCardsLoadExecute();
  void ActCardsSaveExecute();
  void ActCardsSaveAsExecute();
  void ActCardAddExecute();
  void ActCardEditExecute();
  void ActCardDeleteExecute();
  void ActCardPlayExecute();
  void ActCardStopExecute();
  void ActAppCloseExecute();
  void ActAppOptionsExecute();

  // Card wall handlers.
  void lstCardsCardClick(cardwall::Card* card);
  void lstCardsCardDblClick(cardwall::Card* card);
  void lstCardsCardItemRightClick(int cardIndex, int itemIndex);
  void lstCardsKeyDown(int key, Qt::KeyboardModifiers shift);

  void showFailureBox(const QString& message);

  AppPaths m_paths;
  bool m_appClosing = false;
  FailureReport m_failureReport;

  std::unique_ptr<UserDialogs> m_ownDialogs;
  UserDialogs& m_dialogs;
  ComMidiInModule& m_midi;
  UserPrefsModule m_prefs;
  AppActions m_actions;
  CardSet m_cardSet;
  CardFileCommands m_fileCommands;
  CardEditCommands m_cardCommands;
  TMediaPlayer m_mediaPlayer1;
  int m_preparedFiles;
  Playback m_playback;
  Indicator m_shMidiInState;
  Indicator m_shMidiInNote;
  Indicator m_shComState;
  Indicator m_shComData;
  Indicator m_lblMidiInNoteText;
  Indicator m_lblPlayerPosText;
  TriggerDispatch m_dispatch;

  QToolBar* m_toolBar = nullptr;
  QLabel* m_lblPlayerPos = nullptr;
  cardwall::CardWallView* m_lstCards = nullptr;
  QFrame* m_panel1 = nullptr;
  QLabel* m_lblMidiInNote = nullptr;
  QMenu* m_puCards = nullptr;
};
