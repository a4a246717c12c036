#pragma once
// The main window: tool bar with the time display, the card wall, the bottom panel with the
// MIDI and RS232 indicators, menus and the wall's pop-up menu. It builds the widgets, runs the
// start-up and close sequences and forwards each handler to the object that owns the logic.
#include "audio/outputs/AudioOutputOptions.h"
#include "audio/player/MediaPlayer.h"
#include "base/HandlerGuard.h"
#include "base/Indicator.h"
#include "base/UserDialogs.h"
#include "cardeditor/CardEditCommands.h"
#include "commands/AppActions.h"
#include "show/Show.h"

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

// What the main window is built with: the show's setup; without dialogs of their own the
// window answers with real message boxes and file dialogs.
using MainWindowSetup = ShowSetup;

class TfmMain : public QMainWindow {
  Q_OBJECT
 public:
  // The MIDI module is created before the window and shut down after it.
  TfmMain(const MainWindowSetup& setup, ComMidiInModule& midi, QWidget* parent = nullptr);
  ~TfmMain() override;

  // Program-wide values, computed once by FormCreate.
  const QString& AppDir() const { return m_show.paths().AppDir; }
  const QString& AppIniFileName() const { return m_show.paths().AppIniFileName; }
  const QString& DefaultCardsFileName() const { return m_show.paths().DefaultCardsFileName; }
  bool AppClosing() const { return m_show.AppClosing(); }

  void UpdateTitle();

  // Closes without any question, as a signal from the system asks: modal dialogs are dismissed
  // and unsaved cards go to a recovery file instead of the prompt. reason: "SIGTERM"... A window
  // never shown (a signal during start-up) runs its close sequence at once; AppClosing() then
  // tells the program to end without showing it.
  void closeUnattended(const QString& reason);
  // A session manager's save: the card file, the geometry and the settings, without dialogs.
  // Returns the failure's message, empty on success.
  QString SaveForSession();

  // The application-wide failure report. Tests replace it to read what would be shown.
  void setFailureReport(FailureReport report) { m_show.setFailureReport(std::move(report)); }
  void AppException(const QString& message) { m_show.failureReport()(message); }
  template <class Handler> void guarded(Handler&& handler) {
    m_show.guarded(std::forward<Handler>(handler));
  }

  Show& theShow() { return m_show; }
  AppActions& actions() { return m_actions; }
  CardSet& cardSet() { return m_show.cardSet(); }
  Playback& playback() { return m_show.playback(); }
  TMediaPlayer& MediaPlayer1() { return m_show.MediaPlayer1(); }
  TriggerDispatch& dispatch() { return m_show.dispatch(); }
  UserPrefsModule& prefs() { return m_show.prefs(); }
  ComMidiInModule& midi() { return m_midi; }
  CardEditCommands& cardCommands() { return m_cardCommands; }
  cardwall::CardWallView* lstCards() const { return m_lstCards; }
  QLabel* lblPlayerPos() const { return m_lblPlayerPos; }
  QLabel* lblMidiInNote() const { return m_lblMidiInNote; }
  QMenu* puCards() const { return m_puCards; }
  // Menu Fichier: "Fichiers manquants..." and "Rassembler le spectacle...".
  QAction* ActCardsMissing() const { return m_actCardsMissing; }
  QAction* ActCardsCollect() const { return m_actCardsCollect; }
  // "Journal de diffusion...": today's as-run log.
  QAction* ActJournal() const { return m_actJournal; }
  QToolBar* ToolBar1() const { return m_toolBar; }
  Indicator& shMidiInState() { return m_show.shMidiInState; }
  Indicator& shMidiInNote() { return m_show.shMidiInNote; }
  Indicator& midiInNoteText() { return m_show.lblMidiInNoteText; }
  Indicator& playerPosText() { return m_show.lblPlayerPosText; }

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildToolBar();
  void buildCentre();
  void buildBottomPanel();
  void buildStatusBar();
  void buildMenus();
  void bindCommands();
  void bindCardWall();

  // Start-up and close sequences.
  void FormCreate();
  void FormShow();
  void FormResize();
  bool FormCloseQuery();
  void FormClose();

  // The window's own steps of the sequences; the others are the show's.
  void RestoreGeometry();
  void SaveGeometry();
  // Moves the window, frame included, back onto the screens when part of it lies beyond them.
  void KeepFrameOnScreen();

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
  void lstCardsKeyDown(
      int key, Qt::KeyboardModifiers shift, bool autoRepeat = false, quint64 timestamp = 0);

  void showFailureBox(const QString& message);

  QString m_unattendedClose; // what closes the program without asking, empty: the operator
  bool m_shownOnce = false;
  bool m_frameChecked = false; // KeepFrameOnScreen ran once the window was first framed
  bool m_leavingMaximized = false; // until the window manager gives the normal size back
  QStringList m_startupFailures; // reported once the window is shown

  std::unique_ptr<UserDialogs> m_ownDialogs;
  ComMidiInModule& m_midi;
  Show m_show;
  AppActions m_actions;
  CardEditCommands m_cardCommands;

  QToolBar* m_toolBar = nullptr;
  QLabel* m_lblPlayerPos = nullptr;
  cardwall::CardWallView* m_lstCards = nullptr;
  QFrame* m_panel1 = nullptr;
  QLabel* m_lblMidiInNote = nullptr;
  QMenu* m_puCards = nullptr;
  QAction* m_actCardsMissing = nullptr;
  QAction* m_actCardsCollect = nullptr;
  QAction* m_actJournal = nullptr;
};
